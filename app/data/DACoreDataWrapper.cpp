/*
 * Gives each store manager its own connection and the folder that holds the store file, and routes
 * reads through fetch and writes through saveChanges. A manager made from a store opens a fresh
 * connection. One made from a DAStoreTransaction shares that transaction's connection and is
 * marked insideTransaction_, so saveChanges nests its writes in a savepoint instead of beginning a
 * transaction of its own. Each failure path records its reason with setError, and error() answers
 * it later.
 */
#include "DACoreDataWrapper.h"

#include "DAStoreTransaction.h"

namespace quillmoor {

// With a null store, database_ stays null, so fetch answers nothing and saveChanges fails with "No
// store is open.".
DACoreDataWrapper::DACoreDataWrapper(std::shared_ptr<DAApplicationStore> store) {
    if (store) {
        database_ = store->connect();
        dataFolder_ = store->file().parent_path();
    }
}

DACoreDataWrapper::DACoreDataWrapper(const DAStoreTransaction& transaction)
    : database_(transaction.connection()), insideTransaction_(true) {
    if (transaction.store()) {
        dataFolder_ = transaction.store()->file().parent_path();
    }
}

void DACoreDataWrapper::setError(const std::string& description) {
    cookies::DAError error;
    error.domain = "NSSQLiteErrorDomain";
    error.code = 1;
    error.userInfo.set(cookies::DALocalizedDescriptionKey, description);
    error_ = std::move(error);
}

// With keepError false, a failed fetch leaves error_ as it was, so a read does not overwrite the
// error of an earlier write.
std::vector<DACoreDataWrapper::Row>
DACoreDataWrapper::fetch(const std::string& sql, const std::vector<Value>& values, bool keepError) {
    if (!database_) {
        if (keepError) {
            setError("No store is open.");
        }
        return {};
    }
    auto rows = database_->query(sql, values);
    if (!rows) {
        if (keepError) {
            setError(database_->lastError());
        }
        return {};
    }
    return std::move(*rows);
}

bool DACoreDataWrapper::saveChanges(const std::function<bool(cookies::SQLiteDatabase&)>& writes) {
    if (!database_) {
        setError("No store is open.");
        return false;
    }
    // SQLite refuses a BEGIN while a transaction is already open on the connection, so writes go
    // into a savepoint that the outer owner commits or rolls back.
    if (insideTransaction_) {
        return saveInSavepoint(writes);
    }
    if (!database_->begin()) {
        setError(database_->lastError());
        return false;
    }
    if (!writes(*database_)) {
        setError(database_->lastError());
        database_->rollback();
        return false;
    }
    if (!database_->commit()) {
        setError(database_->lastError());
        database_->rollback();
        return false;
    }
    return true;
}

bool DACoreDataWrapper::saveInSavepoint(const std::function<bool(cookies::SQLiteDatabase&)>& writes) {
    if (!database_->execute("SAVEPOINT manager_write")) {
        setError(database_->lastError());
        return false;
    }
    // ROLLBACK TO undoes the writes but keeps the savepoint open, so RELEASE follows to remove it
    // and leave the outer transaction as it was.
    if (!writes(*database_)) {
        setError(database_->lastError());
        (void)database_->execute("ROLLBACK TO manager_write; RELEASE manager_write");
        return false;
    }
    if (!database_->execute("RELEASE manager_write")) {
        setError(database_->lastError());
        return false;
    }
    return true;
}

} // namespace quillmoor
