#pragma once

#include "DAAppDelegate.h"
#include "DAApplicationStore.h"
#include "DABrowsingHistory.h"
#include "DACookieBrowser.h"
#include "DACookieFilter.h"
#include "DAHelperTool.h"
#include "DAScheduleTab.h"
#include "FileLock.h"
#include "LaunchAgents.h"
#include "TerminalInterface.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quillmoor::cli {

// The exit statuses of the program.
enum ExitStatus { kDone = 0, kFailed = 1, kBadUsage = 2 };

// Writes one line "quillmoor: <message>" on standard error and answers the status.
int fail(int status, const std::string& message);
// What the user is told when the program's own store is damaged, and the
// commands that decide.
std::string damagedStoreMessage(const std::filesystem::path& folder, const std::string& reason);

// What every command shares: the global options, the user's environment and
// preferences, the program's store, the cookie filter and the terminal.
class CliProgram {
  public:
    struct Options {
        std::string home;
        std::string layout;
        bool yes = false;
        bool json = false;
        bool verbose = false;
    };

    explicit CliProgram(Options options);
    ~CliProgram();
    CliProgram(const CliProgram&) = delete;
    CliProgram& operator=(const CliProgram&) = delete;

    // Applies --home and --layout, registers the preferences, makes the data
    // folder (with the first start's data) and opens the store; on failure
    // the reason is on standard error and the answer is the exit status, else
    // kDone.
    int start();
    // The first half of start, for commands that must work without the
    // store (recovering a damaged one): the options, the preferences, the
    // data folder and the log.
    int prepare();
    // The first step of prepare, which reads and makes nothing: applies
    // --home and --layout to the process's environment and the preferences,
    // and refuses (said, kFailed) a chosen home or a data folder that is
    // not the user's own.
    int applyEnvironmentOptions();
    // Why the store could not be opened, once start failed on it.
    const std::optional<DAApplicationStore::OpenProblem>& storeProblem() const { return storeProblem_; }

    DAAppDelegate& appDelegate() { return *appDelegate_; }
    // A cookie browser for this run, reading visits and bookmarks; it asks
    // through the terminal unless another interface (a window's) is given.
    std::unique_ptr<DACookieBrowser> makeCookieBrowser(UserInterface* ui = nullptr);

    const Options& options() const { return options_; }
    TerminalInterface& ui() { return ui_; }
    // Made on first use, so commands that need no browsers never read them.
    cookies::DACookieFilter& filter();
    // The module of a browser name (exact, else ignoring case); null when none.
    cookies::DABrowserInstancePtr browserNamed(const std::string& name);
    std::shared_ptr<DAApplicationStore> store() const { return store_; }
    // The user's scheduler, made on first use.
    cookies::LaunchAgents& launchAgents();
    // The helper tool the schedules' jobs start, rewriting jobs through `tab`.
    std::unique_ptr<DAHelperTool> helperTool(DAScheduleTab& tab);
    // Loads the cookie browser and lists all browsers' groups, or one
    // browser's; answers kBadUsage (said) for an unknown browser name.
    int loadView(DACookieBrowser& browser, const std::string& browserName);
    // Loads all browsers' groups and finds the group of a domain; answers
    // kFailed (said) when the domain has no cookies.
    int loadGroup(DACookieBrowser& browser, const std::string& domain, DACookieBrowser::Group& group);

    // One command changing the browsers' stores at a time: takes the
    // cleaning lock, waiting a bounded time for another run (said). Null,
    // said with the status kFailed, when it stays held.
    std::unique_ptr<cookies::FileLock> lockStores();

    // Says on standard error which cookies a removal or insertion could not
    // change, and why; kFailed when there were any.
    int reportFailures(const std::vector<DACookieBrowser::Failure>& failures, const std::string& change,
                       const std::string& where = "they are still in the browsers");

  private:
    void startLogFile(const std::filesystem::path& file);
    static int refuseForeignFolders(const cookies::Environment& environment);

    Options options_;
    TerminalInterface ui_;
    std::shared_ptr<DAApplicationStore> store_;
    std::optional<DAApplicationStore::OpenProblem> storeProblem_;
    bool prepared_ = false;
    std::unique_ptr<cookies::DACookieFilter> filter_;
    std::unique_ptr<DAAppDelegate> appDelegate_;
    std::unique_ptr<cookies::LaunchAgents> launchAgents_;
    struct History {
        std::once_flag once;
        std::unique_ptr<cookies::DABrowsingHistory> snapshot;
    };
    std::shared_ptr<History> history_ = std::make_shared<History>();
};

} // namespace quillmoor::cli
