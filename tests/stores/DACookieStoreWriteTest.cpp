#include "DACookieStoreWrite.h"
#include "Log.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace cookies;
using Change = DACookieStoreWrite::Change;
using Outcome = DACookieStoreWrite::Outcome;

namespace {

// A store with one row "kept"; every origin row must name a cookie, checked
// when the transaction commits.
constexpr const char* kSchema =
    "CREATE TABLE cookies(id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
    "CREATE TABLE origins(cookie INTEGER REFERENCES cookies(id) DEFERRABLE INITIALLY DEFERRED);"
    "INSERT INTO cookies(name) VALUES('kept')";

// Never waits for a lock, and checks foreign keys.
std::unique_ptr<SQLiteDatabase> openNow(const std::filesystem::path& path, std::string* error) {
    auto database = SQLiteDatabase::open(path, SQLiteDatabase::Mode::ReadWrite, error, 0);
    if (database) {
        database->execute("PRAGMA foreign_keys = ON");
    }
    return database;
}

struct WriteCase {
    const char* description;
    Change change;
    // Changes the prepared file; what it answers is held during the write.
    std::function<std::shared_ptr<void>(const std::filesystem::path&)> prepare;
    std::optional<std::string> refusal; // what the check answers
    std::function<Outcome(SQLiteDatabase&)> statements;
    bool statementsRun;
    std::vector<std::string> lines;
    std::vector<std::string> openFailures;
    std::vector<std::string> rows; // names in the store afterwards
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.description;
}

class CookieStoreWriteTest : public ::testing::TestWithParam<WriteCase> {
  protected:
    void SetUp() override { ASSERT_TRUE(SQLiteDatabase::create(file)->execute(kSchema)); }

    std::vector<std::string> names() const {
        std::vector<std::string> names;
        const auto rows = SQLiteDatabase::open(file, SQLiteDatabase::Mode::ReadOnly)
                              ->query("SELECT name FROM cookies ORDER BY id");
        for (const auto& row : rows.value()) {
            names.push_back(std::get<std::string>(row.front()));
        }
        return names;
    }

    qmtest::TempDir home;
    std::filesystem::path file = home.path() / "Cookies";
};

TEST_P(CookieStoreWriteTest, CommitsOrRollsBackAndLogsOneLine) {
    const WriteCase& c = GetParam();
    auto held = c.prepare ? c.prepare(file) : nullptr;
    qmtest::LogCapture log;
    // A failure is logged once the transaction is rolled back: by then
    // another writer gets the database (unless one held it all along).
    bool freeWhenLogged = true;
    Log::Capture captured;
    captured = Log::setCapture([&](const std::string& line) {
        captured(line);
        if (!held) {
            auto other = openNow(file, nullptr);
            freeWhenLogged = freeWhenLogged && other && other->begin();
        }
    });
    std::vector<std::string> openFailures;
    bool ran = false;
    DACookieStoreWrite write(
        "DATestStore", c.change, "id", [&](const std::string& reason) { openFailures.push_back(reason); },
        openNow);
    write.perform(
        file, [&](SQLiteDatabase&) { return c.refusal; },
        [&](SQLiteDatabase& database) {
            ran = true;
            return c.statements(database);
        });
    Log::setCapture(captured);
    held.reset();

    EXPECT_EQ(log.lines(), c.lines);
    EXPECT_TRUE(freeWhenLogged) << "the line was logged before rolling back";
    EXPECT_EQ(openFailures, c.openFailures);
    EXPECT_EQ(ran, c.statementsRun);
    if (!c.openFailures.empty()) {
        return;
    }
    EXPECT_EQ(names(), c.rows);
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal")) << "a transaction was left open";
    auto next = openNow(file, nullptr);
    EXPECT_TRUE(next->begin()) << "the write still holds the database";
}

std::shared_ptr<void> noDatabase(const std::filesystem::path& path) {
    std::ofstream(path, std::ios::trunc) << std::string(4096, 'x');
    return nullptr;
}

// Another writer (a running browser) in the middle of its transaction.
std::shared_ptr<void> anotherWriter(const std::filesystem::path& path) {
    std::shared_ptr<SQLiteDatabase> other = openNow(path, nullptr);
    EXPECT_TRUE(other->begin());
    return other;
}

Outcome add(SQLiteDatabase& database) {
    return database.run("INSERT INTO cookies(name) VALUES('added')") ? Outcome::done()
                                                                     : Outcome::failed(database.lastError());
}

// Adds a row, then a statement fails.
Outcome addThenFail(SQLiteDatabase& database) {
    add(database);
    if (!database.run("DELETE FROM nowhere")) {
        return Outcome::failed(database.lastError());
    }
    return Outcome::done();
}

Outcome addThenFindNothingToDo(SQLiteDatabase& database) {
    add(database);
    return Outcome::unchanged();
}

// Adds a row and an origin naming no cookie, which fails the commit.
Outcome addOrphan(SQLiteDatabase& database) {
    add(database);
    database.run("INSERT INTO origins VALUES(99)");
    return Outcome::done();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CookieStoreWriteTest,
    ::testing::Values(
        WriteCase{"Done", Change::Insert, nullptr, std::nullopt, add, true, {}, {}, {"kept", "added"}},
        WriteCase{"NoDatabase",
                  Change::Remove,
                  noDatabase,
                  std::nullopt,
                  add,
                  false,
                  {},
                  {"file is not a database"},
                  {}},
        WriteCase{"CheckRefusesRemoval",
                  Change::Remove,
                  nullptr,
                  "no such table: cookies",
                  add,
                  false,
                  {"[DATestStore] Failed to remove cookie \"id\" from database. no such table: cookies"},
                  {},
                  {"kept"}},
        WriteCase{
            "CheckRefusesInsertion",
            Change::Insert,
            nullptr,
            "The cookie has no expiry date.",
            add,
            false,
            {"[DATestStore] Failed to insert cookie \"id\" into database. The cookie has no expiry date."},
            {},
            {"kept"}},
        // The check's answer comes first: it needs no write lock.
        WriteCase{"CheckRefusesWhileLocked",
                  Change::Insert,
                  anotherWriter,
                  "refused",
                  add,
                  false,
                  {"[DATestStore] Failed to insert cookie \"id\" into database. refused"},
                  {},
                  {"kept"}},
        WriteCase{"Locked",
                  Change::Remove,
                  anotherWriter,
                  std::nullopt,
                  add,
                  false,
                  {"[DATestStore] Failed to remove cookie \"id\" from database. database is locked"},
                  {},
                  {"kept"}},
        WriteCase{"StatementFails",
                  Change::Remove,
                  nullptr,
                  std::nullopt,
                  addThenFail,
                  true,
                  {"[DATestStore] Failed to remove cookie \"id\" from database. no such table: nowhere"},
                  {},
                  {"kept"}},
        WriteCase{"NothingToDo",
                  Change::Insert,
                  nullptr,
                  std::nullopt,
                  addThenFindNothingToDo,
                  true,
                  {},
                  {},
                  {"kept"}},
        WriteCase{
            "CommitFails",
            Change::Insert,
            nullptr,
            std::nullopt,
            addOrphan,
            true,
            {"[DATestStore] Failed to insert cookie \"id\" into database. FOREIGN KEY constraint failed"},
            {},
            {"kept"}}),
    [](const auto& test) { return std::string(test.param.description); });

} // namespace
