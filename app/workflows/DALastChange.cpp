/*
 * Keeps the undo record of the last change to cookies: one property-list file, plus a marker file
 * whose presence means the change is unfinished. A Change is a list of Records (steps), each with
 * removed groups, the previous and added cookies of a rewrite, and copied groups. write turns each
 * step into compact cookie rows sealed with a DADataKey built from the record's folder and writes
 * binary property-list data through writeAtomically. loadChange reads this form as well as the
 * earlier archived one, and refuses the whole change when a seal does not open. replace and load
 * work on the last step, and sealIfPlain rewrites an earlier record in sealed form.
 */
#include "DALastChange.h"

#include "DACookieRowCoding.h"
#include "DADataKey.h"
#include "DomainTools.h"
#include "FileSystem.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "Log.h"
#include "PropertyListSerialization.h"
#include "SealedBlob.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <system_error>

namespace quillmoor {

namespace {

// These keys and kind names are stored in the file, so renaming any of them leaves records that
// were already written unreadable.
constexpr const char* kKind = "kKind";
constexpr const char* kGroups = "kGroups";
constexpr const char* kAdded = "kAdded";
constexpr const char* kCleaning = "cleaning";
constexpr const char* kTrashing = "trashing";
constexpr const char* kRewriting = "rewriting";
constexpr const char* kCopying = "copying";
constexpr const char* kImporting = "importing";
// kGroups, kAdded, kPrevious and kCopied are only read now, for records of the earlier form.
constexpr const char* kPrevious = "kPrevious";
constexpr const char* kCopied = "kCopied";
constexpr const char* kSteps = "kSteps";
// A step's cookies as compact rows (earlier versions kept archives of groups
// and property maps, which cost seconds and hundreds of megabytes at
// 100,000 cookies).
constexpr const char* kRemovedRows = "kRemovedRows";
constexpr const char* kPreviousRows = "kPreviousRows";
constexpr const char* kAddedRows = "kAddedRows";
constexpr const char* kCopiedRows = "kCopiedRows";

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
    case DALastChange::Kind::Importing:
        return kImporting;
    }
    // Reached only for a value outside the listed enumerators, which is then stored as cleaning.
    return kCleaning;
}

std::optional<DALastChange::Kind> kindNamed(const std::string& name) {
    // Scans the kinds through kindName, so the two stay inverse; an unknown name gives nothing,
    // and its step is dropped.
    for (const auto kind :
         {DALastChange::Kind::Cleaning, DALastChange::Kind::Trashing, DALastChange::Kind::Rewriting,
          DALastChange::Kind::Copying, DALastChange::Kind::Importing}) {
        if (name == kindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

// Earlier versions kept a rewrite's cookies as their property maps and
// the other steps' cookies as archived groups.
std::vector<cookies::DAHTTPCookie> unarchivedCookies(const cookies::PropertyList& list) {
    std::vector<cookies::DAHTTPCookie> cookies;
    const auto* entries = list.asArray();
    // Anything other than an array gives no cookies; entries that are not dictionaries, or that
    // cookieWithProperties rejects, are skipped without a log.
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

std::vector<DASourceTabItem> unarchived(const cookies::PropertyList::Array& array) {
    std::vector<DASourceTabItem> groups;
    for (const auto& entry : array) {
        const auto* data = entry.asData();
        if (data == nullptr) {
            continue;
        }
        auto group = DASourceTabItem::initWithCoder(cookies::KeyedUnarchiver(*data));
        // Groups with an empty domain or no cookies are dropped.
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
    // Removed groups plus previous and added; copied cookies are counted apart by copiedCount.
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
        // Cookies sharing a host share a group, and a domain without a host is its own key; the
        // std::map orders the groups by key.
        byHost[cookies::DomainTools::host(cookie.domain()).value_or(cookie.domain())].push_back(cookie);
    }
    std::vector<DASourceTabItem> groups;
    for (auto& [host, members] : byHost) {
        // A group that initWithDomain refuses is left out together with its cookies.
        if (auto group = DASourceTabItem::initWithDomain(host, std::move(members))) {
            groups.push_back(std::move(*group));
        }
    }
    return groups;
}

std::optional<DALastChange::Kind> DALastChange::Change::kind() const {
    // A change with no steps, or with steps of mixed kinds, has no kind: Cleaning, Cleaning gives
    // Cleaning, while Cleaning, Trashing gives nothing.
    if (steps.empty()) {
        return std::nullopt;
    }
    const auto first = steps.front().kind;
    for (const auto& step : steps) {
        if (step.kind != first) {
            return std::nullopt;
        }
    }
    return first;
}

std::size_t DALastChange::Change::cookieCount() const {
    std::size_t count = 0;
    for (const auto& step : steps) {
        count += step.cookieCount();
    }
    return count;
}

std::size_t DALastChange::Change::copiedCount() const {
    std::size_t count = 0;
    for (const auto& step : steps) {
        count += step.copiedCount();
    }
    return count;
}

bool DALastChange::record(Kind kind, const std::vector<cookies::DAHTTPCookie>& removed) {
    // An empty removal leaves the file untouched, so the earlier record stays undoable.
    if (removed.empty()) {
        return true;
    }
    // A new one-step, finished change replaces the whole record, including any earlier steps.
    return write(Change{{Record{kind, grouped(removed), {}, {}, {}}}, true});
}

bool DALastChange::recordCopy(const std::vector<cookies::DAHTTPCookie>& added,
                              const std::vector<cookies::DAHTTPCookie>& removed) {
    // This has no early return for empty lists; write skips each step whose empty() is true and
    // clears the record when none remains.
    return write(Change{{Record{Kind::Copying, grouped(removed), {}, {}, grouped(added)}}, true});
}

bool DALastChange::recordRewrite(std::vector<cookies::DAHTTPCookie> previous,
                                 std::vector<cookies::DAHTTPCookie> added) {
    // A rewrite keeps its previous and added cookies flat, not grouped by host.
    return write(Change{{Record{Kind::Rewriting, {}, std::move(previous), std::move(added), {}}}, true});
}

namespace {

std::vector<cookies::DAHTTPCookie> cookiesOf(const std::vector<DASourceTabItem>& groups) {
    std::vector<cookies::DAHTTPCookie> cookies;
    for (const auto& group : groups) {
        cookies.insert(cookies.end(), group.cookies().begin(), group.cookies().end());
    }
    return cookies;
}

// A step's cookies as rows, sealed with the data key; nothing (with the
// key's problem) when they cannot be sealed.
std::optional<cookies::PropertyList> sealedRows(const std::vector<cookies::DAHTTPCookie>& cookies,
                                                DADataKey& key) {
    // The plain rows are cleansed whether or not sealing succeeded.
    auto plain = cookies::DACookieRowCoding::encoded(cookies);
    auto sealed = key.seal(DADataKey::kLastChangePurpose, plain);
    cookies::Crypto::cleanse(plain);
    if (!sealed) {
        return std::nullopt;
    }
    return cookies::PropertyList(std::move(*sealed));
}

// The cookies of a step's rows; nothing when they are there and unreadable
// (`problem` says why when their seal does not open).
std::optional<std::vector<cookies::DAHTTPCookie>>
cookiesOfRows(const cookies::PropertyList& step, const char* key, DADataKey& dataKey, std::string& problem) {
    const auto& entry = step[key];
    // A missing part is an empty list, since archivedStep leaves out empty parts other than the
    // removed rows; a part that is present but not data is unreadable.
    if (entry.isNone()) {
        return std::vector<cookies::DAHTTPCookie>();
    }
    const auto* data = entry.asData();
    if (data == nullptr) {
        return std::nullopt;
    }
    if (!cookies::SealedBlob::isSealed(*data)) {
        // Written by an earlier version, unsealed.
        return cookies::DACookieRowCoding::decoded(*data);
    }
    auto plain = dataKey.open(DADataKey::kLastChangePurpose, *data);
    if (!plain) {
        // The four reads of a step share this string, so a later failure replaces an earlier
        // reason.
        problem = dataKey.problem();
        return std::nullopt;
    }
    auto cookies = cookies::DACookieRowCoding::decoded(*plain);
    // The opened plaintext is cleansed once it has been decoded.
    cookies::Crypto::cleanse(*plain);
    return cookies;
}

std::optional<cookies::PropertyList> archivedStep(const DALastChange::Record& record, DADataKey& key) {
    auto step = cookies::PropertyList::dictionary();
    step.set(kKind, kindName(record.kind));
    const auto removed = cookiesOf(record.groups);
    const auto copied = cookiesOf(record.copied);
    // Pointers keep the table from copying the cookie lists.
    const std::pair<const char*, const std::vector<cookies::DAHTTPCookie>*> parts[] = {
        {kRemovedRows, &removed},
        {kPreviousRows, &record.previous},
        {kAddedRows, &record.added},
        {kCopiedRows, &copied},
    };
    for (const auto& [name, cookies] : parts) {
        // The removed rows are always there: they tell this form from the earlier one.
        if (cookies->empty() && std::string_view(name) != kRemovedRows) {
            continue;
        }
        // One part that cannot be sealed drops the whole step, and write then stops.
        auto rows = sealedRows(*cookies, key);
        if (!rows) {
            return std::nullopt;
        }
        step.set(name, std::move(*rows));
    }
    return step;
}

// Whether a step is kept as this version writes it: its rows sealed.
bool isSealedStep(const cookies::PropertyList& step) {
    // Steps without removed rows are of the earlier form and count as plain.
    if (step[kRemovedRows].isNone()) {
        return false;
    }
    // A missing part passes; a present part counts only when its data is sealed.
    for (const char* name : {kRemovedRows, kPreviousRows, kAddedRows, kCopiedRows}) {
        const auto* data = step[name].asData();
        if (data != nullptr && !cookies::SealedBlob::isSealed(*data)) {
            return false;
        }
    }
    return true;
}

// A step as earlier versions wrote it: archived groups and property maps.
std::optional<DALastChange::Record> unarchivedEarlierStep(const cookies::PropertyList& step,
                                                          DALastChange::Kind kind) {
    // The earlier form needs a kGroups array; without one the step is unreadable.
    const auto* groups = step[kGroups].asArray();
    if (groups == nullptr) {
        return std::nullopt;
    }
    DALastChange::Record record{
        kind, unarchived(*groups), unarchivedCookies(step[kPrevious]), unarchivedCookies(step[kAdded]), {}};
    if (const auto* copied = step[kCopied].asArray()) {
        // copied starts empty and is filled only when the step holds a kCopied array.
        record.copied = unarchived(*copied);
    }
    return record;
}

std::optional<DALastChange::Record> unarchivedStep(const cookies::PropertyList& step, DADataKey& key,
                                                   std::string& problem) {
    // The kind is checked before any seal is opened, so a step of unknown kind never sets a
    // problem.
    const auto kind = kindNamed(step[kKind].stringValue());
    if (!kind) {
        return std::nullopt;
    }
    std::optional<DALastChange::Record> record;
    if (step[kRemovedRows].isNone()) {
        record = unarchivedEarlierStep(step, *kind);
    } else {
        auto removed = cookiesOfRows(step, kRemovedRows, key, problem);
        auto previous = cookiesOfRows(step, kPreviousRows, key, problem);
        auto added = cookiesOfRows(step, kAddedRows, key, problem);
        auto copied = cookiesOfRows(step, kCopiedRows, key, problem);
        // Any one part failing leaves record empty, and the step is dropped.
        if (removed && previous && added && copied) {
            record = DALastChange::Record{*kind, DALastChange::grouped(*removed), std::move(*previous),
                                          std::move(*added), DALastChange::grouped(*copied)};
        }
    }
    // A step that reads but holds nothing is dropped like an unreadable one.
    if (!record || record->empty()) {
        return std::nullopt;
    }
    return record;
}

} // namespace

bool DALastChange::write(const Change& change) {
    // Cleared first so that a success never reports an earlier reason.
    problem_.clear();
    // The cookies are sealed before anything is written: a record that
    // cannot be sealed is not written at all, never in the clear.
    DADataKey key(file_.parent_path());
    cookies::PropertyList::Array steps;
    for (const auto& step : change.steps) {
        // Empty steps are not written; a change of only empty steps clears the record below.
        if (step.empty()) {
            continue;
        }
        auto archived = archivedStep(step, key);
        if (!archived) {
            problem_ = key.problem();
            cookies::Log::line(fmt::format("[DALastChange] The undo record was not written: {}.", problem_));
            return false;
        }
        steps.push_back(std::move(*archived));
    }
    if (steps.empty()) {
        // clear also removes the marker, so a change that reduces to nothing is no longer
        // unfinished.
        return clear();
    }
    auto root = cookies::PropertyList::dictionary();
    root.set(kSteps, cookies::PropertyList(std::move(steps)));
    const auto data = cookies::PropertyListSerialization::dataWithPropertyList(
        root, cookies::PropertyListSerialization::Format::Binary);
    // Unfinished before the steps change, finished only once they are
    // written: a kill between the two leaves the change unfinished, which
    // keeps more, never less.
    if (!data || (!change.finished && !markUnfinished())) {
        return false;
    }
    // The cookies' values are kept: the file is the owner's only, like the trash.
    if (cookies::FileSystem::writeAtomically(file_, data->data(), data->size(), true)) {
        return false;
    }
    std::error_code error;
    // Only a finished change removes the marker; removing a missing marker is no error, and an
    // unfinished change keeps it.
    if (change.finished) {
        std::filesystem::remove(marker_, error);
    }
    return !error;
}

bool DALastChange::isUnfinished() const {
    std::error_code error;
    // symlink_status makes a link at the marker count as present without following it.
    return std::filesystem::exists(std::filesystem::symlink_status(marker_, error));
}

std::optional<std::vector<std::uint8_t>> DALastChange::saved() const {
    std::error_code error;
    // Only a regular file is read, never a link or a folder; the raw bytes are meant for restore.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file_, error))) {
        return std::nullopt;
    }
    return cookies::FileSystem::readFile(file_);
}

bool DALastChange::restore(const std::vector<std::uint8_t>& bytes) {
    // Putting saved bytes back also drops the marker, so the restored record reads as finished.
    if (cookies::FileSystem::writeAtomically(file_, bytes.data(), bytes.size(), true)) {
        return false;
    }
    std::error_code error;
    std::filesystem::remove(marker_, error);
    return !error;
}

bool DALastChange::markUnfinished() {
    std::error_code error;
    // An existing marker is kept; otherwise createPrivateFile makes a new one.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(marker_, error))) {
        return true;
    }
    return cookies::FileSystem::createPrivateFile(marker_);
}

bool DALastChange::replace(const Record& record) {
    auto loaded = loadChange();
    // A record that cannot be read is not replaced unread.
    if (!loaded && !problem_.empty()) {
        return false;
    }
    auto change = std::move(loaded).value_or(Change{});
    // With steps [Cleaning, Trashing], an empty record leaves [Cleaning] and any other record
    // replaces Trashing; with no steps, an empty record is pushed, then skipped by write, which
    // clears.
    if (change.steps.empty()) {
        change.steps.push_back(record);
    } else if (record.empty()) {
        change.steps.pop_back();
    } else {
        change.steps.back() = record;
    }
    return write(change);
}

std::optional<DALastChange::Record> DALastChange::load() const {
    auto change = loadChange();
    if (!change) {
        return std::nullopt;
    }
    // loadChange never answers a change without steps, so back() has an element.
    return std::move(change->steps.back());
}

cookies::PropertyList DALastChange::root() const {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file_, error);
    // A missing file, or a status that cannot be read, gives an empty root with no log.
    if (!std::filesystem::exists(status)) {
        return {};
    }
    // The record is the program's own file: a link at its place is not followed.
    if (!std::filesystem::is_regular_file(status)) {
        cookies::Log::message("DALastChange", fmt::format("\"{}\" is no file of its own (a link or a folder) "
                                                          "and was not read.",
                                                          file_.string()));
        return {};
    }
    return cookies::PropertyListSerialization::propertyListWithContentsOfFile(file_);
}

// Every step is read, and the first seal that fails to open still lets the rest be tried before
// the whole change is refused.
std::optional<DALastChange::Change> DALastChange::loadChange() const {
    problem_.clear();
    const auto root = this->root();
    DADataKey key(file_.parent_path());
    Change change;
    // A root without a kSteps array is read as a single step.
    if (const auto* steps = root[kSteps].asArray()) {
        for (const auto& entry : *steps) {
            if (auto step = unarchivedStep(entry, key, problem_)) {
                change.steps.push_back(std::move(*step));
            }
        }
    } else if (auto step = unarchivedStep(root, key, problem_)) {
        // A record of one step, as earlier versions wrote it.
        change.steps.push_back(std::move(*step));
    }
    // A step whose seal does not open is no step left out: the change is
    // not read at all, and problem() says why.
    if (!problem_.empty()) {
        problem_ = fmt::format("The undo record cannot be read: {}.", problem_);
        cookies::Log::line(fmt::format("[DALastChange] {}", problem_));
        return std::nullopt;
    }
    if (change.steps.empty()) {
        return std::nullopt;
    }
    // finished is taken from the marker, so write keeps or removes it as the change was.
    change.finished = !isUnfinished();
    return change;
}

std::optional<DALastChange::Stamp> DALastChange::stamp() const {
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file_, error))) {
        return std::nullopt;
    }
    // Size and modification time of the record, for a regular file only; a failure in either call
    // gives nothing.
    const auto size = std::filesystem::file_size(file_, error);
    const auto written = std::filesystem::last_write_time(file_, error);
    if (error) {
        return std::nullopt;
    }
    return Stamp{size, written};
}

// Only the kind names are read, so no seal is opened and no key is built; steps of unknown kind
// are left out.
std::vector<DALastChange::Kind> DALastChange::stepKinds() const {
    const auto root = this->root();
    std::vector<Kind> kinds;
    const auto add = [&kinds](const cookies::PropertyList& step) {
        if (const auto kind = kindNamed(step[kKind].stringValue())) {
            kinds.push_back(*kind);
        }
    };
    if (const auto* steps = root[kSteps].asArray()) {
        for (const auto& step : *steps) {
            add(step);
        }
    } else {
        add(root);
    }
    return kinds;
}

bool DALastChange::sealIfPlain() {
    problem_.clear();
    const auto root = this->root();
    if (root.isNone()) {
        return true;
    }
    const auto* steps = root[kSteps].asArray();
    // A one-step record of the earlier form has no kSteps array and so is always rewritten.
    const bool sealed = steps != nullptr && std::all_of(steps->begin(), steps->end(), isSealedStep);
    if (sealed) {
        return true;
    }
    // Loading opens or decodes every step, and write seals them again with the marker state kept.
    auto change = loadChange();
    if (!change) {
        if (problem_.empty()) {
            // Nothing readable in it: nothing to keep, nothing to seal.
            return true;
        }
        // An unreadable seal is left as it is, with problem() saying why.
        return false;
    }
    if (!write(*change)) {
        return false;
    }
    cookies::Log::line("[DALastChange] The undo record of an earlier version was sealed.");
    return true;
}

bool DALastChange::clear() {
    std::error_code error;
    // The marker is removed only after the record is gone; files that are already missing are no
    // error.
    std::filesystem::remove(file_, error);
    if (error) {
        return false;
    }
    std::filesystem::remove(marker_, error);
    return !error;
}

} // namespace quillmoor
