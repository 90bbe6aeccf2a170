#pragma once

#include "SQLiteDatabase.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillmoor {

// The program's own store: one SQLite file per user ("Quillmoor.sqlite" in
// the program data folder) with one table per entity. Opening creates a new
// file, or migrates an older one step by step to the current schema version
// (each step in a transaction, so a failed step leaves the file as it was),
// then compacts it. Each store manager works on a connection of its own, so
// managers on different threads read and write at once; every write is
// durable when it returns.
class DAApplicationStore {
  public:
    // The schema this build writes. 1: the seven entities; 2: look-up indexes.
    static constexpr std::int64_t kSchemaVersion = 2;
    static constexpr const char* kFileName = "Quillmoor.sqlite";

    // Opens the store in the folder; nothing when it cannot be opened or
    // migrated (logged in the standard error form; `error` holds the reason).
    static std::shared_ptr<DAApplicationStore> open(const std::filesystem::path& supportDirectory,
                                                    std::string* error = nullptr);

    // The process's open store, set once the program has opened it.
    static std::shared_ptr<DAApplicationStore> shared();
    static void setShared(std::shared_ptr<DAApplicationStore> store);

    const std::filesystem::path& file() const { return file_; }

    // A new connection for one store manager; nothing when the file cannot be opened.
    std::unique_ptr<cookies::SQLiteDatabase> connect() const;

  private:
    explicit DAApplicationStore(std::filesystem::path file) : file_(std::move(file)) {}
    static bool migrate(cookies::SQLiteDatabase& database, std::string* error);

    std::filesystem::path file_;
};

} // namespace quillmoor
