#include "SQLiteDatabase.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using cookies::SQLiteDatabase;

namespace {

TEST(SQLiteDatabase, RefusesFilesThatAreNoDatabase) {
    qmtest::TempDir dir;
    const auto garbage = dir.write("Cookies", "this is not a database, only some text that is long enough");
    std::string error;
    EXPECT_EQ(SQLiteDatabase::open(garbage, SQLiteDatabase::Mode::ReadOnly, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(SQLiteDatabase::open(dir.path() / "missing", SQLiteDatabase::Mode::ReadWrite, &error), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(SQLiteDatabase, EmptyBytesAndTextAreValuesNotNULL) {
    qmtest::TempDir dir;
    auto db = SQLiteDatabase::create(dir.path() / "test.db");
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db->execute("CREATE TABLE t (value BLOB NOT NULL, text TEXT NOT NULL)"));
    EXPECT_EQ(db->run("INSERT INTO t VALUES (?1, ?2)", {std::vector<std::uint8_t>{}, std::string()}), 1);
    const auto rows = db->query("SELECT typeof(value), length(value), typeof(text) FROM t");
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(std::get<std::string>((*rows)[0][0]), "blob");
    EXPECT_EQ(std::get<std::int64_t>((*rows)[0][1]), 0);
    EXPECT_EQ(std::get<std::string>((*rows)[0][2]), "text");
}

TEST(SQLiteDatabase, AQuotedIdentifierNamesExactlyThatColumn) {
    qmtest::TempDir dir;
    auto db = SQLiteDatabase::create(dir.path() / "test.db");
    ASSERT_NE(db, nullptr);
    // A column name from a foreign file that tries to end the identifier.
    const std::string name = "x\", 1); DROP TABLE t; --";
    ASSERT_TRUE(db->execute("CREATE TABLE t (" + SQLiteDatabase::quotedIdentifier(name) + " TEXT)"));
    EXPECT_EQ(db->run("INSERT INTO t (" + SQLiteDatabase::quotedIdentifier(name) + ") VALUES ('v')", {}), 1);
    const auto rows = db->query("SELECT name FROM pragma_table_info('t')");
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(std::get<std::string>((*rows)[0][0]), name);
}

TEST(SQLiteDatabase, BindsValuesAndRollsBackFailedTransactions) {
    qmtest::TempDir dir;
    auto db = SQLiteDatabase::create(dir.path() / "test.db");
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(
        db->execute("CREATE TABLE t (name TEXT NOT NULL, value BLOB, n INTEGER DEFAULT 7, UNIQUE(name))"));
    // A hostile text stays a value.
    const std::string name = "x'); DROP TABLE t; --";
    EXPECT_EQ(
        db->run("INSERT INTO t (name, value) VALUES (?1, ?2)", {name, std::vector<std::uint8_t>{0, 1, 2}}),
        1);
    ASSERT_TRUE(db->begin());
    EXPECT_EQ(db->run("INSERT INTO t (name) VALUES (?1)", {std::string("second")}), 1);
    EXPECT_FALSE(db->run("INSERT INTO t (name) VALUES (?1)", {name}).has_value()) << "unique name";
    db->rollback();
    const auto rows = db->query("SELECT name, value, n FROM t");
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(std::get<std::string>((*rows)[0][0]), name);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>((*rows)[0][1]), (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_EQ(std::get<std::int64_t>((*rows)[0][2]), 7);

    const auto columns = db->columnInfoOfTable("t");
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_TRUE(columns[0].notNull);
    EXPECT_EQ(columns[2].defaultValue, "7");
    EXPECT_TRUE(db->columnsOfTable("missing").empty());
    EXPECT_EQ(db->integrityCheck(), "ok");
}

} // namespace

// run, query and execute keep their statements: each use still binds its own
// values, sees the table as it is now, lets go of the database when done and
// reports its own failure.
TEST(SQLiteDatabase, KeptStatementsBehaveAsFreshOnes) {
    qmtest::TempDir dir;
    const auto file = dir.path() / "test.db";
    auto db = SQLiteDatabase::create(file);
    ASSERT_NE(db, nullptr);
    // Several statements in one text run one after the other.
    ASSERT_TRUE(db->execute("CREATE TABLE t (name TEXT, n INTEGER); INSERT INTO t VALUES ('seed', 0)"));
    const std::string insert = "INSERT INTO t (name, n) VALUES (?1, ?2)";
    const std::string select = "SELECT * FROM t WHERE n >= ?1 ORDER BY n";
    for (std::int64_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(db->run(insert, {"row" + std::to_string(n), n}), 1);
    }
    const struct {
        std::int64_t from;
        std::vector<std::string> names;
    } cases[] = {{2, {"row2", "row3"}}, {0, {"seed", "row1", "row2", "row3"}}, {9, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const auto rows = db->query(select, {c.from});
        ASSERT_TRUE(rows.has_value());
        std::vector<std::string> names;
        for (const auto& row : *rows) {
            names.push_back(std::get<std::string>(row[0]));
        }
        EXPECT_EQ(names, c.names);
    }
    // A kept query sees a column added since it was prepared.
    ASSERT_TRUE(db->execute("ALTER TABLE t ADD COLUMN extra TEXT DEFAULT 'x'"));
    const auto widened = db->query(select, {std::int64_t{3}});
    ASSERT_TRUE(widened.has_value());
    ASSERT_EQ(widened->size(), 1u);
    EXPECT_EQ(widened->front().size(), 3u);
    // Done, a kept statement holds no lock: another connection writes at once.
    auto other = SQLiteDatabase::open(file, SQLiteDatabase::Mode::ReadWrite, nullptr, 0);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->begin());
    EXPECT_EQ(other->run(insert, {std::string("other"), std::int64_t{4}}), 1);
    EXPECT_TRUE(other->commit()) << other->lastError();
    // A failure is the statement's own, and the next use goes on.
    EXPECT_FALSE(db->execute("INSERT INTO missing VALUES (1)"));
    EXPECT_NE(db->lastError().find("missing"), std::string::npos) << db->lastError();
    EXPECT_FALSE(db->run(insert, {std::string("too"), std::int64_t{5}, std::string("many")}).has_value());
    EXPECT_EQ(db->run(insert, {std::string("row5"), std::int64_t{5}}), 1);
    EXPECT_EQ(db->query("SELECT count(*) FROM t")->front().front(), SQLiteDatabase::Value{std::int64_t{6}});
}
