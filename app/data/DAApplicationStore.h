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
    static constexpr std::int64_t kSchemaVersion = 3;
    static constexpr const char* kFileName = "Quillmoor.sqlite";

    // A copy of the store taken when it was last opened sound, for going
    // back to when the store is damaged.
    static constexpr const char* kLastGoodFileName = "Quillmoor.last-good.sqlite";

    // Why the store could not be opened. A damaged store (unreadable, failing
    // SQLite's check, missing or empty where the folder shows earlier use,
    // or holding none of the user's data where its last good copy held some)
    // is never replaced by an empty one: every list would read as empty
    // and cleaning would remove what the lists protect. The user decides
    // (DAProgramStoreRecovery).
    struct OpenProblem {
        std::string reason;
        bool damaged = false;
    };
    // Opens the store in the folder; nothing when it cannot be opened or
    // migrated (logged in the standard error form; `problem` says why). A
    // store that opens sound is copied to the last good copy. With
    // `startAfresh` a missing or empty store is taken even where the folder
    // was used.
    static std::shared_ptr<DAApplicationStore> open(const std::filesystem::path& supportDirectory,
                                                    OpenProblem* problem, bool startAfresh = false);
    static std::shared_ptr<DAApplicationStore> open(const std::filesystem::path& supportDirectory,
                                                    std::string* error = nullptr);
    // Whether the folder shows that a store was used there before: the last
    // good copy, the undo record or the store backups.
    static bool wasUsedBefore(const std::filesystem::path& supportDirectory);

    // The process's open store, set once the program has opened it.
    static std::shared_ptr<DAApplicationStore> shared();
    static void setShared(std::shared_ptr<DAApplicationStore> store);

    const std::filesystem::path& file() const { return file_; }

    // A new connection for one store manager; nothing when the file cannot be opened.
    std::unique_ptr<cookies::SQLiteDatabase> connect() const;

  private:
    explicit DAApplicationStore(std::filesystem::path file) : file_(std::move(file)) {}
    static bool migrate(cookies::SQLiteDatabase& database, std::string* error);
    // Why the open store is damaged, if it is.
    // `emptyMayBe`: the user chose to start afresh; an empty store is sound.
    static std::optional<std::string> damage(cookies::SQLiteDatabase& database,
                                             const std::filesystem::path& folder, bool emptyMayBe);
    static void keepLastGoodCopy(cookies::SQLiteDatabase& database, const std::filesystem::path& folder);

    std::filesystem::path file_;
};

} // namespace quillmoor
