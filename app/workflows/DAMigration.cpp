/*
 * Moves the Keeplist and Blacklist of a previous installation into the current store. migrate()
 * asks the user, then runs run() synchronously on a queue of its own. run() reads both lists from
 * the old SQLite file, writes them in one transaction and reads them back to check them. Only when
 * all of that succeeds does it delete the old folder and report the count. Any failure leaves the
 * old data where it was and shows the user its folder.
 */
#include "DAMigration.h"

#include "DAAlert.h"
#include "DACookieList.h"
#include "DAStoreTransaction.h"
#include "DATranslation.h"
#include "DispatchQueue.h"
#include "DomainTools.h"
#include "Log.h"
#include "SQLiteDatabase.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace quillmoor {

namespace {

constexpr const char* kErrorDomain = "DAAppDelegate";

// The "root" column of every row of a query; nothing on a failure other
// than a missing table (a version that never kept that list).
std::optional<std::vector<std::string>> roots(cookies::SQLiteDatabase& database, const std::string& table,
                                              const std::string& sql) {
    // A missing table is not a failure: it is logged and answered with an empty list, so the
    // migration goes on with the other list.
    if (!database.hasTable(table)) {
        cookies::Log::error("SQLiteDatabase", fmt::format("no such table: {}", table), kErrorDomain, 1);
        return std::vector<std::string>{};
    }
    auto statement = database.prepare(sql);
    if (!statement) {
        cookies::Log::error("SQLiteDatabase", database.lastError(), kErrorDomain,
                            static_cast<std::int32_t>(database.lastErrorCode()));
        return std::nullopt;
    }
    // The column is found by name because the queries select *. If "root" appeared more than once,
    // the last match would win.
    int root = -1;
    for (int i = 0; i < statement->columnCount(); ++i) {
        if (statement->columnName(i) == "root") {
            root = i;
        }
    }
    if (root < 0) {
        cookies::Log::error("SQLiteDatabase", fmt::format("no column root in {}", table), kErrorDomain, 1);
        return std::nullopt;
    }
    std::vector<std::string> domains;
    while (statement->step()) {
        // NULL roots are skipped rather than turned into empty strings.
        if (!statement->isNull(root)) {
            domains.push_back(statement->text(root));
        }
    }
    // A step error also ends the loop, as the last row does, so failed() tells the two apart. On
    // an error the rows read so far are dropped.
    if (statement->failed()) {
        cookies::Log::error("SQLiteDatabase", database.lastError(), kErrorDomain,
                            static_cast<std::int32_t>(database.lastErrorCode()));
        return std::nullopt;
    }
    return domains;
}

// The domains that give a host; the others cannot be kept and are logged.
std::vector<std::string> usable(const std::vector<std::string>& domains) {
    std::vector<std::string> result;
    for (const auto& domain : domains) {
        // A domain is kept in its original text, not as the host it gives. store() relies on each
        // kept domain giving a host again.
        if (cookies::DomainTools::host(domain)) {
            result.push_back(domain);
        } else {
            cookies::Log::message("DAMigration", fmt::format("Skipping the domain \"{}\".", domain));
        }
    }
    return result;
}

} // namespace

std::filesystem::path DAMigration::previousDatabase() const {
    // The path to the old database is fixed under the user's home. Its grandparent, the
    // "Quillmoor" folder under Application Support, is what run() deletes.
    return environment_.home() / "Library" / "Application Support" / "Quillmoor" /
           "Quillmoor Library.library" / "Cookie_Database.sqlite3";
}

bool DAMigration::canMigrate() const {
    std::error_code error;
    // The error_code overload keeps an unreadable path from throwing; any error counts as nothing
    // to migrate.
    return std::filesystem::is_regular_file(previousDatabase(), error);
}

DAImportResult DAMigration::migrate() {
    UserInterface::Question question;
    question.message = tr("Quillmoor can migrate your Keeplist and Blacklist from a previous version.");
    question.informativeText =
        tr("The previous version will be uninstalled after the process has completed.");
    question.buttons = {tr("Migrate"), tr("Cancel")};
    question.cancelIndex = 1;
    question.style = UserInterface::Style::Critical;
    // Any answer but the first button cancels without reading or writing anything.
    if (ui_.ask(question).button != 0) {
        return {DAImportResult::Status::Cancelled};
    }
    DAImportResult result;
    cookies::DispatchQueue queue("migrate:");
    // sync blocks the caller until run() has returned, so `result` is set before it is answered.
    // run() shows its own alerts from that queue.
    queue.sync([&] { result = run(); });
    return result;
}

std::optional<DAMigration::Lists> DAMigration::readPreviousLists() const {
    std::string error;
    int code = 0;
    // The old file is opened read-only, so reading the lists does not alter it.
    auto database = cookies::SQLiteDatabase::open(previousDatabase(), cookies::SQLiteDatabase::Mode::ReadOnly,
                                                  &error, 5000, &code);
    if (!database) {
        cookies::Log::error("SQLiteDatabase", error, kErrorDomain, static_cast<std::int32_t>(code));
        return std::nullopt;
    }
    // The keeplist takes the rows with keep == 1 from its own table, and the blacklist the rows
    // with keep == 0 from its table.
    auto keeplist =
        roots(*database, "quillmoor_keeplist", "SELECT * FROM quillmoor_keeplist WHERE keep == 1");
    auto blacklist =
        roots(*database, "quillmoor_blacklist", "SELECT * FROM quillmoor_blacklist WHERE keep == 0");
    // A failure on either list abandons both, so nothing is written from a half-read database.
    if (!keeplist || !blacklist) {
        return std::nullopt;
    }
    return Lists{usable(*keeplist), usable(*blacklist)};
}

bool DAMigration::store(const Lists& lists) const {
    {
        DAStoreTransaction transaction(store_);
        // The inserts share one transaction. If begin, an insert or commit fails, the answer is
        // false, and run() then reports the failure and keeps the old folder.
        if (!transaction.begin()) {
            return false;
        }
        DACookieList cookieLists(transaction);
        // An empty list is skipped instead of being inserted.
        if ((!lists.keeplist.empty() &&
             !cookieLists.insertURLsIntoList(lists.keeplist, DACookieList::kKeeplist)) ||
            (!lists.blacklist.empty() &&
             !cookieLists.insertURLsIntoList(lists.blacklist, DACookieList::kBlacklist)) ||
            !transaction.commit()) {
            return false;
        }
    }
    // Read back through a fresh connection: what the store holds after saving.
    DACookieList check(store_);
    // Passes when every domain's host has the expected status in the store. An empty list passes
    // at once.
    const auto holds = [&](const std::vector<std::string>& domains, int status) {
        return std::all_of(domains.begin(), domains.end(), [&](const std::string& domain) {
            const auto host = cookies::DomainTools::host(domain);
            return host && check.statusForURL(*host) == status;
        });
    };
    // A domain on both old lists ends on the blacklist, which is written last.
    std::unordered_set<std::string> blacklisted;
    // Every domain here passed usable(), so host() gives a value again.
    for (const auto& domain : lists.blacklist) {
        blacklisted.insert(*cookies::DomainTools::host(domain));
    }
    std::vector<std::string> keptOnly;
    // For example, with keeplist {a.com, b.com} and blacklist {b.com}, only a.com is checked for
    // the keeplist status, and b.com is checked for the blacklist status.
    std::copy_if(lists.keeplist.begin(), lists.keeplist.end(), std::back_inserter(keptOnly),
                 [&](const std::string& domain) {
                     return blacklisted.count(*cookies::DomainTools::host(domain)) == 0;
                 });
    return holds(keptOnly, DACookieList::kKeeplist) && holds(lists.blacklist, DACookieList::kBlacklist);
}

DAImportResult DAMigration::run() {
    const auto lists = readPreviousLists();
    if (!lists || !store(*lists)) {
        reportFailure();
        return {DAImportResult::Status::Failed};
    }
    // Two parent_path calls climb from the database file past the .library folder to the Quillmoor
    // folder.
    const auto oldFolder = previousDatabase().parent_path().parent_path();
    std::error_code error;
    // A failed removal is only logged. The migration still succeeds, because the lists are already
    // stored.
    std::filesystem::remove_all(oldFolder, error);
    if (error) {
        cookies::Log::error("DAMigration", error.message(), kErrorDomain, error.value());
    }
    // The count adds up both usable lists, so a domain on both is counted twice.
    const std::size_t count = lists->keeplist.size() + lists->blacklist.size();
    DAAlert::alertWithMessageText(ui_, tr("Your data has been successfully migrated."),
                                  trf("{} domains have been imported to Quillmoor.", count), false);
    return {DAImportResult::Status::Imported, count};
}

void DAMigration::reportFailure() const {
    // Points the user to the same folder run() would have deleted, which is still there.
    DAAlert::alertWithMessageText(ui_, tr("Your data could not be migrated."),
                                  trf("The previous version's data was left as it was in \"{}\".",
                                      previousDatabase().parent_path().parent_path().string()),
                                  true);
}

} // namespace quillmoor
