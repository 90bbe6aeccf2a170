#include "CliProgram.h"

#include "Bundle.h"
#include "CrashHandler.h"
#include "DABrowsingHistory.h"
#include "DACleaningLock.h"
#include "DADataKey.h"
#include "DALastChange.h"
#include "DAPreferences.h"
#include "DAProgramStoreRecovery.h"
#include "DAStoreBackup.h"
#include "DATranslation.h"
#include "Environment.h"
#include "FileOwnership.h"
#include "HTTPClient.h"
#include "Log.h"
#include "PowerSource.h"
#include "TerminalText.h"
#include "UserDefaults.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace quillmoor::cli {

namespace {

// Set once the undo record is known to be sealed.
constexpr const char* kUndoRecordSealed = "kUndoRecordSealed";

// Cookie values earlier versions kept in the clear are sealed on the first
// start that can seal them.
void sealDataOfEarlierVersions(const std::filesystem::path& folder) {
    // An undo record an earlier version kept unsealed is sealed on the
    // first start that can. This version writes every record sealed, so the
    // record (megabytes after a large change) is not read at each start again.
    auto& defaults = cookies::UserDefaults::standard();
    if (!defaults.boolForKey(kUndoRecordSealed)) {
        if (DALastChange lastChange(folder); lastChange.sealIfPlain()) {
            (void)defaults.setObject(kUndoRecordSealed, true);
        } else {
            cookies::Log::line(
                fmt::format("[CliProgram] The undo record stays unsealed for now: {}", lastChange.problem()));
        }
    }
    // Store backups are told sealed by their names: only names are read
    // once all are.
    DADataKey key(folder);
    DAStoreBackup::sealEarlierCopies(folder / DAStoreBackup::kFolderName, key);
}

} // namespace

int fail(int status, const std::string& message) {
    // Messages name domains, files and profiles that came from outside.
    std::fprintf(stderr, "quillmoor: %s\n", cookies::TerminalText::printable(message, true).c_str());
    return status;
}

std::string damagedStoreMessage(const std::filesystem::path& folder, const std::string& reason) {
    const bool copy = DAProgramStoreRecovery(folder).lastGoodCopyDate().has_value();
    return trf(
        "its own data (keeplist, blacklist, rules, trash) in \"{}\" is damaged: {}\nNothing was "
        "changed, and nothing will be cleaned until you decide:\n{}  quillmoor recover --start-afresh   "
        "begin again with empty lists\nThe damaged file is kept beside either way.",
        folder.string(), reason,
        copy ? tr("  quillmoor recover --restore       go back to the last good copy\n") : std::string());
}

CliProgram::CliProgram(Options options)
    : options_(std::move(options)),
      ui_(TerminalInterface::Settings{options_.yes, options_.json, options_.verbose}) {}

CliProgram::~CliProgram() {
    DADataKey::setKeyFileNotice(nullptr);
    // Queued removals finish before the filter goes.
    if (filter_) {
        filter_->waitUntilIdle();
    }
}

void CliProgram::startLogFile(const std::filesystem::path& file) {
    // One earlier generation is kept once the file passes a megabyte.
    std::error_code error;
    if (std::filesystem::file_size(file, error) > 1024 * 1024 && !error) {
        std::filesystem::rename(file, file.string() + ".old", error);
    }
    cookies::Log::setLogFile(file);
    // The log's lines reach the terminal only with --verbose (alerts always);
    // the log file has every one.
    cookies::Log::setStandardErrorEnabled(options_.verbose);
}

int CliProgram::applyEnvironmentOptions() {
    // The options work as the environment variables do, so the whole process
    // (and any helper it starts) sees the same home and layout.
    if (!options_.layout.empty()) {
        if (!cookies::Environment::layoutNamed(options_.layout)) {
            return fail(kBadUsage,
                        fmt::format("--layout must be \"macos\" or \"linux\", not \"{}\"", options_.layout));
        }
        ::setenv("QUILLMOOR_LAYOUT", options_.layout.c_str(), 1);
    }
    if (!options_.home.empty()) {
        std::error_code error;
        const auto home = std::filesystem::absolute(options_.home, error);
        if (error || !std::filesystem::is_directory(home, error)) {
            return fail(kBadUsage, fmt::format("--home: there is no folder \"{}\"", options_.home));
        }
        ::setenv("QUILLMOOR_HOME", home.c_str(), 1);
    }
    if (!options_.home.empty() || !options_.layout.empty()) {
        const auto environment = cookies::Environment::fromProcess();
        cookies::Environment::setCurrent(environment);
        cookies::UserDefaults::resetStandard(environment.preferencesFile());
    }
    return refuseForeignFolders(cookies::Environment::current());
}

int CliProgram::refuseForeignFolders(const cookies::Environment& environment) {
    using cookies::FileOwnership;
    const char* chosenHome = std::getenv("QUILLMOOR_HOME");
    if (chosenHome != nullptr && *chosenHome != '\0') {
        if (const auto why = FileOwnership::distrust(environment.home(), FileOwnership::Trust::UserOnly)) {
            return fail(kFailed, fmt::format("the home folder {}; nothing was read or written there", *why));
        }
    }
    // The data folder, or the folder it would be made in.
    auto folder = environment.programDataFolder();
    std::error_code error;
    while (!std::filesystem::exists(folder, error) && folder.has_relative_path()) {
        folder = folder.parent_path();
    }
    if (const auto why = FileOwnership::distrust(folder, FileOwnership::Trust::UserOnly)) {
        return fail(kFailed, fmt::format("the data folder {}; nothing was read or written there", *why));
    }
    return kDone;
}

int CliProgram::prepare() {
    if (prepared_) {
        return kDone;
    }
    if (const int status = applyEnvironmentOptions(); status != kDone) {
        return status;
    }

    if (const auto unsupported = cookies::DACookieFilter::unsupportedOperatingSystemDescription()) {
        ui_.showMessage(tr("Unsupported Operating System"), *unsupported, UserInterface::Style::Critical);
        return kFailed;
    }

    // The program cannot work without its own store: when it cannot be opened
    // or migrated the reason is logged and the file is left for the user.
    const auto environment = cookies::Environment::current();
    DAPreferences::registerFactoryDefaults(cookies::UserDefaults::standard());
    appDelegate_ = std::make_unique<DAAppDelegate>(ui_, cookies::UserDefaults::standard(), environment);
    if (!appDelegate_->createApplicationSupportDirectory()) {
        return fail(kFailed, fmt::format("cannot make its data folder \"{}\"",
                                         environment.programDataFolder().string()));
    }
    startLogFile(environment.programDataFolder() / "Quillmoor.log");
    // The program's data key lives in the desktop keyring; where none runs,
    // the user is told once, when its key file is made.
    DADataKey::useKeyring(DADataKey::desktopKeyring());
    DADataKey::setKeyFileNotice([this](const std::filesystem::path& file) {
        ui_.showMessage(tr("Quillmoor keeps its data key in a file, because no desktop keyring is running."),
                        file.string(), UserInterface::Style::Informational);
    });
    // A crash of this run leaves its log where the next start finds it.
    if (!cookies::CrashHandler::install(environment.crashLogsFolder(), "Quillmoor", QM_VERSION)) {
        cookies::Log::message("DAAppDelegate", "The crash handler could not be installed.");
    }
    prepared_ = true;
    return kDone;
}

int CliProgram::start() {
    if (const int status = prepare(); status != kDone) {
        return status;
    }
    const auto environment = cookies::Environment::current();
    DAApplicationStore::OpenProblem problem;
    store_ = DAApplicationStore::open(environment.programDataFolder(), &problem);
    if (!store_) {
        storeProblem_ = problem;
        if (problem.damaged) {
            // Nothing runs on a damaged store: its lists would read as empty.
            return fail(kFailed, damagedStoreMessage(environment.programDataFolder(), problem.reason));
        }
        // The reason is the user's to see (a newer version's store, a
        // read-only folder, a full disk), not only the log's.
        return fail(kFailed, fmt::format("cannot open its data in \"{}\"; the file was left as it is: {}",
                                         environment.programDataFolder().string(), problem.reason));
    }
    DAApplicationStore::setShared(store_);
    sealDataOfEarlierVersions(environment.programDataFolder());
    if (!appDelegate_->installData(store_)) {
        ui_.showMessage(tr("Some of the first start's data could not be stored."), "",
                        UserInterface::Style::Warning);
    }
    appDelegate_->checkForCrashes(std::make_shared<cookies::HTTPClient>(environment.cachesFolder()));
    // The terminal is the window; a scheduled run has none.
    appDelegate_->setMainWindowVisible(true);
    appDelegate_->startPowerMonitoring(std::make_shared<cookies::PowerSource>(environment.root()));
    // Jobs that name a program that moved or changed are written again.
    DAScheduleTab scheduleTab(ui_, store_, launchAgents());
    helperTool(scheduleTab)->checkForHelperToolUpdate();
    return kDone;
}

cookies::LaunchAgents& CliProgram::launchAgents() {
    if (!launchAgents_) {
        launchAgents_ = cookies::LaunchAgents::forEnvironment(cookies::Environment::current(),
                                                              cookies::Bundle::executablePath());
    }
    return *launchAgents_;
}

std::unique_ptr<DAHelperTool> CliProgram::helperTool(DAScheduleTab& tab) {
    return std::make_unique<DAHelperTool>(ui_, cookies::Environment::current(), launchAgents(),
                                          cookies::Bundle::executablePath(),
                                          [&tab] { return tab.rewriteAllJobs(); });
}

std::unique_ptr<DACookieBrowser> CliProgram::makeCookieBrowser(UserInterface* ui) {
    auto browser = std::make_unique<DACookieBrowser>(filter(), ui != nullptr ? *ui : ui_,
                                                     cookies::UserDefaults::standard(), store_);
    // The browsers' histories and bookmarks are read once per run, on first use.
    auto history = history_;
    auto& filterRef = filter();
    auto snapshot = [history, &filterRef]() -> const cookies::DABrowsingHistory& {
        std::call_once(history->once, [&] {
            history->snapshot =
                std::make_unique<cookies::DABrowsingHistory>(filterRef.currentBrowserInstances());
        });
        return *history->snapshot;
    };
    DASourceTabItemScanner::HistoryLookUps lookUps;
    lookUps.visited = [snapshot](const std::string& domain) { return snapshot().visited(domain); };
    lookUps.bookmarked = [snapshot](const std::string& domain) { return snapshot().bookmarked(domain); };
    lookUps.visitCount = [snapshot](const std::string& domain) { return snapshot().visitCount(domain); };
    browser->setHistory(std::move(lookUps));
    return browser;
}

cookies::DACookieFilter& CliProgram::filter() {
    if (!filter_) {
        cookies::DACookieFilter::Options options;
        options.environment = cookies::Environment::current();
        filter_ = std::make_unique<cookies::DACookieFilter>(std::move(options));
        filter_->startCountDownload();
    }
    return *filter_;
}

int CliProgram::reportFailures(const std::vector<DACookieBrowser::Failure>& failures,
                               const std::string& change, const std::string& where) {
    if (failures.empty()) {
        return kDone;
    }
    fail(kFailed, fmt::format("{} cookies could not be {}; {}:", failures.size(), change, where));
    // A reason shared by many cookies (a whole store that could not be
    // changed) is said once with their number; the first of the others name
    // the cookie. The log file has them all.
    std::map<std::string, std::size_t> byReason;
    for (const auto& failure : failures) {
        ++byReason[failure.reason];
    }
    constexpr std::size_t kShown = 20;
    std::size_t shown = 0;
    std::size_t unshown = 0;
    for (const auto& [reason, count] : byReason) {
        if (count > 1) {
            std::fprintf(stderr, "  %zu cookies: %s\n", count,
                         cookies::TerminalText::printable(reason).c_str());
        }
    }
    for (const auto& failure : failures) {
        if (byReason[failure.reason] > 1) {
            continue;
        }
        if (shown == kShown) {
            ++unshown;
            continue;
        }
        ++shown;
        std::fprintf(stderr, "%s\n",
                     cookies::TerminalText::printable(fmt::format("  {} ({}): {}", failure.cookie.name(),
                                                                  failure.cookie.domain(), failure.reason))
                         .c_str());
    }
    if (unshown > 0) {
        std::fprintf(stderr, "  ... and %zu more (see the log file)\n", unshown);
    }
    return kFailed;
}

std::unique_ptr<cookies::FileLock> CliProgram::lockStores() {
    // Another run's removals are waited for before this run reads what is left.
    const auto& environment = filter().environment();
    auto lock = DACleaningLock::tryAcquire(environment);
    if (!lock) {
        std::fprintf(stderr, "quillmoor: another Quillmoor is cleaning; waiting for it to finish ...\n");
        lock = DACleaningLock::acquire(environment);
    }
    if (!lock) {
        fail(kFailed, "another Quillmoor is still cleaning the cookie stores; nothing was removed "
                      "(try again when it has finished)");
    }
    return lock;
}

cookies::DABrowserInstancePtr CliProgram::browserNamed(const std::string& name) {
    if (auto module = filter().instanceWithName(name)) {
        return module;
    }
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    for (auto& module : filter().currentBrowserInstances()) {
        if (module->name() && lower(*module->name()) == lower(name)) {
            return module;
        }
    }
    return nullptr;
}

int CliProgram::loadView(DACookieBrowser& browser, const std::string& browserName) {
    cookies::DABrowserInstancePtr module;
    if (!browserName.empty()) {
        module = browserNamed(browserName);
        if (!module) {
            std::string known;
            for (const auto& candidate : filter().currentBrowserInstances()) {
                known += (known.empty() ? "" : ", ") + candidate->name().value_or("?");
            }
            return fail(kBadUsage, fmt::format("no installed browser is named \"{}\" (installed: {})",
                                               browserName, known.empty() ? "none" : known));
        }
    }
    browser.load();
    if (module) {
        browser.showBrowser(module->browserID());
    }
    return kDone;
}

int CliProgram::loadGroup(DACookieBrowser& browser, const std::string& domain,
                          DACookieBrowser::Group& group) {
    if (const int status = loadView(browser, ""); status != kDone) {
        return status;
    }
    group = browser.groupWithDomain(domain);
    if (!group) {
        return fail(kFailed, fmt::format("no cookies of \"{}\" were found", domain));
    }
    return kDone;
}

} // namespace quillmoor::cli
