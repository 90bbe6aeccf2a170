#pragma once

#include "DACoreDataWrapper.h"
#include "DASourceTabItem.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

class DACookieTrash;
class DADataKey;

// Told about the trash's progress. Every callback is optional.
class DACookieTrashDelegate {
  public:
    virtual ~DACookieTrashDelegate() = default;
    virtual void cookieTrashDidStartOperations(DACookieTrash&) {}
    // Whether a group already in the trash is replaced by a new one of the same domain.
    virtual bool shouldItemBeReplacedWithItem(DACookieTrash&, const DASourceTabItem&,
                                              const DASourceTabItem&) {
        return false;
    }
    virtual void didStoreItem(DACookieTrash&, const DASourceTabItem&) {}
    virtual void didRestoreItem(DACookieTrash&, const DASourceTabItem&) {}
    virtual void cookieTrashDidFinishOperations(DACookieTrash&) {}
};

// Cookie groups deleted by hand wait here until the trash is emptied, so an
// accidental deletion can be undone. The trash never touches browser stores.
// Each entry's archive is sealed with the program's data key (DADataKey);
// entries of earlier versions, unsealed, are read as they are.
class DACookieTrash : public DACoreDataWrapper {
  public:
    using DACoreDataWrapper::DACoreDataWrapper;

    // Not owned.
    void setDelegate(DACookieTrashDelegate* delegate) { delegate_ = delegate; }
    DACookieTrashDelegate* delegate() const { return delegate_; }

    // Stores the groups in one transaction: all of them, or (false, with
    // `error` set) none.
    bool trashObjects(const std::vector<DASourceTabItem>& items);
    bool isTrashed(const DASourceTabItem& item);
    // Takes the newest group of the domain out of the trash and answers it.
    std::optional<DASourceTabItem> restoreObjectWithDomain(const std::string& domain);

    // One stored group and its row, for changes that must not lose it: the
    // cookies go back to the browsers first, the row goes (or shrinks to what
    // could not go back) afterwards.
    struct Entry {
        std::int64_t id = 0;
        DASourceTabItem item;
    };
    std::optional<Entry> newestObjectWithDomain(const std::string& domain);
    bool removeObject(std::int64_t id);
    // The row holds `item` from now on.
    bool replaceObject(std::int64_t id, const DASourceTabItem& item);
    void emptyTrash();
    // Every group in the trash; empty (with problem() and error() set) when
    // an entry cannot be read.
    std::vector<DASourceTabItem> trashContents();
    // Every group in the trash; nothing when an entry cannot be read (its
    // seal does not open, or the data key cannot be had): problem() says why.
    std::optional<std::vector<DASourceTabItem>> readContents();
    // Why the last read or write of the trash's sealed entries failed; empty
    // after one that did not.
    const std::string& problem() const { return problem_; }
    // Seals the entries an earlier version kept unsealed, in one
    // transaction; the data key is asked for only when there is one.
    // Answers how many were sealed; nothing, with the reason, when they stay
    // as they were.
    static std::optional<std::size_t> sealPlainEntries(cookies::SQLiteDatabase& database,
                                                       const std::filesystem::path& dataFolder,
                                                       std::string* problem);
    std::size_t numberOfTrashedObjects();
    static bool isEmpty(std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared());

  private:
    std::optional<std::vector<DASourceTabItem>> readContents(DADataKey& key);
    std::optional<cookies::PropertyList::Data> sealed(const DASourceTabItem& item, DADataKey& key);
    std::optional<DASourceTabItem> opened(const Value& value, DADataKey& key);

    DACookieTrashDelegate* delegate_ = nullptr;
    std::string problem_;
};

} // namespace quillmoor
