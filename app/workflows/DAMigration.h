#pragma once

#include "DAApplicationStore.h"
#include "DAImportResult.h"
#include "Environment.h"
#include "UserInterface.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// Moves the keeplist and blacklist of the previous major version's database
// into the program's store, then removes the previous version's data folder,
// but only once the store holds every migrated entry and has saved it. A
// migration that fails leaves the old data where it was and says so.
class DAMigration {
  public:
    // The interface must outlive the migration.
    DAMigration(UserInterface& ui, cookies::Environment environment,
                std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared())
        : ui_(ui), environment_(std::move(environment)), store_(std::move(store)) {}

    // "~/Library/Application Support/Quillmoor/Quillmoor Library.library/Cookie_Database.sqlite3".
    std::filesystem::path previousDatabase() const;
    // Whether the previous version's database exists.
    bool canMigrate() const;
    // Asks, then migrates on the "migrate:" queue.
    [[nodiscard]] DAImportResult migrate();

  private:
    struct Lists {
        std::vector<std::string> keeplist;
        std::vector<std::string> blacklist;
    };
    // The domains of both tables; nothing when the database cannot be read.
    std::optional<Lists> readPreviousLists() const;
    // Stores both lists in one transaction and checks that each entry is held.
    bool store(const Lists& lists) const;
    DAImportResult run();
    void reportFailure() const;

    UserInterface& ui_;
    cookies::Environment environment_;
    std::shared_ptr<DAApplicationStore> store_;
};

} // namespace quillmoor
