/*
 * Stores trashed cookie groups in the Trash table. Each group is archived with KeyedArchiver and
 * sealed with a DADataKey under the trash purpose. sealed and opened convert between groups and
 * blobs, and on failure they record a readable problem and set the error. readContents opens every
 * row and fails as a whole if one row cannot be opened. trashObjects and restoreObjectWithDomain
 * wrap their work in the delegate's start and finish calls, and the delegate also decides whether
 * a stored group of the same domain is replaced. sealPlainEntries seals rows stored before
 * sealing, in one transaction on a database the caller supplies.
 */
#include "DACookieTrash.h"

#include "DADataKey.h"
#include "Date.h"
#include "Log.h"
#include "SealedBlob.h"

#include <fmt/format.h>

#include <unordered_map>

namespace quillmoor {

using cookies::SQLiteDatabase;

std::optional<cookies::PropertyList::Data> DACookieTrash::sealed(const DASourceTabItem& item,
                                                                 DADataKey& key) {
    const auto archive = cookies::KeyedArchiver::archivedDataWithRootObject(item);
    // When sealing fails, problem_ takes the key's reason, is passed to setError and nothing is
    // returned, so callers stop before writing.
    auto blob = key.seal(DADataKey::kTrashPurpose, archive);
    if (!blob) {
        problem_ = fmt::format("The trash cannot be written: {}.", key.problem());
        setError(problem_);
    }
    return blob;
}

std::optional<DASourceTabItem> DACookieTrash::opened(const Value& value, DADataKey& key) {
    const auto* data = std::get_if<std::vector<std::uint8_t>>(&value);
    // A column that holds no blob (NULL) decodes from an empty archive instead of failing.
    if (data == nullptr) {
        return DASourceTabItem::initWithCoder(cookies::KeyedUnarchiver(cookies::PropertyList::Data{}));
    }
    const auto archive = key.open(DADataKey::kTrashPurpose, *data);
    if (!archive) {
        problem_ = fmt::format("The trash cannot be read: {}.", key.problem());
        setError(problem_);
        return std::nullopt;
    }
    return DASourceTabItem::initWithCoder(cookies::KeyedUnarchiver(*archive));
}

std::optional<std::vector<DASourceTabItem>> DACookieTrash::readContents() {
    // problem_ is cleared so that a later message refers only to this read; each call builds its
    // own key.
    problem_.clear();
    DADataKey key(dataFolder());
    return readContents(key);
}

std::optional<std::vector<DASourceTabItem>> DACookieTrash::readContents(DADataKey& key) {
    std::vector<DASourceTabItem> items;
    for (const auto& row : fetch("SELECT kSourceTabItem FROM Trash ORDER BY id", {}, true)) {
        auto item = opened(row[0], key);
        // One row that cannot be opened makes the whole result nothing, so partial contents are
        // never mistaken for the complete trash.
        if (!item) {
            return std::nullopt;
        }
        items.push_back(std::move(*item));
    }
    return items;
}

bool DACookieTrash::trashObjects(const std::vector<DASourceTabItem>& items) {
    if (delegate_ != nullptr) {
        delegate_->cookieTrashDidStartOperations(*this);
    }
    // The trash is read once; a domain already there may be replaced. An
    // entry that cannot be read is never replaced unread: nothing is stored.
    problem_.clear();
    DADataKey key(dataFolder());
    auto contents = readContents(key);
    std::vector<cookies::PropertyList::Data> archives;
    for (const auto& item : items) {
        // If the contents could not be read, nothing is sealed. A sealing failure resets contents,
        // so both failures take the same path below.
        if (!contents) {
            break;
        }
        auto blob = sealed(item, key);
        if (!blob) {
            contents.reset();
            break;
        }
        archives.push_back(std::move(*blob));
    }
    if (!contents) {
        cookies::Log::line(fmt::format("[DACookieTrash] {}", problem_));
        // The finish call is made on failure too, so it matches the start call made above.
        if (delegate_ != nullptr) {
            delegate_->cookieTrashDidFinishOperations(*this);
        }
        return false;
    }
    std::unordered_map<std::string, DASourceTabItem> stored;
    for (auto& item : *contents) {
        // emplace keeps the first item of each domain, which is the oldest because rows come
        // ordered by id.
        stored.emplace(item.domain(), std::move(item));
    }
    std::vector<bool> replace;
    replace.reserve(items.size());
    for (const auto& item : items) {
        const auto found = stored.find(item.domain());
        // Without a delegate nothing is replaced, and a domain already in the trash gets a second
        // row.
        replace.push_back(found != stored.end() && delegate_ != nullptr &&
                          delegate_->shouldItemBeReplacedWithItem(*this, found->second, item));
    }
    // Every item of one call shares this one deletion time.
    const double now = cookies::Date::now().timeIntervalSince1970();
    const bool saved = saveChanges([&](SQLiteDatabase& database) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            // Only the oldest row of the domain is deleted, the same row whose item the delegate
            // was shown above. For example, with rows 3 and 7 for one domain, row 3 goes and row 7
            // stays.
            if (replace[i] &&
                !database.run("DELETE FROM Trash WHERE id = (SELECT id FROM Trash WHERE kDomain = ?1 "
                              "ORDER BY id LIMIT 1)",
                              {item.domain()})) {
                return false;
            }
            if (!database
                     .run("INSERT INTO Trash (kDomain, kDeletionDate, kSourceTabItem) VALUES (?1, ?2, ?3)",
                          {item.domain(), now, archives[i]})
                     .has_value()) {
                return false;
            }
        }
        return true;
    });
    // didStoreItem is reported only after the whole transaction has succeeded.
    if (saved && delegate_ != nullptr) {
        for (const auto& item : items) {
            delegate_->didStoreItem(*this, item);
        }
    }
    if (delegate_ != nullptr) {
        delegate_->cookieTrashDidFinishOperations(*this);
    }
    return saved;
}

bool DACookieTrash::isTrashed(const DASourceTabItem& item) {
    return !fetch("SELECT 1 FROM Trash WHERE kDomain = ?1 LIMIT 1", {item.domain()}).empty();
}

std::optional<DACookieTrash::Entry> DACookieTrash::newestObjectWithDomain(const std::string& domain) {
    problem_.clear();
    const auto rows = fetch(
        "SELECT id, kSourceTabItem FROM Trash WHERE kDomain = ?1 ORDER BY id DESC LIMIT 1", {domain}, true);
    if (rows.empty()) {
        return std::nullopt;
    }
    const auto* id = std::get_if<std::int64_t>(&rows.front()[0]);
    // A row whose id does not read as an integer gives nothing.
    if (id == nullptr) {
        return std::nullopt;
    }
    DADataKey key(dataFolder());
    auto item = opened(rows.front()[1], key);
    if (!item) {
        return std::nullopt;
    }
    return Entry{*id, std::move(*item)};
}

bool DACookieTrash::removeObject(std::int64_t id) {
    return saveChanges([&](SQLiteDatabase& database) {
        return database.run("DELETE FROM Trash WHERE id = ?1", {id}).has_value();
    });
}

bool DACookieTrash::replaceObject(std::int64_t id, const DASourceTabItem& item) {
    problem_.clear();
    DADataKey key(dataFolder());
    const auto archive = sealed(item, key);
    if (!archive) {
        return false;
    }
    return saveChanges([&](SQLiteDatabase& database) {
        const auto changed =
            database.run("UPDATE Trash SET kSourceTabItem = ?1 WHERE id = ?2", {*archive, id});
        // Exactly one row must change, so an unknown id gives false even though the statement ran.
        return changed.has_value() && *changed == 1;
    });
}

std::optional<DASourceTabItem> DACookieTrash::restoreObjectWithDomain(const std::string& domain) {
    if (delegate_ != nullptr) {
        delegate_->cookieTrashDidStartOperations(*this);
    }
    // The newest group of the domain is restored, and its row is the one
    // that goes; an older row of the domain stays to be restored in turn.
    std::optional<DASourceTabItem> found;
    // The row is removed only after it has opened. An entry that cannot be read stays in the
    // trash, and nothing is returned.
    if (auto entry = newestObjectWithDomain(domain); entry && removeObject(entry->id)) {
        found = std::move(entry->item);
    }
    if (found && delegate_ != nullptr) {
        delegate_->didRestoreItem(*this, *found);
    }
    return found;
}

void DACookieTrash::emptyTrash() {
    saveChanges([](SQLiteDatabase& database) { return database.run("DELETE FROM Trash").has_value(); });
}

std::vector<DASourceTabItem> DACookieTrash::trashContents() {
    // Read failures look like an empty trash here; readContents() is the call that tells them
    // apart.
    return readContents().value_or(std::vector<DASourceTabItem>());
}

std::optional<std::size_t> DACookieTrash::sealPlainEntries(SQLiteDatabase& database,
                                                           const std::filesystem::path& dataFolder,
                                                           std::string* problem) {
    // Rows are read first; the key is asked for only when one needs sealing.
    const auto plain = database.query(
        "SELECT id, kSourceTabItem FROM Trash WHERE kSourceTabItem IS NOT NULL "
        "AND substr(kSourceTabItem, 1, ?1) != ?2",
        {static_cast<std::int64_t>(cookies::SealedBlob::kMagic.size()),
         std::vector<std::uint8_t>(cookies::SealedBlob::kMagic.begin(), cookies::SealedBlob::kMagic.end())});
    if (!plain) {
        if (problem != nullptr) {
            *problem = database.lastError();
        }
        return std::nullopt;
    }
    if (plain->empty()) {
        // When nothing is plain, the result is 0 and no key is made.
        return 0;
    }
    DADataKey key(dataFolder);
    // One transaction: every row is either as it was or sealed.
    if (!database.begin()) {
        if (problem != nullptr) {
            *problem = database.lastError();
        }
        return std::nullopt;
    }
    for (const auto& row : *plain) {
        const auto* data = std::get_if<std::vector<std::uint8_t>>(&row[1]);
        if (data == nullptr) {
            // Columns that are not blobs are skipped here, yet the total returned below still
            // counts them among the selected rows.
            continue;
        }
        const auto blob = key.seal(DADataKey::kTrashPurpose, *data);
        if (!blob || !database.run("UPDATE Trash SET kSourceTabItem = ?1 WHERE id = ?2", {*blob, row[0]})) {
            if (problem != nullptr) {
                *problem = blob ? database.lastError() : key.problem();
            }
            database.rollback();
            return std::nullopt;
        }
    }
    if (!database.commit()) {
        if (problem != nullptr) {
            *problem = database.lastError();
        }
        // A failed commit is rolled back as well, so a half-applied transaction is not left open.
        database.rollback();
        return std::nullopt;
    }
    cookies::Log::line(fmt::format("[DACookieTrash] {} trash entries were sealed.", plain->size()));
    return plain->size();
}

std::size_t DACookieTrash::numberOfTrashedObjects() {
    const auto rows = fetch("SELECT count(*) FROM Trash", {}, true);
    // count(*) yields one row; an empty result reads as 0.
    return rows.empty() ? 0 : static_cast<std::size_t>(std::get<std::int64_t>(rows.front()[0]));
}

bool DACookieTrash::isEmpty(std::shared_ptr<DAApplicationStore> store) {
    // A temporary trash over the given store does the count; "< 1" means no rows at all.
    return DACookieTrash(std::move(store)).numberOfTrashedObjects() < 1;
}

} // namespace quillmoor
