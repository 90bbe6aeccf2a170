#pragma once

#include "DACoreDataWrapper.h"
#include "DASourceTabItem.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

class DACookieTrash;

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
class DACookieTrash : public DACoreDataWrapper {
  public:
    using DACoreDataWrapper::DACoreDataWrapper;

    // Not owned.
    void setDelegate(DACookieTrashDelegate* delegate) { delegate_ = delegate; }
    DACookieTrashDelegate* delegate() const { return delegate_; }

    void trashObjects(const std::vector<DASourceTabItem>& items);
    bool isTrashed(const DASourceTabItem& item);
    std::optional<DASourceTabItem> restoreObjectWithDomain(const std::string& domain);
    void emptyTrash();
    std::vector<DASourceTabItem> trashContents();
    std::size_t numberOfTrashedObjects();
    static bool isEmpty(std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared());

  private:
    DACookieTrashDelegate* delegate_ = nullptr;
};

} // namespace quillmoor
