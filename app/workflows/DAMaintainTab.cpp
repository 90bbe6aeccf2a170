/*
 * Drives a DAMaintenanceController for the maintenance screen. The constructor applies the
 * download-age preference and registers the tab as the controller's delegate. reloadData() asks
 * the controller for each task's size. maintain() starts the chosen tasks and then runs the main
 * queue until every task has reported completion. Errors and cleaned paths come back through the
 * delegate methods, which set failed_ and update the status line. The destructor unregisters the
 * delegate, so the controller has no pointer left to a destroyed tab.
 */
#include "DAMaintainTab.h"

#include "DAAlert.h"
#include "DATranslation.h"
#include "MainQueue.h"
#include "UserDefaults.h"

#include <algorithm>

namespace quillmoor {

namespace {
constexpr const char* kDeleteDownloadsByAge = "kDeleteDownloadsByAge";
constexpr const char* kDeleteDownloadsByAgeInterval = "kDeleteDownloadsByAgeInterval";
} // namespace

DAMaintainTab::DAMaintainTab(UserInterface& ui, cookies::UserDefaults& defaults,
                             cookies::DAMaintenanceController::Options options)
    : ui_(ui), defaults_(defaults), controller_([&] {
          // This lambda runs during member initialisation, before the constructor body. When the
          // caller gave no defaults, the controller gets the tab's own defaults object, so both
          // read the same preferences.
          if (!options.defaults) {
              options.defaults = &defaults;
          }
          return std::move(options);
      }()) {
    // The age limit is set only while the by-age preference is on. The stored integer interval is
    // passed on as a double, so 30 becomes 30.0.
    if (defaults_.boolForKey(kDeleteDownloadsByAge)) {
        controller_.setMaximumDownloadAge(
            static_cast<double>(defaults_.integerForKey(kDeleteDownloadsByAgeInterval)));
    }
    // The delegate is registered only after the controller has been configured.
    controller_.setDelegate(this);
}

DAMaintainTab::~DAMaintainTab() {
    controller_.setDelegate(nullptr);
}

DAMaintainTab::Measurement DAMaintainTab::reloadData() {
    Measurement measurement;
    // Tasks are numbered 1 to 4, and the total adds up each one's bytes. For example, sizes 100,
    // 0, 2048 and 50 give a total of 2198.
    for (unsigned long task = 1; task <= 4; ++task) {
        const auto bytes = controller_.statusForTask(task);
        measurement.sizes.emplace_back(task, bytes);
        measurement.total += bytes;
    }
    return measurement;
}

std::string DAMaintainTab::summaryLine(std::uint64_t total) {
    return trf("Quillmoor can free up to {} of space on your Mac. Click on \"Run Tasks\" to begin.",
               cookies::DAMaintenanceController::localizedStringFromFileSize(total));
}

std::string DAMaintainTab::sizeText(std::uint64_t bytes) {
    // A size of zero is shown as the word "Clean" instead of a formatted size.
    return bytes == 0 ? tr("Clean") : cookies::DAMaintenanceController::localizedStringFromFileSize(bytes);
}

bool DAMaintainTab::toggleTask(unsigned long task) {
    // Only task 2, the local-storage cleaning, asks for confirmation; any other task is accepted
    // without asking.
    if (task != 2) {
        return true;
    }
    DAAlert alert(ui_, defaults_);
    alert.messageText =
        tr("Cleaning the HTML Local & Global Storage will reset your web browsers' extensions.");
    alert.informativeText = tr("This cannot be undone.");
    alert.buttons = {tr("Continue"), tr("Cancel")};
    alert.suppressionButtonPreferenceKey = kShowLocalStorageAlert;
    alert.helpPage = "maintenance_programs.html";
    return alert.runModal() == DAAlert::kFirstButtonReturn;
}

bool DAMaintainTab::maintain(std::vector<unsigned long> tasks, bool confirm) {
    // Sorting and dropping duplicates turns {3, 1, 3} into 1 then 3. The progress total and the
    // count of completions awaited are then both 2.
    std::sort(tasks.begin(), tasks.end());
    tasks.erase(std::unique(tasks.begin(), tasks.end()), tasks.end());
    // The question comes before the empty check, so declining answers false even when no task was
    // chosen.
    if (confirm) {
        DAAlert alert(ui_, defaults_);
        alert.messageText = tr("Quillmoor will now run the selected maintenance tasks.");
        alert.informativeText =
            tr("Please note that the items marked for deletion will be permanently deleted.");
        alert.buttons = {tr("Run Tasks"), tr("Cancel")};
        alert.suppressionButtonPreferenceKey = kShowMaintainAlert;
        if (alert.runModal() != DAAlert::kFirstButtonReturn) {
            return false;
        }
    }
    if (tasks.empty()) {
        // Nothing chosen: nothing starts and nothing is reported.
        return true;
    }
    // Counted down on the main queue; `maintain` may wait on a worker.
    std::atomic<std::size_t> pending = tasks.size();
    // The flag is reset before any task starts, so an error from an earlier run does not count
    // against this one.
    failed_ = false;
    // The block holds `pending`, a local variable, by reference. Each completion lowers it by one
    // and moves the progress bar one step.
    controller_.setCompletionBlock([this, &pending] {
        --pending;
        ui_.progressAdvance(1);
    });
    ui_.progressStart(tr("Running maintenance tasks ..."), static_cast<double>(tasks.size()));
    // Every task is started before the wait, so they can run at the same time instead of one after
    // another.
    for (const auto task : tasks) {
        controller_.maintainSystemWithTask(task);
    }
    // The completions arrive on the main queue, one per task.
    cookies::MainQueue::shared().runUntil([&pending] { return pending.load() == 0; });
    // The block is cleared right after the wait, while `pending` still exists.
    controller_.setCompletionBlock(nullptr);
    ui_.progressFinish();
    // The sound plays and the notification is sent only when no delegate error arrived during the
    // run. The notification also needs its preference to be on.
    if (!failed_) {
        ui_.playSound("Cleaning_Completed");
    }
    if (!failed_ && defaults_.boolForKey("kShowNotificationCenterNotifications")) {
        ui_.notify(tr("Your Mac is clean!"),
                   trf("Quillmoor has removed {} of unnecessary files from your Mac so far.",
                       controller_.totalSpaceFreed()));
    }
    return !failed_;
}

void DAMaintainTab::didEncounterError(cookies::DAMaintenanceController&, const cookies::DAError& error) {
    // This sets the flag that maintain() reads after the wait. A message is shown for each error,
    // so two failing tasks show two messages.
    failed_ = true;
    ui_.showMessage(
        tr("An error occurred when attempting to maintain your Mac. The operation has been aborted."),
        error.localizedDescription(), UserInterface::Style::Critical);
}

void DAMaintainTab::didProcessPath(cookies::DAMaintenanceController&, const std::string& location) {
    // Shows each cleaned path as it is reported, so the status line holds the most recent one.
    ui_.setStatus(trf("Cleaned \"{}\"", location));
}

} // namespace quillmoor
