#pragma once

#include "DAApplicationStore.h"

#include <memory>

namespace quillmoor {

// One transaction over the application store that several managers write in:
// managers made with `connection()` write as savepoints of it, and nothing of
// theirs lasts unless `commit` succeeds. Ending without a commit rolls back.
class DAStoreTransaction {
  public:
    explicit DAStoreTransaction(std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared())
        : store_(std::move(store)) {}
    ~DAStoreTransaction();
    DAStoreTransaction(const DAStoreTransaction&) = delete;
    DAStoreTransaction& operator=(const DAStoreTransaction&) = delete;

    // Opens a connection and starts the transaction; false when either fails.
    [[nodiscard]] bool begin();
    // The connection for the managers; null before `begin`.
    const std::shared_ptr<cookies::SQLiteDatabase>& connection() const { return connection_; }
    const std::shared_ptr<DAApplicationStore>& store() const { return store_; }
    // Makes every write durable; false (and everything rolled back) on failure.
    [[nodiscard]] bool commit();
    void rollback();

  private:
    std::shared_ptr<DAApplicationStore> store_;
    std::shared_ptr<cookies::SQLiteDatabase> connection_;
    bool open_ = false;
};

} // namespace quillmoor
