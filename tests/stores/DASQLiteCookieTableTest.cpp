/*
 * Tests DASQLiteCookieTable against small SQLite files built per test. It covers where the table
 * reads a schema version, how it finds columns and primary keys by name, and how a Selection maps
 * named columns to result indexes. It also covers how the table decides a row is already held, how
 * it picks creation times, and how insert treats columns it has no value for. The fixture's make()
 * replaces the database with one built from the given SQL, and each Table is then built over that
 * database, so make must run first. Each parameterized suite pairs a description, used as the test
 * name and by PrintTo, with its inputs and the expected result.
 */
#include "DASQLiteCookieTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace cookies;
using Table = DASQLiteCookieTable;
using Value = SQLiteDatabase::Value;
using Kind = DAChangeOutcome::Kind;

namespace {

// A database file in a temporary folder, made with the given statements.
class SQLiteCookieTableTest : public ::testing::Test {
  protected:
    // Creates the file Cookies in the temporary home and runs the SQL. A failed statement is
    // reported with SQLite's message, but the database is still returned and the test goes on.
    SQLiteDatabase& make(const std::string& sql) {
        database = SQLiteDatabase::create(home.path() / "Cookies");
        EXPECT_TRUE(database->execute(sql)) << database->lastError();
        return *database;
    }

    // Unwraps the rows of a query, assuming the query succeeded.
    std::vector<SQLiteDatabase::Row> rows(const std::string& sql) { return database->query(sql).value(); }

    qmtest::TempDir home;
    std::unique_ptr<SQLiteDatabase> database;
};

// ---- the layout it reads

struct VersionCase {
    const char* description;
    const char* sql;
    Table::VersionSource source;
    // The version expected, or 0 where none can be read.
    std::int64_t version;
};

// Lets gtest print a case by its description instead of its raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.description;
}

class SQLiteCookieTableVersionTest : public SQLiteCookieTableTest,
                                     public ::testing::WithParamInterface<VersionCase> {};

TEST_P(SQLiteCookieTableVersionTest, ReadsTheVersionWhereTheBrowserKeepsIt) {
    const VersionCase& c = GetParam();
    // Every case has a cookies table, so only the version storage and the source differ.
    const Table table(make(std::string("CREATE TABLE cookies(name TEXT);") + c.sql), "cookies", c.source);
    EXPECT_EQ(table.version(), c.version);
}

// The text '18' is read as the number 18, but '18a' gives 0 rather than its leading digits.
// NoMetaTable sets user_version to 7 yet reads 0, because the meta table is the source asked.
// UserVersion ignores meta's 24.
INSTANTIATE_TEST_SUITE_P(
    Sources, SQLiteCookieTableVersionTest,
    ::testing::Values(
        VersionCase{"MetaNumber",
                    "CREATE TABLE meta(key TEXT, value); INSERT INTO meta VALUES('version', 24)",
                    Table::VersionSource::MetaTable, 24},
        VersionCase{
            "MetaText",
            "CREATE TABLE meta(key TEXT, value); INSERT INTO meta VALUES('other', 9), ('version', '18')",
            Table::VersionSource::MetaTable, 18},
        VersionCase{"MetaTextNotANumber",
                    "CREATE TABLE meta(key TEXT, value); INSERT INTO meta VALUES('version', '18a')",
                    Table::VersionSource::MetaTable, 0},
        VersionCase{"MetaWithoutVersion", "CREATE TABLE meta(key TEXT, value)",
                    Table::VersionSource::MetaTable, 0},
        VersionCase{"NoMetaTable", "PRAGMA user_version = 7", Table::VersionSource::MetaTable, 0},
        VersionCase{"UserVersion",
                    "PRAGMA user_version = 17; CREATE TABLE meta(key TEXT, value); "
                    "INSERT INTO meta VALUES('version', 24)",
                    Table::VersionSource::UserVersion, 17}),
    [](const auto& test) { return std::string(test.param.description); });

// pick answers the first listed name the table has, or an empty string when it has none; problem
// names the first absent column in list order, so value is reported and expires_utc is not.
TEST_F(SQLiteCookieTableTest, FindsColumnsByNameAndSaysWhyATableCannotBeRead) {
    const Table table(make("CREATE TABLE cookies(host_key TEXT, name TEXT, secure INTEGER)"), "cookies",
                      Table::VersionSource::MetaTable);
    EXPECT_TRUE(table.has("secure"));
    EXPECT_FALSE(table.has("is_secure"));
    EXPECT_EQ(table.pick({"is_secure", "secure"}), "secure");
    EXPECT_EQ(table.pick({"host_key", "name"}), "host_key") << "the first name the table has wins";
    EXPECT_EQ(table.pick({"is_httponly", "httponly"}), "");
    EXPECT_EQ(table.problem({"host_key", "name"}), std::nullopt);
    EXPECT_EQ(table.problem({"host_key", "value", "expires_utc"}),
              "The cookies table has no column \"value\".");

    // For a table that does not exist, columns is empty and problem passes on SQLite's error.
    const Table missing(*database, "moz_cookies", Table::VersionSource::UserVersion);
    EXPECT_TRUE(missing.columns().empty());
    EXPECT_EQ(missing.problem({"host"}), "no such table: moz_cookies");
}

TEST_F(SQLiteCookieTableTest, KnowsWhichColumnsKeyTheRows) {
    make("CREATE TABLE cookies(creation_utc INTEGER NOT NULL UNIQUE PRIMARY KEY, name TEXT);"
         "CREATE TABLE moz_cookies(id INTEGER PRIMARY KEY, creationTime INTEGER)");
    const Table chrome(*database, "cookies", Table::VersionSource::MetaTable);
    // creation_utc is declared PRIMARY KEY and counts; name and creationTime do not, and a column
    // of another table is not found through this one.
    EXPECT_TRUE(chrome.isPrimaryKey("creation_utc"));
    EXPECT_FALSE(chrome.isPrimaryKey("name"));
    const Table firefox(*database, "moz_cookies", Table::VersionSource::UserVersion);
    EXPECT_FALSE(firefox.isPrimaryKey("creationTime"));
    EXPECT_FALSE(firefox.isPrimaryKey("creation_utc")) << "a column of another table";
}

// ---- reading rows by named column

TEST_F(SQLiteCookieTableTest, ASelectionReadsEachColumnByItsIndexWithFallbacksForMissingOnes) {
    // The first column's name contains a blank and a doubled quote, so the selection must quote
    // identifiers. The rows are inserted in reverse host order to show that ORDER BY is applied.
    make("CREATE TABLE cookies(\"odd \"\"name\" TEXT, host_key TEXT, secure INTEGER, value TEXT);"
         "INSERT INTO cookies VALUES('x', 'b.example', 1, 'second'), ('y', 'a.example', 0, 'first')");
    const Table table(*database, "cookies", Table::VersionSource::MetaTable);
    Table::Selection select(table);
    // Each call adds one result column and returns its index; size counts them all, five here.
    const int value = select.column("value");
    // The first name present, secure, is selected; the fallback 7 would stand in only if neither
    // name existed.
    const int secure = select.column({"is_secure", "secure"}, "7");
    // The table has no path column, so the SQL literal '/' is selected in its place, and
    // text(path) reads it back.
    const int path = select.column({"path"}, "'/'");
    const int odd = select.column("odd \"name");
    // expression selects any SQL expression, not just a column.
    const int host = select.expression("upper(host_key)");
    EXPECT_EQ(select.size(), 5);

    // prepare appends the given clause, so a.example comes first.
    auto statement = select.prepare("ORDER BY host_key");
    ASSERT_TRUE(statement) << database->lastError();
    ASSERT_TRUE(statement->step());
    EXPECT_EQ(statement->text(value), "first");
    EXPECT_EQ(statement->integer(secure), 0);
    EXPECT_EQ(statement->text(path), "/");
    EXPECT_EQ(statement->text(odd), "y");
    EXPECT_EQ(statement->text(host), "A.EXAMPLE");
    ASSERT_TRUE(statement->step());
    EXPECT_EQ(statement->text(value), "second");
    EXPECT_EQ(statement->integer(secure), 1);
    // After the last row, step answers false without marking the statement failed.
    EXPECT_FALSE(statement->step());
    EXPECT_FALSE(statement->failed());
}

// A column the table lacks, named with no fallback, makes prepare fail and leaves SQLite's error
// on the database.
TEST_F(SQLiteCookieTableTest, ASelectionOfAColumnTheTableLacksCannotBePrepared) {
    const Table table(make("CREATE TABLE cookies(name TEXT)"), "cookies", Table::VersionSource::MetaTable);
    Table::Selection select(table);
    select.column("value");
    EXPECT_FALSE(select.prepare());
    EXPECT_EQ(database->lastError(), "no such column: value");
}

// ---- the row already held

struct HeldCase {
    const char* description;
    // Columns that are always compared; if the table lacks one, the check fails.
    Table::Values key;
    // Columns that are compared only when the table has them.
    Table::Values keyWhereKnown;
    std::optional<Kind> outcome; // nothing: the row may be inserted
    std::string reason;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.description;
}

class SQLiteCookieTableHeldTest : public SQLiteCookieTableTest,
                                  public ::testing::WithParamInterface<HeldCase> {};

// The table holds one row. heldRow answers Unchanged when a row matches every key value, nothing
// when any value differs, and Failed with SQLite's error when a required key column is absent.
TEST_P(SQLiteCookieTableHeldTest, AnswersUnchangedOnlyForARowWithEveryKeyValue) {
    const HeldCase& c = GetParam();
    const Table table(make("CREATE TABLE cookies(host TEXT, name TEXT, path TEXT, partition_key TEXT);"
                           "INSERT INTO cookies VALUES('example.com', 'n', '/a', '')"),
                      "cookies", Table::VersionSource::UserVersion);
    const auto held = table.heldRow(c.key, c.keyWhereKnown);
    ASSERT_EQ(held.has_value(), c.outcome.has_value());
    if (held) {
        EXPECT_EQ(held->kind(), *c.outcome);
        EXPECT_EQ(held->reason(), c.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SQLiteCookieTableHeldTest,
    ::testing::Values(
        HeldCase{"SameRow", {{"host", "example.com"}, {"name", "n"}}, {{"path", "/a"}}, Kind::Unchanged, ""},
        HeldCase{"OtherName", {{"host", "example.com"}, {"name", "m"}}, {{"path", "/a"}}, std::nullopt, ""},
        HeldCase{"OtherPath", {{"host", "example.com"}, {"name", "n"}}, {{"path", "/b"}}, std::nullopt, ""},
        HeldCase{"OtherPartition",
                 {{"host", "example.com"}, {"name", "n"}},
                 {{"partition_key", "https://other.example"}},
                 std::nullopt,
                 ""},
        HeldCase{"ColumnTheTableLacksIsNotCompared",
                 {{"host", "example.com"}, {"name", "n"}},
                 {{"path", "/a"}, {"originAttributes", "^userContextId=1"}},
                 Kind::Unchanged,
                 ""},
        HeldCase{"RequiredColumnTheTableLacksFails",
                 {{"host_key", "example.com"}, {"name", "n"}},
                 {},
                 Kind::Failed,
                 "no such column: host_key"}),
    [](const auto& test) { return std::string(test.param.description); });

// ---- creation times

struct CreationCase {
    const char* description;
    const char* rows;
    std::int64_t now;
    std::int64_t expected;
};

void PrintTo(const CreationCase& c, std::ostream* os) {
    *os << c.description;
}

class SQLiteCookieTableCreationTest : public SQLiteCookieTableTest,
                                      public ::testing::WithParamInterface<CreationCase> {};

// uniqueCreationTime answers now when every stored time is older, and otherwise one past the
// newest: with now 1000, 1000 stored gives 1001 and 5000 stored gives 5001.
TEST_P(SQLiteCookieTableCreationTest, StaysUniqueAndNeverGoesBack) {
    const CreationCase& c = GetParam();
    const Table table(make(std::string("CREATE TABLE moz_cookies(creationTime INTEGER);") + c.rows),
                      "moz_cookies", Table::VersionSource::UserVersion);
    EXPECT_EQ(table.uniqueCreationTime("creationTime", c.now), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Newest, SQLiteCookieTableCreationTest,
    ::testing::Values(CreationCase{"EmptyTable", "", 1000, 1000},
                      CreationCase{"AllOlder", "INSERT INTO moz_cookies VALUES(10), (999)", 1000, 1000},
                      CreationCase{"NewestIsNow", "INSERT INTO moz_cookies VALUES(1000), (5)", 1000, 1001},
                      CreationCase{"NewestIsLater", "INSERT INTO moz_cookies VALUES(5000), (7)", 1000, 5001}),
    [](const auto& test) { return std::string(test.param.description); });

// ---- inserting

TEST_F(SQLiteCookieTableTest, InsertsTheValuesOfTheTablesColumnsOnly) {
    // note may be NULL, and priority is NOT NULL but has a default, so neither is asked about and
    // refuseAll is never consulted.
    const Table table(make("CREATE TABLE cookies(name TEXT NOT NULL, value TEXT, note TEXT, "
                           "priority INTEGER NOT NULL DEFAULT 1)"),
                      "cookies", Table::VersionSource::MetaTable);
    const auto refuseAll = [](const Table::ColumnInfo& column) {
        return Table::MissingValue::refuse("asked about " + column.name);
    };
    // is_secure is not a column of this table, so it is dropped rather than failing the insert.
    const auto outcome = table.insert(
        {{"name", std::string("n")}, {"value", std::string("v")}, {"is_secure", std::int64_t{1}}}, refuseAll);
    EXPECT_TRUE(outcome.isChanged()) << outcome.reason();
    // note is read back as NULL, held as monostate, and priority as its default of 1.
    EXPECT_EQ(rows("SELECT name, value, note, priority FROM cookies"),
              (std::vector<SQLiteDatabase::Row>{
                  {std::string("n"), std::string("v"), std::monostate(), std::int64_t{1}}}));
}

struct MissingCase {
    const char* description;
    Table::MissingValue decision;
    Kind outcome;
    std::string reason;
    std::vector<SQLiteDatabase::Row> rows; // (name, future) afterwards
};

void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.description;
}

class SQLiteCookieTableMissingTest : public SQLiteCookieTableTest,
                                     public ::testing::WithParamInterface<MissingCase> {};

TEST_P(SQLiteCookieTableMissingTest, AnUnknownRequiredColumnIsWhatThePolicySays) {
    const MissingCase& c = GetParam();
    // `future` is NOT NULL without a default; `id` may be left to SQLite.
    const Table table(make("CREATE TABLE cookies(id INTEGER NOT NULL PRIMARY KEY, name TEXT, "
                           "future NOT NULL, later TEXT NOT NULL DEFAULT '')"),
                      "cookies", Table::VersionSource::MetaTable);
    std::vector<std::string> asked;
    // The policy records every column it is asked about; id is left to SQLite, and the case's
    // decision applies to the others.
    const auto outcome = table.insert({{"name", std::string("n")}}, [&](const Table::ColumnInfo& column) {
        asked.push_back(column.name);
        return column.name == "id" ? Table::MissingValue::omit() : c.decision;
    });
    EXPECT_EQ(outcome.kind(), c.outcome);
    EXPECT_EQ(outcome.reason(), c.reason);
    EXPECT_EQ(rows("SELECT name, future FROM cookies"), c.rows);
    EXPECT_EQ(asked.front(), "id");
    EXPECT_EQ(asked.back(), "future") << "only NOT NULL columns without a default are asked about";
}

// Fill writes the given value. Refuse fails with its own reason and inserts nothing. Omit leaves
// the column out, so SQLite's NOT NULL constraint fails and its message becomes the reason.
INSTANTIATE_TEST_SUITE_P(Policies, SQLiteCookieTableMissingTest,
                         ::testing::Values(MissingCase{"Fill",
                                                       Table::MissingValue::fill(std::int64_t{0}),
                                                       Kind::Changed,
                                                       "",
                                                       {{std::string("n"), std::int64_t{0}}}},
                                           MissingCase{"Refuse",
                                                       Table::MissingValue::refuse("unknown column"),
                                                       Kind::Failed,
                                                       "unknown column",
                                                       {}},
                                           MissingCase{"Omit",
                                                       Table::MissingValue::omit(),
                                                       Kind::Failed,
                                                       "NOT NULL constraint failed: cookies.future",
                                                       {}}),
                         [](const auto& test) { return std::string(test.param.description); });

TEST_F(SQLiteCookieTableTest, AFailedInsertAnswersTheDatabasesReason) {
    // The trigger aborts every insert, so the outcome carries the RAISE message and no row
    // remains.
    const Table table(
        make("CREATE TABLE cookies(name TEXT);"
             "CREATE TRIGGER refuse BEFORE INSERT ON cookies BEGIN SELECT RAISE(ABORT, 'refused'); "
             "END"),
        "cookies", Table::VersionSource::MetaTable);
    // No policy is passed; the only column may be NULL, so no column needs one.
    const auto outcome = table.insert({{"name", std::string("n")}}, {});
    EXPECT_TRUE(outcome.isFailed());
    EXPECT_EQ(outcome.reason(), "refused");
    EXPECT_TRUE(rows("SELECT name FROM cookies").empty());
}

} // namespace
