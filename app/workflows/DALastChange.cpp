#include "DALastChange.h"

#include "DomainTools.h"
#include "FileSystem.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "PropertyListSerialization.h"

#include <map>
#include <system_error>

namespace quillmoor {

namespace {

constexpr const char* kKind = "kKind";
constexpr const char* kGroups = "kGroups";
constexpr const char* kCleaning = "cleaning";
constexpr const char* kTrashing = "trashing";

} // namespace

std::size_t DALastChange::Record::cookieCount() const {
    std::size_t count = 0;
    for (const auto& group : groups) {
        count += group.cookies().size();
    }
    return count;
}

bool DALastChange::record(Kind kind, const std::vector<cookies::DAHTTPCookie>& removed) {
    if (removed.empty()) {
        return true;
    }
    std::map<std::string, std::vector<cookies::DAHTTPCookie>> byHost;
    for (const auto& cookie : removed) {
        byHost[cookies::DomainTools::host(cookie.domain()).value_or(cookie.domain())].push_back(cookie);
    }
    Record record{kind, {}};
    for (auto& [host, cookies] : byHost) {
        if (auto group = DASourceTabItem::initWithDomain(host, std::move(cookies))) {
            record.groups.push_back(std::move(*group));
        }
    }
    return replace(record);
}

bool DALastChange::replace(const Record& record) {
    if (record.groups.empty()) {
        return clear();
    }
    cookies::PropertyList::Array groups;
    for (const auto& group : record.groups) {
        groups.emplace_back(cookies::KeyedArchiver::archivedDataWithRootObject(group));
    }
    auto root = cookies::PropertyList::dictionary();
    root.set(kKind, record.kind == Kind::Cleaning ? kCleaning : kTrashing);
    root.set(kGroups, cookies::PropertyList(std::move(groups)));
    const auto data = cookies::PropertyListSerialization::dataWithPropertyList(
        root, cookies::PropertyListSerialization::Format::Binary);
    // The cookies' values are kept: the file is the owner's only, like the trash.
    return data && !cookies::FileSystem::writeAtomically(file_, data->data(), data->size(), true);
}

std::optional<DALastChange::Record> DALastChange::load() const {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) {
        return std::nullopt;
    }
    const auto root = cookies::PropertyListSerialization::propertyListWithContentsOfFile(file_);
    const auto* groups = root[kGroups].asArray();
    const auto kind = root[kKind].stringValue();
    if (groups == nullptr || (kind != kCleaning && kind != kTrashing)) {
        return std::nullopt;
    }
    Record record{kind == kCleaning ? Kind::Cleaning : Kind::Trashing, {}};
    for (const auto& entry : *groups) {
        const auto* data = entry.asData();
        if (data == nullptr) {
            continue;
        }
        auto group = DASourceTabItem::initWithCoder(cookies::KeyedUnarchiver(*data));
        if (!group.domain().empty() && !group.cookies().empty()) {
            record.groups.push_back(std::move(group));
        }
    }
    if (record.groups.empty()) {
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
