#include "DACookieTrash.h"

#include "Date.h"

namespace quillmoor {

using cookies::SQLiteDatabase;

void DACookieTrash::trashObjects(const std::vector<DASourceTabItem>& items) {
    if (delegate_ != nullptr) {
        delegate_->cookieTrashDidStartOperations(*this);
    }
    for (const auto& item : items) {
        bool replace = false;
        for (const auto& stored : trashContents()) {
            if (stored == item) {
                replace =
                    delegate_ != nullptr && delegate_->shouldItemBeReplacedWithItem(*this, stored, item);
                break;
            }
        }
        const auto archive = cookies::KeyedArchiver::archivedDataWithRootObject(item);
        const bool saved = saveChanges([&](SQLiteDatabase& database) {
            if (replace &&
                !database.run("DELETE FROM Trash WHERE id = (SELECT id FROM Trash WHERE kDomain = ?1 "
                              "ORDER BY id LIMIT 1)",
                              {item.domain()})) {
                return false;
            }
            return database
                .run("INSERT INTO Trash (kDomain, kDeletionDate, kSourceTabItem) VALUES (?1, ?2, ?3)",
                     {item.domain(), cookies::Date::now().timeIntervalSince1970(), archive})
                .has_value();
        });
        // A failed save is kept in `error`; the other groups are still trashed.
        if (saved && delegate_ != nullptr) {
            delegate_->didStoreItem(*this, item);
        }
    }
    if (delegate_ != nullptr) {
        delegate_->cookieTrashDidFinishOperations(*this);
    }
}

bool DACookieTrash::isTrashed(const DASourceTabItem& item) {
    return !fetch("SELECT 1 FROM Trash WHERE kDomain = ?1 LIMIT 1", {item.domain()}).empty();
}

std::optional<DASourceTabItem> DACookieTrash::restoreObjectWithDomain(const std::string& domain) {
    if (delegate_ != nullptr) {
        delegate_->cookieTrashDidStartOperations(*this);
    }
    // The newest group of the domain is restored, and its row is the one
    // that goes; an older row of the domain stays to be restored in turn.
    std::optional<DASourceTabItem> found;
    for (auto& item : trashContents()) {
        if (item.domain() == domain) {
            found = std::move(item);
        }
    }
    saveChanges([&](SQLiteDatabase& database) {
        return database
            .run("DELETE FROM Trash WHERE id = (SELECT id FROM Trash WHERE kDomain = ?1 ORDER BY id DESC "
                 "LIMIT 1)",
                 {domain})
            .has_value();
    });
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
