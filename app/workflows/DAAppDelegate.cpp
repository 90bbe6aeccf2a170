/*
 * Carries the program from start to quit. It prepares the private data folder and, on a first
 * start, fills the store with starting data. It reads the schedule command line, takes a
 * per-schedule file lock, and then runs the schedule's cookie cleaning, lifetime cap and
 * maintenance actions under a cleaning lock. It also answers the crash reporter and the power
 * monitor as their delegate. Some methods depend on state set by earlier calls:
 * createApplicationSupportDirectory sets firstRun_, which installData reads, and readCommands sets
 * schedule_, which runSchedule needs and which makes mainWindowVisible false so nothing asks the
 * user. The names of crash logs the user was told about or declined are kept in the defaults from
 * one run to the next.
 */
#include "DAAppDelegate.h"

#include "Bundle.h"
#include "DAAlert.h"
#include "DABrowserWarnings.h"
#include "DACleaningLock.h"
#include "DACookieBrowser.h"
#include "DACookieFilter.h"
#include "DACookieLifetimeCap.h"
#include "DACookieList.h"
#include "DACookieTrash.h"
#include "DADatabaseSnapshot.h"
#include "DAMaintainTab.h"
#include "DASavedSearchesManager.h"
#include "DAScheduleAction.h"
#include "DAScheduleCalendar.h"
#include "DAScheduleManager.h"
#include "DASmartCleaningManager.h"
#include "DATranslation.h"
#include "FileLock.h"
#include "FileSystem.h"
#include "LaunchAgents.h"
#include "LibraryConfiguration.h"
#include "Log.h"
#include "SystemVersion.h"
#include "UserDefaults.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

namespace quillmoor {

namespace {
// Preference read by showNotificationWithTitle; notifications appear only while it is true.
constexpr const char* kShowNotificationCenterNotifications = "kShowNotificationCenterNotifications";
// These two schedule flags are handled here, not by the maintenance tab; any other flag in a
// schedule's actions counts as a maintenance action.
constexpr const char* kCookiesAction = "-kQMCookies";
constexpr const char* kCapAction = "-kQMCapLifetimes";
} // namespace

DAAppDelegate::DAAppDelegate(UserInterface& ui, cookies::UserDefaults& defaults,
                             cookies::Environment environment)
    : ui_(ui), defaults_(defaults), environment_(std::move(environment)) {}

// The monitor goes first, while the rest of the delegate is intact. The reporter is shared and can
// outlive this delegate, so it is detached and then waited for, so that no callback reaches a
// destroyed delegate.
DAAppDelegate::~DAAppDelegate() {
    powerStatus_.reset();
    if (crashReporter_) {
        crashReporter_->setDelegate(nullptr);
        crashReporter_->waitUntilFinished();
    }
}

// The reporter is made either way. With sending on, it is kept in crashReporter_ and checks for
// crashes itself. With sending off, it only lists the crash logs and is dropped when this method
// returns. The server setting is read with false as its fallback.
void DAAppDelegate::checkForCrashes(std::shared_ptr<cookies::HTTPClient> client) {
    const auto bundleName =
        cookies::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleName").stringValue();
    auto reporter = DACrashReporter::initWithDelegate(this, environment_.crashLogsFolder(), bundleName,
                                                      std::move(client));
    const bool sending =
        cookies::LibraryConfiguration::setting(cookies::LibraryConfiguration::kServerCommunicationsEnabled)
            .boolValue(false);
    if (sending) {
        crashReporter_ = std::move(reporter);
        crashReporter_->checkForCrashes();
        return;
    }
    // Nothing leaves the computer: say where each new crash log is, once.
    auto mentioned = defaults_.objectForKey(kMentionedCrashLogs);
    // A missing or non-array value starts an empty list, so every existing log is then mentioned.
    if (!mentioned.isArray()) {
        mentioned = cookies::PropertyList::array();
    }
    const auto* known = mentioned.asArray();
    bool changed = false;
    // Example: with logs A and B and only A already mentioned, one message appears, for B, and [A,
    // B] is stored; a later start with the same logs shows nothing and writes nothing.
    for (const auto& [name, log] : reporter->crashLogs()) {
        if (std::find(known->begin(), known->end(), cookies::PropertyList(name)) != known->end()) {
            continue;
        }
        ui_.showMessage(
            tr("Quillmoor quit unexpectedly."),
            trf("Its crash log is \"{}\". Sending crash reports is off; you can attach the log to a "
                "report.",
                log.path.string()),
            UserInterface::Style::Warning);
        mentioned.append(name);
        // Taken again after the append, so later lookups search the array as it now stands.
        known = mentioned.asArray();
        changed = true;
    }
    // The defaults are written only when a name was added.
    if (changed) {
        (void)defaults_.setObject(kMentionedCrashLogs, mentioned);
    }
}

void DAAppDelegate::checkWebBrowserVersions(const cookies::DACookieFilter& filter) {
    DABrowserWarnings(ui_, defaults_)
        .checkWebBrowserVersions(filter.outdatedWebBrowsers(), filter.insecureWebBrowsers(),
                                 mainWindowVisible());
}

// Assigning a new monitor destroys any earlier one; the new one reports to this delegate until
// powerStatusDidChange detaches it.
void DAAppDelegate::startPowerMonitoring(std::shared_ptr<cookies::PowerSource> source) {
    powerStatus_ = std::make_unique<DAPowerStatus>(std::move(source));
    powerStatus_->setDelegate(this);
}

void DAAppDelegate::powerStatusDidChange(DAPowerStatus& monitor) {
    // Changes other than battery power at a critical level are ignored and leave the delegate
    // attached.
    if (!monitor.usesBatteryPower() || !monitor.batteryLevelCritical()) {
        return;
    }
    // Once per run.
    monitor.setDelegate(nullptr);
    // With nobody to see a dialog (hidden window or scheduled run), the low battery is only
    // logged; the delegate is already detached, so this too happens once.
    if (!mainWindowVisible()) {
        cookies::Log::message("DAAppDelegate", "The battery is very low; the work goes on.");
        return;
    }
    ui_.showMessage(
        tr("Your Mac is very low on battery power."),
        tr("Your Mac will now drastically reduce performance to remain switched on for as long as "
           "possible. This will cause Quillmoor to run significantly slower than before."),
        UserInterface::Style::Critical);
}

namespace {

bool isLoopback(const std::string& address) {
    for (const char* prefix : {"http://127.0.0.1:", "http://127.0.0.1/",
                               "http://localhost:", "http://localhost/", "http://[::1]:", "http://[::1]/"}) {
        if (address.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Any other address, including an empty setting, gives an empty string, which crashLogsToSubmit
// reads as nothing to send.
std::string DAAppDelegate::submissionURLForCrashReporter(DACrashReporter&) {
    const auto address = cookies::LibraryConfiguration::setting(kCrashReportURL).stringValue();
    if (address.rfind("https://", 0) == 0 || isLoopback(address)) {
        return address;
    }
    cookies::Log::message("DACrashReporter",
                          fmt::format("Crash reports are sent over https only, not to \"{}\".", address));
    return {};
}

// Example: found [a, b, c] with [b] declined leaves [a, c] waiting; answering Don't Send stores
// [b, a, c], so none of them is asked about again.
std::vector<std::string> DAAppDelegate::crashLogsToSubmit(DACrashReporter& reporter,
                                                          const std::vector<std::string>& found) {
    auto declined = defaults_.objectForKey(kDeclinedCrashLogs);
    if (!declined.isArray()) {
        declined = cookies::PropertyList::array();
    }
    std::vector<std::string> waiting;
    for (const auto& name : found) {
        const auto* known = declined.asArray();
        if (std::find(known->begin(), known->end(), cookies::PropertyList(name)) == known->end()) {
            waiting.push_back(name);
        }
    }
    // Without new logs or a usable address, nothing is asked and nothing is recorded as declined.
    const auto address = submissionURLForCrashReporter(reporter);
    if (waiting.empty() || address.empty()) {
        return {};
    }
    // When nobody can be asked, the logs are neither sent nor declined, so the next visible start
    // asks about them.
    if (!mainWindowVisible()) {
        cookies::Log::message("DACrashReporter",
                              "Crash reports wait until Quillmoor can ask before sending them.");
        return {};
    }
    UserInterface::Question question;
    question.message = tr("Quillmoor quit unexpectedly. Send a crash report?");
    question.informativeText = trf(
        "The report holds {} crash log(s), the version of Quillmoor and of your system, and goes to \"{}\". "
        "The logs stay in \"{}\" unless the report is accepted.",
        waiting.size(), address, environment_.crashLogsFolder().string());
    // Not sending is the default, and the answer of --yes.
    question.buttons = {tr("Don't Send"), tr("Send")};
    question.cancelIndex = 0;
    question.style = UserInterface::Style::Warning;
    // Button 1 is Send. Any other answer, cancel included, declines every waiting log for good.
    if (ui_.ask(question).button == 1) {
        return waiting;
    }
    for (const auto& name : waiting) {
        declined.append(name);
    }
    (void)defaults_.setObject(kDeclinedCrashLogs, declined);
    return {};
}

std::vector<std::pair<std::string, std::string>> DAAppDelegate::metadataForCrashReporter(DACrashReporter&) {
    const auto& bundle = cookies::Bundle::mainBundle();
    return {{"kApplicationName", bundle.objectForInfoDictionaryKey("CFBundleName").stringValue()},
            {"kApplicationVersion", bundle.shortVersionString()},
            {"kOperatingSystemVersion",
             cookies::SystemVersion::operatingSystemVersion().localizedSystemVersion()}};
}

void DAAppDelegate::didFailSubmission(DACrashReporter&, const cookies::DAError& error) {
    cookies::Log::error("DACrashReporter", error.localizedDescription(), error.domain, error.code);
}

// Answers false only when the folder check or the folder creation failed.
bool DAAppDelegate::createApplicationSupportDirectory() {
    applicationSupportDirectory_ = environment_.programDataFolder();
    std::error_code error;
    // An existing folder means this is not a first start: firstRun_ stays false and no folders are
    // made.
    if (std::filesystem::exists(applicationSupportDirectory_, error)) {
        // The folder holds cookie values; one made by an earlier version may
        // still be readable by every user.
        if (!cookies::FileSystem::tightenPrivateTree(applicationSupportDirectory_)) {
            cookies::Log::message("DAAppDelegate",
                                  fmt::format("Some files in \"{}\" could not be made private.",
                                              applicationSupportDirectory_.string()));
        }
        // Store snapshots a killed run left behind hold cookie values and history.
        cookies::DADatabaseSnapshot::sweepStale(cookies::DADatabaseSnapshot::folderIn(environment_));
        return true;
    }
    // Parent first, then Scripts inside it. After the first failure the error is kept and no
    // further folder is tried. If the existence check itself set an error, nothing is made and the
    // method fails.
    for (const auto& folder : {applicationSupportDirectory_, applicationSupportDirectory_ / "Scripts"}) {
        if (!error) {
            error = cookies::FileSystem::makePrivateDirectory(folder);
        }
    }
    if (error) {
        cookies::Log::alert("DAAppDelegate",
                            fmt::format("The folder \"{}\" cannot be made: {}",
                                        applicationSupportDirectory_.string(), error.message()));
        return false;
    }
    // Set only when both folders were made here; installData reads it.
    firstRun_ = true;
    return true;
}

// Runs only on a first start. Each step puts `stored` on the right of &&, so a failed step does
// not skip the later ones, and the answer is false if any step failed.
bool DAAppDelegate::installData(const std::shared_ptr<DAApplicationStore>& store) {
    if (!firstRun_) {
        return true;
    }
    bool stored = true;
    DASmartCleaningManager rules(store);
    for (const auto& rule : DASmartCleaningManager::sampleRules()) {
        stored = rules.addRule(rule) && stored;
    }
    stored = DASavedSearchesManager(store).addSearch(DASavedSearch::googleAnalytics()) && stored;
    stored =
        DACookieList(store).insertURLsIntoList({kProductDomain, kMakerDomain}, DACookieList::kKeeplist) &&
        stored;
    return stored;
}

DAAppDelegate::Start DAAppDelegate::readCommands(const std::vector<std::string>& arguments,
                                                 const std::shared_ptr<DAApplicationStore>& store) {
    // Only an argument list whose first element is exactly the schedule flag is read; anything
    // else is an ordinary start.
    if (arguments.empty() || arguments.front() != kScheduleFlag) {
        return Start::Normal;
    }
    if (arguments.size() < 2) {
        cookies::Log::alert("DAAppDelegate", "No schedule name specified after the \"-schedule\" flag.");
        return Start::Exit;
    }
    DAScheduleManager manager(store);
    auto schedule = manager.scheduleWithName(arguments[1]);
    if (!schedule) {
        cookies::Log::alert("DAScheduleManager",
                            fmt::format("No schedule named \"{}\" could be found.", arguments[1]));
        // An unknown name still lets the program start normally, without a schedule.
        return Start::Normal;
    }
    // One run of a schedule at a time: the lock lasts as long as this process.
    const auto locks = environment_.programDataFolder() / "Locks";
    // If the Locks folder cannot be made, no lock is tried, scheduleLock_ stays empty and the
    // start ends as Exit.
    if (const auto error = cookies::FileSystem::makePrivateDirectory(locks); !error) {
        // The lock file is named after the schedule's job file name, so two processes for the same
        // schedule contend for one file while different schedules do not.
        scheduleLock_ =
            cookies::FileLock::tryLock(locks / (cookies::LaunchAgents::jobFileName(arguments[1]) + ".lock"));
    }
    if (!scheduleLock_) {
        cookies::Log::alert("DAAppDelegate",
                            fmt::format("The schedule \"{}\" is running already.", schedule->name()));
        return Start::Exit;
    }
    // Check-in happens only once the lock is held. Storing schedule_ makes mainWindowVisible false
    // for the rest of the run.
    manager.checkinSchedule(*schedule);
    schedule_ = std::move(schedule);
    return Start::Scheduled;
}

bool DAAppDelegate::scheduleIsDue(const std::string& name, const std::shared_ptr<DAApplicationStore>& store) {
    const auto schedule = DAScheduleManager(store).scheduleWithName(name);
    // Read fresh from the store; a disabled schedule is never due, whatever its calendar says.
    return schedule && !schedule->disabled() && DAScheduleCalendar::isDue(*schedule, cookies::Date::now());
}

int DAAppDelegate::runSchedule(cookies::DACookieFilter& filter,
                               const std::shared_ptr<DAApplicationStore>& store) {
    // Without a schedule from readCommands there is nothing to run, and the status is 1.
    if (!schedule_) {
        return 1;
    }
    const auto& actions = schedule_->actions();
    const bool cookiesAction = std::find(actions.begin(), actions.end(), kCookiesAction) != actions.end();
    const bool capAction = std::find(actions.begin(), actions.end(), kCapAction) != actions.end();
    int status = 0;
    // A cleaning run by hand or by another schedule is waited for (a bounded time).
    std::unique_ptr<cookies::FileLock> cleaning;
    // The cleaning lock is taken only for the cookie or cap action and is held until this method
    // returns, so it also covers the maintenance that follows.
    if (cookiesAction || capAction) {
        cleaning = DACleaningLock::acquire(environment_);
        if (!cleaning) {
            cookies::Log::alert("DAAppDelegate",
                                "The scheduled cleaning was skipped: another cleaning is still running.");
            status = 1;
            // Example: [-kQMCookies, -kQMCache] with the lock unavailable skips the cookie action,
            // still runs the cache maintenance and returns 1.
            if (actions.size() == 1) {
                return status;
            }
        }
    }
    if (cookiesAction && cleaning) {
        DACookieBrowser browser(filter, ui_, defaults_, store);
        browser.setMaintenanceManifest(maintenanceManifest_);
        bool cleaned = false;
        bool refused = false;
        // load drives the stages. The clean happens inside the block once the scan completes, and
        // the clean-completed stage marks success. The flags are read once load returns.
        browser.setScheduleBlock([&](const std::string& stage) {
            if (stage == DACookieBrowser::kScanCompleted) {
                // Nothing is removed unless the stores could be copied first.
                if (browser.prepareToChange(browser.cookiesToClean())) {
                    const auto result = browser.clean();
                    if (result.refusal) {
                        cookies::Log::alert("DAAppDelegate", *result.refusal);
                        refused = true;
                    } else if (!result.failures.empty()) {
                        // Cookies a store kept make the run a failed one, said with the first reason.
                        cookies::Log::alert(
                            "DAAppDelegate",
                            fmt::format("The scheduled cleaning could not remove {} cookies: {}",
                                        result.failures.size(), result.failures.front().reason));
                        refused = true;
                    }
                } else {
                    refused = true;
                    cookies::Log::alert("DAAppDelegate", "The scheduled cleaning was skipped: the cookie "
                                                         "stores could not be copied first.");
                }
            } else if (stage == DACookieBrowser::kCleanCompleted) {
                cleaned = true;
            }
        });
        browser.load();
        // cleaned is true only if the clean-completed stage was reported.
        if (!cleaned) {
            cookies::Log::alert("DAAppDelegate", "The scheduled cleaning did not complete.");
        }
        // Cookies it could not read were not cleaned: the run failed for them
        // (each store's reason was said as it was read).
        const auto unread = browser.readProblems();
        if (!unread.empty()) {
            // A set names each failing browser once, in sorted order.
            std::set<std::string> browsers;
            for (const auto& problem : unread) {
                browsers.insert(problem.browser);
            }
            cookies::Log::alert("DAAppDelegate",
                                fmt::format("The scheduled cleaning could not read every cookie of {}; it "
                                            "cleaned only the cookies it could read.",
                                            fmt::join(browsers, ", ")));
        }
        // A cleaning that could not begin safely, or left cookies in a store,
        // is a failed run, for the timer's status as for the log.
        status = refused || !cleaned || !unread.empty() ? 1 : 0;
        // A schedule with only the cookie action ends here; status was 0 before this block, since
        // the lock was held.
        if (actions.size() == 1) {
            return status;
        }
    }
    if (capAction && cleaning) {
        // max keeps any earlier failure: cookie status 1 with cap status 0 still gives 1.
        status = std::max(status, runLifetimeCap(filter, store));
    }
    const bool maintenance = std::any_of(actions.begin(), actions.end(), [](const std::string& flag) {
        return flag != kCookiesAction && flag != kCapAction;
    });
    // With neither cookie nor cap action, which means an empty action list, runMaintenance is
    // still called and logs that nothing is named.
    if (maintenance || (!cookiesAction && !capAction)) {
        runMaintenance(filter, actions);
    }
    return status;
}

int DAAppDelegate::runLifetimeCap(cookies::DACookieFilter& filter,
                                  const std::shared_ptr<DAApplicationStore>& store) {
    const auto days = defaults_.integerForKey(DACookieLifetimeCap::kCookieLifetimeCapDays);
    // Example: 0 or 401 days is skipped with status 1; 30 days goes on.
    if (days < 1 || days > 400) {
        cookies::Log::alert("DAAppDelegate", fmt::format("The scheduled lifetime cap was skipped: {} days is "
                                                         "no lifetime between 1 and 400 days.",
                                                         days));
        return 1;
    }
    DACookieBrowser browser(filter, ui_, defaults_, store);
    // A scheduled run asks nothing.
    browser.setScheduleBlock([](const std::string&) {});
    std::vector<std::string> unreadable;
    // Changes are computed across every current browser instance, with keeplisted statuses spared.
    // Stores that cannot be read add a reason to unreadable instead of stopping the run.
    const auto changes = DACookieLifetimeCap::changesInStores(
        filter.currentBrowserInstances(), static_cast<int>(days), cookies::Date::now(),
        DACookieLifetimeCap::sparing(DACookieList(store).allStatuses(), nullptr), unreadable);
    const auto result = DACookieRewrite::throughBrowser(browser).perform(changes);
    // Unreadable stores are logged before a refusal is checked, so they appear in either case.
    for (const auto& reason : unreadable) {
        cookies::Log::alert("DAAppDelegate", "The scheduled lifetime cap could not read " + reason);
    }
    if (result.refusal) {
        cookies::Log::alert("DAAppDelegate",
                            "The scheduled lifetime cap changed nothing: " + *result.refusal);
        return 1;
    }
    cookies::Log::message("DAAppDelegate",
                          fmt::format("The scheduled lifetime cap gave {} cookies at most {} "
                                      "days; {} could not be changed.",
                                      result.changed, days, result.failures.size()));
    // Example: 12 changed with one failure, or any unreadable store, gives status 1.
    return result.failures.empty() && unreadable.empty() ? 0 : 1;
}

bool DAAppDelegate::quitQuillmoor(const std::shared_ptr<DAApplicationStore>& store, bool mayAsk) {
    DACookieTrash trash(store);
    // Any stored value under the key counts as the remembered choice; it is the same key the
    // alert's suppression button is tied to.
    if (!defaults_.objectForKey(kEmptyTrashOnQuit).isNone()) {
        trash.emptyTrash();
        return true;
    }
    if (trash.numberOfTrashedObjects() == 0) {
        return true;
    }
    if (!mayAsk) {
        // Nobody to ask: the trash stays as it is.
        return true;
    }
    DAAlert alert(ui_, defaults_);
    alert.alertStyle = UserInterface::Style::Critical;
    alert.suppressionButtonPreferenceKey = kEmptyTrashOnQuit;
    alert.messageText = tr("You still have items in your cookie trash.");
    alert.informativeText = tr("If you quit now, your cookie trash will be emptied. This cannot be undone.");
    alert.buttons = {tr("Empty Trash"), tr("Cancel")};
    // Only the first button empties the trash and allows quitting; Cancel answers false, so the
    // program keeps running.
    if (alert.runModal() == DAAlert::kFirstButtonReturn) {
        trash.emptyTrash();
        return true;
    }
    return false;
}

void DAAppDelegate::showNotificationWithTitle(const std::string& title, const std::string& message) {
    if (!defaults_.boolForKey(kShowNotificationCenterNotifications)) {
        return;
    }
    // Duplicates are judged by the exact title and message pair. The list only grows during the
    // run, one entry per pair delivered; nothing is recorded while the preference is off.
    const std::pair<std::string, std::string> notification{title, message};
    if (std::find(deliveredNotifications_.begin(), deliveredNotifications_.end(), notification) !=
        deliveredNotifications_.end()) {
        return;
    }
    deliveredNotifications_.push_back(notification);
    ui_.notify(title, message);
}

void DAAppDelegate::runMaintenance(cookies::DACookieFilter& filter, const std::vector<std::string>& actions) {
    // Task numbers are passed on to DAMaintainTab::maintain as they stand.
    static const std::vector<std::pair<std::string, unsigned long>> kTasks = {
        {"-kQMCache", 1}, {"-kQMLocalStorage", 2}, {"-kQMHistory", 3}, {"-kQMDownloads", 4}};
    std::vector<unsigned long> tasks;
    // Tasks follow this table's order, not the schedule's: [-kQMHistory, -kQMCache] gives [1, 3].
    // Unknown flags are ignored.
    for (const auto& [flag, task] : kTasks) {
        if (std::find(actions.begin(), actions.end(), flag) != actions.end()) {
            tasks.push_back(task);
        }
    }
    if (tasks.empty()) {
        // A schedule naming no maintenance action has nothing left to do.
        cookies::Log::alert("DAAppDelegate", "The schedule names no maintenance action.");
        return;
    }
    auto options = cookies::DAMaintenanceController::Options::forFilter(filter);
    // The manifest is always replaced by maintenanceManifest_, as set through
    // setMaintenanceManifest.
    options.manifest = maintenanceManifest_;
    DAMaintainTab maintenance(ui_, defaults_, std::move(options));
    maintenance.maintain(tasks, false);
}

std::string DAAppDelegate::definitionsStatusLine(bool updateRequired) {
    return updateRequired ? tr("➜ Warning: Your cookie definitions are outdated!")
                          : tr("✓ Your cookie definitions are up-to-date.");
}

} // namespace quillmoor
