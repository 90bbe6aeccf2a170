#include "DACookieTrash.h"

#include "Date.h"

#include <unordered_map>

namespace quillmoor {

using cookies::SQLiteDatabase;

bool DACookieTrash::trashObjects(const std::vector<DASourceTabItem>& items) {
    if (delegate_ != nullptr) {
        delegate_->cookieTrashDidStartOperations(*this);
    }
    // The trash is read once; a domain already there may be replaced.
    std::unordered_map<std::string, DASourceTabItem> stored;
    for (auto& item : trashContents()) {
        stored.emplace(item.domain(), std::move(item));
    }
    std::vector<bool> replace;
    replace.reserve(items.size());
    for (const auto& item : items) {
        const auto found = stored.find(item.domain());
        replace.push_back(found != stored.end() && delegate_ != nullptr &&
                          delegate_->shouldItemBeReplacedWithItem(*this, found->second, item));
    }
    const double now = cookies::Date::now().timeIntervalSince1970();
    const bool saved = saveChanges([&](SQLiteDatabase& database) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            if (replace[i] &&
                !database.run("DELETE FROM Trash WHERE id = (SELECT id FROM Trash WHERE kDomain = ?1 "
                              "ORDER BY id LIMIT 1)",
                              {item.domain()})) {
                return false;
            }
            const auto archive = cookies::KeyedArchiver::archivedDataWithRootObject(item);
            if (!database
                     .run("INSERT INTO Trash (kDomain, kDeletionDate, kSourceTabItem) VALUES (?1, ?2, ?3)",
                          {item.domain(), now, archive})
                     .has_value()) {
                return false;
            }
        }
        return true;
    });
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
    const auto rows = fetch(
        "SELECT id, kSourceTabItem FROM Trash WHERE kDomain = ?1 ORDER BY id DESC LIMIT 1", {domain}, true);
    if (rows.empty()) {
        return std::nullopt;
    }
    const auto* id = std::get_if<std::int64_t>(&rows.front()[0]);
    const auto* data = std::get_if<std::vector<std::uint8_t>>(&rows.front()[1]);
    if (id == nullptr) {
        return std::nullopt;
    }
    return Entry{*id, DASourceTabItem::initWithCoder(
                          cookies::KeyedUnarchiver(data != nullptr ? *data : cookies::PropertyList::Data{}))};
}

bool DACookieTrash::removeObject(std::int64_t id) {
    return saveChanges([&](SQLiteDatabase& database) {
        return database.run("DELETE FROM Trash WHERE id = ?1", {id}).has_value();
    });
}

bool DACookieTrash::replaceObject(std::int64_t id, const DASourceTabItem& item) {
    const auto archive = cookies::KeyedArchiver::archivedDataWithRootObject(item);
    return saveChanges([&](SQLiteDatabase& database) {
        const auto changed =
            database.run("UPDATE Trash SET kSourceTabItem = ?1 WHERE id = ?2", {archive, id});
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
    std::vector<DASourceTabItem> items;
    for (const auto& row : fetch("SELECT kSourceTabItem FROM Trash ORDER BY id", {}, true)) {
        const auto* data = std::get_if<std::vector<std::uint8_t>>(&row[0]);
        items.push_back(DASourceTabItem::initWithCoder(
            cookies::KeyedUnarchiver(data != nullptr ? *data : cookies::PropertyList::Data{})));
    }
    return items;
}

std::size_t DACookieTrash::numberOfTrashedObjects() {
    const auto rows = fetch("SELECT count(*) FROM Trash", {}, true);
    return rows.empty() ? 0 : static_cast<std::size_t>(std::get<std::int64_t>(rows.front()[0]));
}

bool DACookieTrash::isEmpty(std::shared_ptr<DAApplicationStore> store) {
    return DACookieTrash(std::move(store)).numberOfTrashedObjects() < 1;
}

} // namespace quillmoor
