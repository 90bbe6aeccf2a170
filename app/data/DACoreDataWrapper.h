#pragma once

#include "DAApplicationStore.h"
#include "DAError.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

class DAStoreTransaction;

// The shape every store manager shares: a connection of its own to the
// process's open store and the error of its last failed write. Managers are
// cheap and short-lived; each task makes its own and never hands it to another
// thread. Without an open store a manager's fetches find nothing and its
// writes fail.
class DACoreDataWrapper {
  public:
    explicit DACoreDataWrapper(std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared());
    // A manager inside a transaction that another object owns (DAStoreTransaction):
    // its writes are savepoints of that transaction and last only if it commits.
    explicit DACoreDataWrapper(const DAStoreTransaction& transaction);
    virtual ~DACoreDataWrapper() = default;
    DACoreDataWrapper(const DACoreDataWrapper&) = delete;
    DACoreDataWrapper& operator=(const DACoreDataWrapper&) = delete;

    // The manager's own connection; null when no store is open.
    cookies::SQLiteDatabase* managedObjectContext() const { return database_.get(); }
    // The error of the most recent failed write (or failed fetch, where noted).
    const std::optional<cookies::DAError>& error() const { return error_; }
    // The folder of the store (the program's data folder); empty without one.
    const std::filesystem::path& dataFolder() const { return dataFolder_; }

  protected:
    using Row = cookies::SQLiteDatabase::Row;
    using Value = cookies::SQLiteDatabase::Value;

    // Rows of a query; empty when the fetch fails.
    std::vector<Row> fetch(const std::string& sql, const std::vector<Value>& values = {},
                           bool keepError = false);
    // Runs writes in one transaction that is committed (durable) or rolled
    // back as a whole; false, with `error` set, on failure.
    bool saveChanges(const std::function<bool(cookies::SQLiteDatabase&)>& writes);

    void setError(const std::string& description);

  private:
    bool saveInSavepoint(const std::function<bool(cookies::SQLiteDatabase&)>& writes);

    std::shared_ptr<cookies::SQLiteDatabase> database_;
    std::filesystem::path dataFolder_;
    bool insideTransaction_ = false;
    std::optional<cookies::DAError> error_;
};

} // namespace quillmoor
