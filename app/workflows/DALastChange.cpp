#include "DALastChange.h"

#include "DomainTools.h"
#include "FileSystem.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "Log.h"
#include "PropertyListSerialization.h"

#include <fmt/format.h>

#include <map>
#include <system_error>

namespace quillmoor {

namespace {

constexpr const char* kKind = "kKind";
constexpr const char* kGroups = "kGroups";
constexpr const char* kAdded = "kAdded";
constexpr const char* kCleaning = "cleaning";
constexpr const char* kTrashing = "trashing";
constexpr const char* kRewriting = "rewriting";
constexpr const char* kCopying = "copying";
constexpr const char* kPrevious = "kPrevious";
constexpr const char* kCopied = "kCopied";

const char* kindName(DALastChange::Kind kind) {
    switch (kind) {
    case DALastChange::Kind::Cleaning:
        return kCleaning;
    case DALastChange::Kind::Trashing:
        return kTrashing;
    case DALastChange::Kind::Rewriting:
        return kRewriting;
    case DALastChange::Kind::Copying:
        return kCopying;
    }
    return kCleaning;
}

std::optional<DALastChange::Kind> kindNamed(const std::string& name) {
    for (const auto kind : {DALastChange::Kind::Cleaning, DALastChange::Kind::Trashing,
                            DALastChange::Kind::Rewriting, DALastChange::Kind::Copying}) {
        if (name == kindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

// A rewrite's cookies as their property maps: one plist for all of them
// (an archive per cookie would serialize each one twice).
cookies::PropertyList archivedCookies(const std::vector<cookies::DAHTTPCookie>& cookies) {
    cookies::PropertyList::Array entries;
    entries.reserve(cookies.size());
    for (const auto& cookie : cookies) {
        entries.emplace_back(cookie.properties());
    }
    return cookies::PropertyList(std::move(entries));
}

std::vector<cookies::DAHTTPCookie> unarchivedCookies(const cookies::PropertyList& list) {
    std::vector<cookies::DAHTTPCookie> cookies;
    const auto* entries = list.asArray();
    if (entries == nullptr) {
        return cookies;
    }
    for (const auto& entry : *entries) {
        if (const auto* properties = entry.asDictionary()) {
            if (auto cookie = cookies::DAHTTPCookie::cookieWithProperties(*properties)) {
                cookies.push_back(std::move(*cookie));
            }
        }
    }
    return cookies;
}

cookies::PropertyList archived(const std::vector<DASourceTabItem>& groups) {
    cookies::PropertyList::Array array;
    for (const auto& group : groups) {
        array.emplace_back(cookies::KeyedArchiver::archivedDataWithRootObject(group));
    }
    return cookies::PropertyList(std::move(array));
}

std::vector<DASourceTabItem> unarchived(const cookies::PropertyList::Array& array) {
    std::vector<DASourceTabItem> groups;
    for (const auto& entry : array) {
        const auto* data = entry.asData();
        if (data == nullptr) {
            continue;
        }
        auto group = DASourceTabItem::initWithCoder(cookies::KeyedUnarchiver(*data));
        if (!group.domain().empty() && !group.cookies().empty()) {
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

} // namespace

std::size_t DALastChange::Record::cookieCount() const {
    std::size_t count = 0;
    for (const auto& group : groups) {
        count += group.cookies().size();
    }
    return count + previous.size() + added.size();
}

std::size_t DALastChange::Record::copiedCount() const {
    std::size_t count = 0;
    for (const auto& group : copied) {
        count += group.cookies().size();
    }
    return count;
}

std::vector<DASourceTabItem> DALastChange::grouped(const std::vector<cookies::DAHTTPCookie>& cookies) {
    std::map<std::string, std::vector<cookies::DAHTTPCookie>> byHost;
    for (const auto& cookie : cookies) {
        byHost[cookies::DomainTools::host(cookie.domain()).value_or(cookie.domain())].push_back(cookie);
    }
    std::vector<DASourceTabItem> groups;
    for (auto& [host, members] : byHost) {
        if (auto group = DASourceTabItem::initWithDomain(host, std::move(members))) {
            groups.push_back(std::move(*group));
        }
    }
    return groups;
}

bool DALastChange::record(Kind kind, const std::vector<cookies::DAHTTPCookie>& removed) {
    if (removed.empty()) {
        return true;
    }
    return replace(Record{kind, grouped(removed), {}, {}, {}});
}

bool DALastChange::recordCopy(const std::vector<cookies::DAHTTPCookie>& added,
                              const std::vector<cookies::DAHTTPCookie>& removed) {
    return replace(Record{Kind::Copying, grouped(removed), {}, {}, grouped(added)});
}

bool DALastChange::recordRewrite(std::vector<cookies::DAHTTPCookie> previous,
                                 std::vector<cookies::DAHTTPCookie> added) {
    return replace(Record{Kind::Rewriting, {}, std::move(previous), std::move(added), {}});
}

bool DALastChange::replace(const Record& record) {
    if (record.empty()) {
        return clear();
    }
    auto root = cookies::PropertyList::dictionary();
    root.set(kKind, kindName(record.kind));
    root.set(kGroups, archived(record.groups));
    if (record.kind == Kind::Rewriting) {
        root.set(kPrevious, archivedCookies(record.previous));
        root.set(kAdded, archivedCookies(record.added));
    }
    if (!record.copied.empty()) {
        root.set(kCopied, archived(record.copied));
    }
    const auto data = cookies::PropertyListSerialization::dataWithPropertyList(
        root, cookies::PropertyListSerialization::Format::Binary);
    // The cookies' values are kept: the file is the owner's only, like the trash.
    return data && !cookies::FileSystem::writeAtomically(file_, data->data(), data->size(), true);
}

std::optional<DALastChange::Record> DALastChange::load() const {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file_, error);
    if (!std::filesystem::exists(status)) {
        return std::nullopt;
    }
    // The record is the program's own file: a link at its place is not followed.
    if (!std::filesystem::is_regular_file(status)) {
        cookies::Log::message("DALastChange", fmt::format("\"{}\" is no file of its own (a link or a folder) "
                                                          "and was not read.",
                                                          file_.string()));
        return std::nullopt;
    }
    const auto root = cookies::PropertyListSerialization::propertyListWithContentsOfFile(file_);
    const auto* groups = root[kGroups].asArray();
    const auto kind = kindNamed(root[kKind].stringValue());
    if (groups == nullptr || !kind) {
        return std::nullopt;
    }
    Record record{
        *kind, unarchived(*groups), unarchivedCookies(root[kPrevious]), unarchivedCookies(root[kAdded]), {}};
    if (const auto* copied = root[kCopied].asArray()) {
        record.copied = unarchived(*copied);
    }
    if (record.empty()) {
        return std::nullopt;
    }
    return record;
}

bool DALastChange::clear() {
    std::error_code error;
    std::filesystem::remove(file_, error);
    return !error;
}

} // namespace quillmoor
