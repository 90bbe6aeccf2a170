#pragma once

#include "DACoreDataWrapper.h"

#include <functional>
#include <string>
#include <vector>

namespace quillmoor {

// What the stores of named records (smart rules, saved searches) share: rows
// of a name, a read-only flag and the record's archive. Names need not be
// unique; removing and renaming act on the first row of a name, and never on
// a read-only one.
class DANamedArchiveTable : public DACoreDataWrapper {
  public:
    // Deletes every row that is not read-only; a failed save is ignored.
    void reset();

  protected:
    using Archive = cookies::PropertyList::Data;
    // `table` and `archiveColumn` are fixed names of the store's schema.
    DANamedArchiveTable(std::shared_ptr<DAApplicationStore> store, std::string table,
                        std::string archiveColumn)
        : DACoreDataWrapper(std::move(store)), table_(std::move(table)),
          archiveColumn_(std::move(archiveColumn)) {}
    DANamedArchiveTable(const DAStoreTransaction& transaction, std::string table, std::string archiveColumn)
        : DACoreDataWrapper(transaction), table_(std::move(table)), archiveColumn_(std::move(archiveColumn)) {
    }

    bool addArchive(const std::string& name, const Archive& archive);
    bool removeNamed(const std::string& name);
    // Renames the first row of the name; `rename` rewrites the archive for the new name.
    bool renameNamed(const std::string& oldName, const std::string& newName,
                     const std::function<Archive(const Archive&, const std::string&)>& rename);
    // Every row's archive, ordered by name.
    std::vector<Archive> archivesOrderedByName();
    // The archives of the rows of a name, oldest first.
    std::vector<Archive> archivesNamed(const std::string& name);

  private:
    std::string table_;
    std::string archiveColumn_;
};

} // namespace quillmoor
