#pragma once

#include "DAChangeOutcome.h"
#include "SQLiteDatabase.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cookies {

// A browser's cookie table in an open SQLite database, with the layout it
// had when this object read it: its columns and the database's version
// number. It does the work every browser's table needs done the same way —
// finding columns by name, reading rows by named column, checking whether a
// row is held already, keeping creation times unique and inserting a row
// from its values by column name — while what differs (column names, units,
// what an unknown required column gets) stays with each store.
//
// The database must outlive the object.
class DASQLiteCookieTable {
  public:
    using Value = SQLiteDatabase::Value;
    using ColumnInfo = SQLiteDatabase::ColumnInfo;
    // Column names with the values a statement compares or writes.
    using Values = std::vector<std::pair<std::string, Value>>;

    // Where the database keeps its version number.
    enum class VersionSource {
        MetaTable,   // the "version" entry of the `meta` table (Chromium)
        UserVersion, // PRAGMA user_version (Firefox)
    };

    // Reads the table's columns and the version; a table that does not exist
    // has no columns, a database without a version number is version 0.
    DASQLiteCookieTable(SQLiteDatabase& database, std::string name, VersionSource versionSource);

    const std::string& name() const { return name_; }
    std::int64_t version() const { return version_; }
    const std::vector<ColumnInfo>& columns() const { return columns_; }
    SQLiteDatabase& database() const { return *database_; }

    bool has(std::string_view column) const;
    // The first of the columns the table has; empty when it has none of them.
    std::string pick(std::initializer_list<const char*> columns) const;
    // Why the table cannot be read, if it cannot: it does not exist, or it
    // lacks one of the required columns.
    std::optional<std::string> problem(std::initializer_list<const char*> required) const;
    // Whether the column is (part of) the table's primary key.
    bool isPrimaryKey(const std::string& column) const;

    // A SELECT over the table. Each column is named once, when it is added,
    // which answers its index in the rows the statement steps through.
    class Selection {
      public:
        explicit Selection(const DASQLiteCookieTable& table) : table_(table) {}
        // A column the table must have: without it the statement cannot
        // be prepared.
        int column(const std::string& column);
        // The first of the columns the table has, else the SQL expression
        // that stands for it in older layouts.
        int column(std::initializer_list<const char*> columns, std::string_view fallback);
        // A column the table may lack: -1 when it does.
        int columnIfPresent(const std::string& column);
        // Any SQL expression over the table's columns.
        int expression(std::string sql);
        int size() const { return static_cast<int>(expressions_.size()); }
        // Prepares "SELECT … FROM <table> <rest>"; nothing when it cannot be
        // prepared (the database's last error says why).
        std::optional<SQLiteDatabase::Statement> prepare(std::string_view rest = {}) const;

      private:
        const DASQLiteCookieTable& table_;
        std::vector<std::string> expressions_;
    };

    // Before an insertion: unchanged when a row with all of `key`'s values
    // (and those of `keyWhereKnown` whose columns the table has) is there
    // already, failed when that cannot be found out, nothing when the row
    // may be inserted.
    // `anyOfWhereKnown` names columns whose value may be any of those given
    // (a flag of the key that the store sets its own way), compared where the
    // table has the column so that the look-up still uses the key's index.
    using Choices = std::vector<std::pair<std::string, std::vector<Value>>>;
    std::optional<DAChangeOutcome> heldRow(const Values& key, const Values& keyWhereKnown = {},
                                           const Choices& anyOfWhereKnown = {}) const;

    // A creation time that no row has yet: `now`, or one past the newest in
    // the column when that is at or after `now` (rows are ordered, some
    // layouts keyed, by creation time).
    std::int64_t uniqueCreationTime(const std::string& column, std::int64_t now) const;
    // The greatest integer in the column; nothing when the table has no rows
    // (or it cannot be read).
    std::optional<std::int64_t> greatest(const std::string& column) const;

    // What an insertion writes in a NOT NULL column without a default that
    // the row has no value for.
    struct MissingValue {
        enum class Kind { Fill, Omit, Refuse };
        Kind kind = Kind::Refuse;
        Value value;        // Fill: the column's value
        std::string reason; // Refuse: why the row cannot be written

        static MissingValue fill(Value value) { return {Kind::Fill, std::move(value), {}}; }
        static MissingValue omit() { return {Kind::Omit, {}, {}}; }
        static MissingValue refuse(std::string reason) { return {Kind::Refuse, {}, std::move(reason)}; }
    };
    using MissingValuePolicy = std::function<MissingValue(const ColumnInfo& column)>;

    // Inserts one row, walking the table's columns: a column with a value in
    // `row` gets it, any other is left to its default or NULL — except a
    // NOT NULL column without a default, which `missing` decides about.
    // Values for columns the table lacks are ignored.
    DAChangeOutcome insert(const std::map<std::string, Value>& row, const MissingValuePolicy& missing) const;

  private:
    static std::int64_t metaVersion(SQLiteDatabase& database);
    // The column's name as it goes into a statement.
    std::string columnName(const std::string& column) const;

    SQLiteDatabase* database_;
    std::string name_;
    std::vector<ColumnInfo> columns_;
    std::int64_t version_ = 0;
};

} // namespace cookies
