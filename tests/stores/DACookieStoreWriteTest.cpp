/*
 * Exercises DACookieStoreWrite against a real SQLite file in a fresh temp directory. Each test
 * builds the schema, may first ruin the file or hold a write transaction from another connection,
 * then calls perform with checks, per-cookie statements and a batch callback. It then compares the
 * outcomes, captured log lines, open failures, surviving rows and whether the database is free
 * again. The parameterized cases write one cookie each; the batch fixture covers several cookies
 * split into kBatchSize transactions, busy stores remembered within a BusyScope, and a store that
 * fails whole. openNow is the opener passed to every write.
 */
#include "DACookieStoreWrite.h"
#include "Log.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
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
std::unique_ptr<SQLiteDatabase> openNow(const std::filesystem::path& path, std::string* error,
                                        int* errorCode = nullptr) {
    auto database = SQLiteDatabase::open(path, SQLiteDatabase::Mode::ReadWrite, error, 0, errorCode);
    if (database) {
        // SQLite turns foreign keys on per connection, so every new connection needs this; without
        // it the orphan origin in CommitFails would commit.
        database->execute("PRAGMA foreign_keys = ON");
    }
    return database;
}

// Only the name differs between test cookies; rows and log lines identify a cookie by that name.
DAHTTPCookie cookieNamed(const std::string& name) {
    return *DAHTTPCookie::createCookieWithURL("example.com", name, 1900000000, "v", 3, false);
}

// One row of the parameterized table; the Values list further down fills the fields positionally
// in this order.
struct WriteCase {
    const char* description;
    // Chooses the wording of the failure line: "insert cookie ... into" or "remove cookie ...
    // from".
    Change change;
    // Changes the prepared file; what it answers is held during the write.
    std::function<std::shared_ptr<void>(const std::filesystem::path&)> prepare;
    std::optional<std::string> refusal; // what the check answers
    // Run once per cookie that passes the check; its Outcome decides commit or rollback.
    std::function<Outcome(SQLiteDatabase&)> statements;
    // Whether the statements are expected to have been called at all.
    bool statementsRun;
    // Expected log lines exactly; "{file}" stands for the store's path and is substituted in the
    // test.
    std::vector<std::string> lines;
    // Reasons expected at the open-failure callback; when non-empty the store checks are skipped.
    std::vector<std::string> openFailures;
    std::vector<std::string> rows; // names in the store afterwards
    Outcome::Kind outcome;         // what the write answers for the cookie
};

// GoogleTest prints parameters in failure messages through PrintTo; printing only the description
// keeps the std::function members out of that output.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.description;
}

class CookieStoreWriteTest : public ::testing::TestWithParam<WriteCase> {
  protected:
    // Runs before every test, so each starts from a new file holding just "kept".
    void SetUp() override { ASSERT_TRUE(SQLiteDatabase::create(file)->execute(kSchema)); }

    // A separate read-only connection sees only committed rows; ordering by id lists them in
    // insertion order.
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        const auto rows = SQLiteDatabase::open(file, SQLiteDatabase::Mode::ReadOnly)
                              ->query("SELECT name FROM cookies ORDER BY id");
        // value() assumes the query succeeded, which holds because SetUp created the table.
        for (const auto& row : rows.value()) {
            names.push_back(std::get<std::string>(row.front()));
        }
        return names;
    }

    // A fresh temp directory per test, since GoogleTest builds a new fixture for each.
    qmtest::TempDir home;
    std::filesystem::path file = home.path() / "Cookies";
};

TEST_P(CookieStoreWriteTest, CommitsOrRollsBackAndLogsOneLine) {
    const WriteCase& c = GetParam();
    // Whatever prepare returns stays alive until after perform, so another writer's transaction
    // spans the whole write.
    auto held = c.prepare ? c.prepare(file) : nullptr;
    qmtest::LogCapture log;
    // A failure is logged once the transaction is rolled back: by then
    // another writer gets the database (unless one held it all along).
    bool freeWhenLogged = true;
    Log::Capture captured;
    // Chains onto the previous capture, whose return is saved in captured, so LogCapture still
    // records each line; then tries to begin from a second connection. If the write still held its
    // lock at logging time, begin fails and freeWhenLogged turns false.
    captured = Log::setCapture([&](const std::string& line) {
        captured(line);
        // With another writer holding the lock throughout, begin would fail for a reason other
        // than the write, so the probe is skipped.
        if (!held) {
            auto other = openNow(file, nullptr);
            freeWhenLogged = freeWhenLogged && other && other->begin();
        }
    });
    std::vector<std::string> openFailures;
    bool ran = false;
    DACookieStoreWrite write(
        "DATestStore", c.change, [&](const std::string& reason) { openFailures.push_back(reason); }, openNow);
    // Passes a database-level check answering c.refusal, no per-cookie check, and statements that
    // note they ran; one cookie in, so one outcome out.
    const auto outcomes = write.perform(
        file, {cookieNamed("id")}, [&](SQLiteDatabase&) { return c.refusal; }, {},
        [&](SQLiteDatabase& database, const DAHTTPCookie&) {
            ran = true;
            return c.statements(database);
        });
    // Restores the previous capture and releases any held transaction before asserting; names()
    // and the final begin need the lock free.
    Log::setCapture(captured);
    held.reset();

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.front().kind(), c.outcome);
    std::vector<std::string> lines = c.lines;
    for (auto& line : lines) {
        // Replaces only the first "{file}"; 6 is its length.
        if (const auto at = line.find("{file}"); at != std::string::npos) {
            line.replace(at, 6, file.string());
        }
    }
    EXPECT_EQ(log.lines(), lines);
    EXPECT_TRUE(freeWhenLogged) << "the line was logged before rolling back";
    EXPECT_EQ(openFailures, c.openFailures);
    EXPECT_EQ(ran, c.statementsRun);
    // The file is not a database then, so querying its rows would fail.
    if (!c.openFailures.empty()) {
        return;
    }
    EXPECT_EQ(names(), c.rows);
    // In SQLite's default journal mode the "-journal" file exists only while a write transaction
    // is open.
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal")) << "a transaction was left open";
    auto next = openNow(file, nullptr);
    EXPECT_TRUE(next->begin()) << "the write still holds the database";
}

// 4096 'x' bytes is not a valid SQLite header, so opening fails with "file is not a database";
// nothing is held.
std::shared_ptr<void> noDatabase(const std::filesystem::path& path) {
    std::ofstream(path, std::ios::trunc) << std::string(4096, 'x');
    return nullptr;
}

// Another writer (a running browser) in the middle of its transaction.
std::shared_ptr<void> anotherWriter(const std::filesystem::path& path) {
    // Converting to shared_ptr<void> keeps the deleter, so the connection and its open transaction
    // live until the caller drops the pointer.
    std::shared_ptr<SQLiteDatabase> other = openNow(path, nullptr);
    EXPECT_TRUE(other->begin());
    return other;
}

// On failure the database's own error text becomes the reason logged.
Outcome add(SQLiteDatabase& database) {
    return database.run("INSERT INTO cookies(name) VALUES('added')") ? Outcome::changed()
                                                                     : Outcome::failed(database.lastError());
}

// Adds a row, then a statement fails.
Outcome addThenFail(SQLiteDatabase& database) {
    EXPECT_TRUE(add(database).isChanged());
    // The table "nowhere" does not exist, so this fails after the insert; expected rows show the
    // insert rolled back.
    if (!database.run("DELETE FROM nowhere")) {
        return Outcome::failed(database.lastError());
    }
    return Outcome::changed();
}

// The row is inserted yet the answer is unchanged; expected rows show unchanged is rolled back
// too.
Outcome addThenFindNothingToDo(SQLiteDatabase& database) {
    EXPECT_TRUE(add(database).isChanged());
    return Outcome::unchanged();
}

// Adds a row and an origin naming no cookie, which fails the commit.
Outcome addOrphan(SQLiteDatabase& database) {
    EXPECT_TRUE(add(database).isChanged());
    // The result is ignored: the deferred foreign key lets the insert succeed and fails only at
    // commit.
    database.run("INSERT INTO origins VALUES(99)");
    return Outcome::changed();
}

// For CheckRefusesWhileLocked the refusal is logged rather than the lock, and statements never
// run; for Locked the line names the file instead of the cookie and counts the cookies left
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, CookieStoreWriteTest,
    ::testing::Values(
        WriteCase{"Done",
                  Change::Insert,
                  nullptr,
                  std::nullopt,
                  add,
                  true,
                  {},
                  {},
                  {"kept", "added"},
                  Outcome::Kind::Changed},
        WriteCase{"NoDatabase",
                  Change::Remove,
                  noDatabase,
                  std::nullopt,
                  add,
                  false,
                  {},
                  {"file is not a database"},
                  {},
                  Outcome::Kind::Failed},
        WriteCase{"CheckRefusesRemoval",
                  Change::Remove,
                  nullptr,
                  "no such table: cookies",
                  add,
                  false,
                  {"[DATestStore] Failed to remove cookie \"id\" from database. no such table: cookies"},
                  {},
                  {"kept"},
                  Outcome::Kind::Failed},
        WriteCase{
            "CheckRefusesInsertion",
            Change::Insert,
            nullptr,
            "The cookie has no expiry date.",
            add,
            false,
            {"[DATestStore] Failed to insert cookie \"id\" into database. The cookie has no expiry date."},
            {},
            {"kept"},
            Outcome::Kind::Failed},
        // The check's answer comes first: it needs no write lock.
        WriteCase{"CheckRefusesWhileLocked",
                  Change::Insert,
                  anotherWriter,
                  "refused",
                  add,
                  false,
                  {"[DATestStore] Failed to insert cookie \"id\" into database. refused"},
                  {},
                  {"kept"},
                  Outcome::Kind::Failed},
        WriteCase{"Locked",
                  Change::Remove,
                  anotherWriter,
                  std::nullopt,
                  add,
                  false,
                  // The store, not the cookie, failed: one line names the file.
                  {"[DATestStore] The cookie database \"{file}\" could not be changed: database is locked "
                   "(cookies left as they were: 1)"},
                  {},
                  {"kept"},
                  Outcome::Kind::Failed},
        WriteCase{"StatementFails",
                  Change::Remove,
                  nullptr,
                  std::nullopt,
                  addThenFail,
                  true,
                  {"[DATestStore] Failed to remove cookie \"id\" from database. no such table: nowhere"},
                  {},
                  {"kept"},
                  Outcome::Kind::Failed},
        WriteCase{"NothingToDo",
                  Change::Insert,
                  nullptr,
                  std::nullopt,
                  addThenFindNothingToDo,
                  true,
                  {},
                  {},
                  {"kept"},
                  Outcome::Kind::Unchanged},
        WriteCase{
            "CommitFails",
            Change::Insert,
            nullptr,
            std::nullopt,
            addOrphan,
            true,
            {"[DATestStore] Failed to insert cookie \"id\" into database. FOREIGN KEY constraint failed"},
            {},
            {"kept"},
            Outcome::Kind::Failed}),
    [](const auto& test) { return std::string(test.param.description); });

// Batches: each cookie's statements insert a row named after it; "bad"
// fails its statements, "odd" is refused by the cookie check.
class CookieStoreBatchTest : public CookieStoreWriteTest {
  protected:
    // Builds cookies from names, with no database check, a per-cookie check, row-inserting
    // statements and a batch callback that counts transactions.
    std::vector<Outcome> insert(const std::vector<std::string>& names) {
        std::vector<DAHTTPCookie> cookies;
        for (const auto& name : names) {
            cookies.push_back(cookieNamed(name));
        }
        DACookieStoreWrite write("DATestStore", Change::Insert, {}, openNow);
        return write.perform(
            file, cookies, {},
            [](const DAHTTPCookie& cookie) -> std::optional<std::string> {
                return cookie.name() == "odd" ? std::optional<std::string>("refused") : std::nullopt;
            },
            [](SQLiteDatabase& database, const DAHTTPCookie& cookie) {
                if (!database.run("INSERT INTO cookies(name) VALUES(?1)", {cookie.name()})) {
                    return Outcome::failed(database.lastError());
                }
                // "bad" inserts its row and only then reports failure, so its batch must roll back
                // a row that really was written.
                return cookie.name() == "bad" ? Outcome::failed("disk I/O error") : Outcome::changed();
            },
            [this] { ++batchesBegun; });
    }
    // Incremented once per batch callback, that is once per transaction begun.
    int batchesBegun = 0;
    static std::vector<Outcome::Kind> kinds(const std::vector<Outcome>& outcomes) {
        std::vector<Outcome::Kind> result;
        for (const auto& outcome : outcomes) {
            result.push_back(outcome.kind());
        }
        return result;
    }
};

// Every cookie in the batch fails: "bad" keeps its own reason, the others' reasons name "bad", no
// row remains, and one line is logged per cookie.
TEST_F(CookieStoreBatchTest, ARowFailureRollsItsWholeBatchBackAndSaysWhichCookiesStayed) {
    qmtest::LogCapture log;
    const auto outcomes = insert({"a", "bad", "c"});
    using K = Outcome::Kind;
    EXPECT_EQ(kinds(outcomes), (std::vector<K>{K::Failed, K::Failed, K::Failed}));
    EXPECT_EQ(outcomes[1].reason(), "disk I/O error");
    EXPECT_NE(outcomes[0].reason().find("cookie \"bad\""), std::string::npos) << outcomes[0].reason();
    EXPECT_EQ(names(), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(log.lines().size(), 3u) << "one line per cookie that stayed";
}

// The refused cookie fails alone; its batch still commits "a" and "c".
TEST_F(CookieStoreBatchTest, ARefusedCookieIsLeftOutWhileTheOthersAreWritten) {
    const auto outcomes = insert({"a", "odd", "c"});
    using K = Outcome::Kind;
    EXPECT_EQ(kinds(outcomes), (std::vector<K>{K::Changed, K::Failed, K::Changed}));
    EXPECT_EQ(names(), (std::vector<std::string>{"kept", "a", "c"}));
}

// Within a scope (one command), a store another writer holds is tried once:
// later writes to it fail at once without opening it, say nothing more and
// answer the same reason naming the file, while another store is written.
// Nested scopes keep what was found until the outermost ends; without a
// scope each write tries again.
TEST_F(CookieStoreBatchTest, AStoreFoundBusyIsTriedOnceInAScope) {
    // Holds a write transaction on the first store for most of the test.
    auto holder = anotherWriter(file);
    const auto otherFile = home.path() / "Other Cookies";
    ASSERT_TRUE(SQLiteDatabase::create(otherFile)->execute(kSchema));
    // Counts opener calls per path to show when a store was actually tried.
    std::map<std::filesystem::path, int> opened;
    DACookieStoreWrite write("DATestStore", Change::Insert, {},
                             [&](const std::filesystem::path& path, std::string* error, int* errorCode) {
                                 ++opened[path];
                                 return openNow(path, error, errorCode);
                             });
    const auto insertInto = [&](const std::filesystem::path& path) {
        const auto outcomes = write.perform(
            path, {cookieNamed("a")}, {}, {}, [](SQLiteDatabase& database, const DAHTTPCookie& cookie) {
                return database.run("INSERT INTO cookies(name) VALUES(?1)", {cookie.name()})
                           ? Outcome::changed()
                           : Outcome::failed(database.lastError());
            });
        EXPECT_EQ(outcomes.size(), 1u);
        // Avoids front() on an empty result; the size check above already reports that case.
        return outcomes.empty() ? Outcome::unchanged() : outcomes.front();
    };
    qmtest::LogCapture log;
    {
        // The outermost scope; busy stores found within are remembered until it ends.
        const DACookieStoreWrite::BusyScope command;
        std::optional<Outcome> first;
        {
            // A nested scope; its end does not clear what was found, as the second write shows.
            const DACookieStoreWrite::BusyScope run;
            first = insertInto(file);
        }
        const auto second = insertInto(file);
        EXPECT_TRUE(first->isFailed());
        EXPECT_NE(first->reason().find(file.string()), std::string::npos) << first->reason();
        EXPECT_TRUE(second.isFailed());
        EXPECT_EQ(second.reason(), first->reason());
        // One open: the second write answered from memory without opening.
        EXPECT_EQ(opened[file], 1) << "the busy store was tried again in the scope";
        EXPECT_EQ(log.lines().size(), 1u) << "the busy store is said once";
        // A busy store does not stop writes to another store in the same scope.
        EXPECT_TRUE(insertInto(otherFile).isChanged());
    }
    // Ending the outermost scope forgets the busy store.
    EXPECT_FALSE(DACookieStoreWrite::busyReason(file));
    EXPECT_TRUE(insertInto(file).isFailed());
    EXPECT_TRUE(insertInto(file).isFailed());
    // One open inside the scope plus one for each of the two writes outside it.
    EXPECT_EQ(opened[file], 3) << "a write outside a scope did not try the store";
    holder.reset();
    // Once the holder is released the store accepts the write again.
    EXPECT_TRUE(insertInto(file).isChanged());
    EXPECT_EQ(names(), (std::vector<std::string>{"kept", "a"}));
}

// A store that cannot take more (here full, as a full disk makes it) fails
// whole at the batch where it fails: one line for the store, no attempt at
// the later batches, the earlier batches' changes kept and answered.
TEST_F(CookieStoreBatchTest, AStoreThatFailsItselfIsGivenUpWholeWithOneLine) {
    // Three full batches of cookies.
    const std::size_t batch = DACookieStoreWrite::kBatchSize;
    std::vector<DAHTTPCookie> cookies;
    for (std::size_t i = 0; i < 3 * batch; ++i) {
        cookies.push_back(cookieNamed("n" + std::to_string(i)));
    }
    const std::string firstOfSecondBatch = "n" + std::to_string(batch);
    int begun = 0;
    DACookieStoreWrite write("DATestStore", Change::Insert, {}, openNow);
    qmtest::LogCapture log;
    const auto outcomes = write.perform(
        file, cookies, {}, {},
        [&](SQLiteDatabase& database, const DAHTTPCookie& cookie) {
            // At the first cookie of the second batch, max_page_count is capped at the current
            // page count, so any insert needing a new page fails and the error text contains
            // "full".
            if (cookie.name() == firstOfSecondBatch) {
                // No page may be added any more.
                const auto pages = database.query("PRAGMA page_count");
                database.execute("PRAGMA max_page_count = " +
                                 std::to_string(std::get<std::int64_t>(pages->front().front())));
            }
            return database.run("INSERT INTO cookies(name) VALUES(?1)", {cookie.name()})
                       ? Outcome::changed()
                       : Outcome::failed(database.lastError());
        },
        [&] { ++begun; });
    ASSERT_EQ(outcomes.size(), cookies.size());
    // Batches one and two were begun; the third was skipped.
    EXPECT_EQ(begun, 2) << "no batch is begun after the store failed";
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        // Only the first batch, committed before the failure, is answered as changed.
        EXPECT_EQ(outcomes[i].isChanged(), i < batch) << i;
    }
    EXPECT_NE(outcomes.back().reason().find(file.string()), std::string::npos) << outcomes.back().reason();
    ASSERT_EQ(log.lines().size(), 1u) << "one line for the store";
    EXPECT_NE(log.lines().front().find("full"), std::string::npos) << log.lines().front();
    // "kept" plus the first batch.
    EXPECT_EQ(names().size(), batch + 1) << "the first batch is in the store";
}

// kBatchSize good names fill the first batch, so "bad" sits alone in the second.
TEST_F(CookieStoreBatchTest, BatchesBeforeAFailingOneStayCommitted) {
    std::vector<std::string> cookies;
    for (std::size_t i = 0; i < DACookieStoreWrite::kBatchSize; ++i) {
        cookies.push_back("n" + std::to_string(i));
    }
    cookies.push_back("bad");
    const auto outcomes = insert(cookies);
    ASSERT_EQ(outcomes.size(), cookies.size());
    EXPECT_TRUE(outcomes.front().isChanged());
    EXPECT_TRUE(outcomes[DACookieStoreWrite::kBatchSize - 1].isChanged());
    EXPECT_TRUE(outcomes.back().isFailed());
    EXPECT_EQ(names().size(), DACookieStoreWrite::kBatchSize + 1) << "the first batch is in the store";
    // Two transactions: the committed first batch and the rolled-back one holding "bad".
    EXPECT_EQ(batchesBegun, 2) << "each transaction is announced once";
}

} // namespace
