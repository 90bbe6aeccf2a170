/*
 * Serves the stores of named records over a table and an archive column fixed at construction,
 * spliced into each SQL statement. Writes go through saveChanges and reads through fetch. Remove
 * and rename first look up the lowest-id row of the name, refuse when there is none or it is
 * read-only, then act by that row's id so later rows of the same name are untouched.
 */
#include "DANamedArchiveTable.h"

#include <fmt/format.h>

namespace quillmoor {

using cookies::SQLiteDatabase;

bool DANamedArchiveTable::addArchive(const std::string& name, const Archive& archive) {
    return saveChanges([&](SQLiteDatabase& database) {
        // New rows are always writable (kReadOnly 0), and a name already present is accepted as a
        // second row.
        return database
            .run(fmt::format("INSERT INTO {} (kName, kReadOnly, {}) VALUES (?1, 0, ?2)", table_,
                             archiveColumn_),
                 {name, archive})
            .has_value();
    });
}

bool DANamedArchiveTable::removeNamed(const std::string& name) {
    const auto rows = fetch(
        fmt::format("SELECT id, kReadOnly FROM {} WHERE kName = ?1 ORDER BY id LIMIT 1", table_), {name});
    // kReadOnly is read as a 64-bit integer, and any nonzero value counts as read-only.
    if (rows.empty() || std::get<std::int64_t>(rows.front()[1]) != 0) {
        return false;
    }
    return saveChanges([&](SQLiteDatabase& database) {
        // Deletes by the id found rather than by name, so with two rows named "A" only the older
        // one goes.
        return database.run(fmt::format("DELETE FROM {} WHERE id = ?1", table_), {rows.front()[0]})
            .has_value();
    });
}

bool DANamedArchiveTable::renameNamed(
    const std::string& oldName, const std::string& newName,
    const std::function<Archive(const Archive&, const std::string&)>& rename) {
    const auto rows =
        fetch(fmt::format("SELECT id, kReadOnly, {} FROM {} WHERE kName = ?1 ORDER BY id LIMIT 1",
                          archiveColumn_, table_),
              {oldName});
    if (rows.empty() || std::get<std::int64_t>(rows.front()[1]) != 0) {
        return false;
    }
    const auto* stored = std::get_if<Archive>(&rows.front()[2]);
    // A stored value that is not archive bytes reaches `rename` as empty bytes; the new name and
    // the rewritten archive are saved together in one update.
    const Archive renamed = rename(stored != nullptr ? *stored : Archive{}, newName);
    return saveChanges([&](SQLiteDatabase& database) {
        return database
            .run(fmt::format("UPDATE {} SET kName = ?1, {} = ?2 WHERE id = ?3", table_, archiveColumn_),
                 {newName, renamed, rows.front()[0]})
            .has_value();
    });
}

std::vector<DANamedArchiveTable::Archive> DANamedArchiveTable::archivesOrderedByName() {
    std::vector<Archive> archives;
    // Ties in name are broken by id, so rows of the same name come oldest first. A value that is
    // not bytes shows as an empty archive, keeping one entry per row.
    for (auto& row : fetch(fmt::format("SELECT {} FROM {} ORDER BY kName, id", archiveColumn_, table_))) {
        auto* archive = std::get_if<Archive>(&row[0]);
        archives.push_back(archive != nullptr ? std::move(*archive) : Archive{});
    }
    return archives;
}

std::vector<DANamedArchiveTable::Archive> DANamedArchiveTable::archivesNamed(const std::string& name) {
    std::vector<Archive> archives;
    for (auto& row : fetch(
             fmt::format("SELECT {} FROM {} WHERE kName = ?1 ORDER BY id", archiveColumn_, table_), {name})) {
        // As in the ordered read, every row yields an entry, with an empty archive for a value
        // that is not bytes.
        auto* archive = std::get_if<Archive>(&row[0]);
        archives.push_back(archive != nullptr ? std::move(*archive) : Archive{});
    }
    return archives;
}

void DANamedArchiveTable::reset() {
    // Read-only rows survive, and the result of the save is dropped.
    saveChanges([&](SQLiteDatabase& database) {
        return database.run(fmt::format("DELETE FROM {} WHERE kReadOnly = 0", table_)).has_value();
    });
}

} // namespace quillmoor
