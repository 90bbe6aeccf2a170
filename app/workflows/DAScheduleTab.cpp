/*
 * Turns stored schedules into launch-agent dictionaries, writes them as job files in the agents
 * folder and keeps the user's scheduler in step with the store. saveSchedule checks the editor and
 * `agents_.programRefusal()`, stores through a DAScheduleManager and then calls
 * createJobForSchedule, which writes the file, takes the old job out of the scheduler and submits
 * the new one. removeSchedule deletes the file, removes a loaded job and then the stored schedule,
 * and cleanupJobs deletes agent files and units whose schedule is no longer stored. Each
 * DAScheduleManager is made on the spot over the shared store, while the interface and the agents
 * are held by reference.
 */
#include "DAScheduleTab.h"

#include "DALocalizedDateFormatter.h"
#include "DAScheduleCalendar.h"
#include "DAScheduleManager.h"
#include "DATranslation.h"
#include "Log.h"

#include <fmt/format.h>

#include <atomic>
#include <set>

namespace quillmoor {

namespace fs = std::filesystem;

namespace {
// Tag given to Log::message for the errors logged here.
constexpr const char* kClassName = "DAScheduleTab";

// A medium date with a short time, as executionText shows it.
std::string formatted(cookies::Date date) {
    using cookies::DALocalizedDateFormatter::Style;
    return cookies::DALocalizedDateFormatter::localizedStringFromDate(date, Style::Medium, Style::Short);
}
} // namespace

DAScheduleTab::DAScheduleTab(UserInterface& ui, std::shared_ptr<DAApplicationStore> store,
                             cookies::LaunchAgents& agents)
    : ui_(ui), store_(std::move(store)), agents_(agents) {}

// Label and the last program argument are the schedule name, so the job file and the loaded job
// are found again by that name. A positive interval always sets Minute and Hour, adds Weekday only
// for kWeekly and Day only for kEveryFourWeeks; any other positive interval fires every day.
// Example: weekly from a Tuesday at 09:30 gives Minute 30, Hour 9, Weekday 2. Of the non-positive
// intervals, only kAtLogin gets RunAtLoad; any other gets no start key at all.
cookies::PropertyList DAScheduleTab::jobForSchedule(const DASchedule& schedule) {
    auto job = cookies::PropertyList::dictionary();
    job.set("Label", schedule.name());
    job.set("Disabled", schedule.disabled());
    job.set("ProgramArguments", cookies::PropertyList::Array{cookies::PropertyList("quillmoor"),
                                                             cookies::PropertyList("-schedule"),
                                                             cookies::PropertyList(schedule.name())});
    // Fields in the local time zone, so the calendar keys follow local clock time.
    const auto start = DAScheduleCalendar::components(schedule.startDate());
    if (schedule.timeInterval() > 0) {
        auto calendar = cookies::PropertyList::dictionary();
        calendar.set("Minute", start.minute);
        calendar.set("Hour", start.hour);
        if (schedule.timeInterval() == DASchedule::kWeekly) {
            calendar.set("Weekday", start.weekday);
        }
        if (schedule.timeInterval() == DASchedule::kEveryFourWeeks) {
            calendar.set("Day", start.day);
        }
        job.set("StartCalendarInterval", std::move(calendar));
    } else if (schedule.timeInterval() == DASchedule::kAtLogin) {
        job.set("RunAtLoad", true);
    }
    return job;
}

// jobFileName is the same mapping cleanupJobs uses to recognise the files of current schedules.
fs::path DAScheduleTab::properPathForJobNamed(const std::string& name) const {
    return agents_.folder() / cookies::LaunchAgents::jobFileName(name);
}

bool DAScheduleTab::statusForJobNamed(const std::string& name) {
    return agents_.isJobLoaded(name);
}

bool DAScheduleTab::createJobForSchedule(const DASchedule& schedule) {
    const auto job = jobForSchedule(schedule);
    // The file is written before the scheduler is touched, so a failed write leaves any loaded job
    // as it was and returns false.
    if (!agents_.writeJobFile(properPathForJobNamed(schedule.name()), job)) {
        return false;
    }
    // The result does not matter: there may be no job to remove.
    (void)agents_.removeJob(schedule.name());
    // An at-login job is not submitted; it loads through RunAtLoad at the next login.
    if (schedule.timeInterval() != DASchedule::kAtLogin) {
        // A submission error is only logged; the call still returns true because the file was
        // written.
        if (const auto error = agents_.submitJob(job)) {
            cookies::Log::message(kClassName, fmt::format("Error: {}", error->localizedDescription()));
        }
    }
    sayWhenJobsWait();
    return true;
}

void DAScheduleTab::sayWhenJobsWait() {
    // Static, so shared by every tab: exchange sets it and returns the old value, and the message
    // shows at most once per run.
    static std::atomic<bool> said{false};
    if (agents_.takesEffectAtNextLogin() && !said.exchange(true)) {
        ui_.showMessage(tr("No scheduler of your session answers now."),
                        tr("The schedule is written and takes effect at your next login."),
                        UserInterface::Style::Informational);
    }
}

// The set holds job file names, not schedule names. Only files passing isOwnJobFileName are
// candidates, so other agents in the folder stay. An error opening the folder lands in `error` and
// leaves nothing listed.
std::vector<std::string> DAScheduleTab::cleanupJobs() {
    std::set<std::string> current;
    for (const auto& schedule : DAScheduleManager(store_).allSchedules()) {
        current.insert(cookies::LaunchAgents::jobFileName(schedule.name()));
    }
    // Paths are collected first and deleted afterwards, so the folder is not changed while it is
    // being iterated.
    std::vector<fs::path> stale;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(agents_.folder(), error)) {
        const auto name = entry.path().filename().string();
        if (current.count(name) == 0 && cookies::LaunchAgents::isOwnJobFileName(name)) {
            stale.push_back(entry.path());
        }
    }
    std::vector<std::string> removed;
    for (const auto& file : stale) {
        const auto name = file.filename().string();
        cookies::Log::line(fmt::format("[INFO] Removing inactive job \"{}\" ...", name));
        // Only files whose deletion succeeded are answered.
        if (agents_.deleteJobFile(file)) {
            removed.push_back(name);
        }
    }
    // Scheduler units outside `current` go too; they are logged but not part of the answer.
    for (const auto& unit : agents_.removeJobsExcept(current)) {
        cookies::Log::line(fmt::format("[INFO] Removing inactive job \"{}\" ...", unit));
    }
    return removed;
}

std::optional<DASchedule> DAScheduleTab::saveSchedule(const Editor& editor) {
    // Checked before anything is stored; when both are missing, the missing actions are the reason
    // shown.
    if (editor.actions.empty() || editor.name.empty()) {
        ui_.showMessage(tr("Your schedule could not be saved."),
                        editor.actions.empty() ? tr("Please add some actions to your schedule before saving.")
                                               : tr("Please name your schedule before saving."),
                        UserInterface::Style::Critical);
        return std::nullopt;
    }
    // Nothing is stored when no job may be written for it.
    if (const auto why = agents_.programRefusal()) {
        cookies::Log::message(kClassName,
                              fmt::format("The schedule \"{}\" was not saved: {}.", editor.name, *why));
        ui_.showMessage(
            tr("Your schedule could not be saved."),
            trf("Schedules must not start a program that others can change: {}. Install Quillmoor "
                "in a folder that only you or the system can change.",
                *why),
            UserInterface::Style::Critical);
        return std::nullopt;
    }
    DAScheduleManager manager(store_);
    // An empty selected name, or one no longer stored, leaves `existing` empty, so the schedule is
    // added as new.
    auto existing =
        editor.selectedName.empty() ? std::nullopt : manager.scheduleWithName(editor.selectedName);
    // Copying the stored schedule keeps the fields the editor does not hold, such as the last run
    // date.
    DASchedule schedule = existing ? *existing : DASchedule(editor.name);
    schedule.setName(editor.name);
    schedule.setActions(editor.actions);
    schedule.setStartDate(editor.startDate);
    schedule.setTimeInterval(editor.timeInterval);
    schedule.setDisabled(editor.disabled);
    // Update or add follows whether a stored schedule was found, and decides the "updated" or
    // "saved" wording below.
    const bool stored = existing ? manager.updateSchedule(schedule) : manager.addSchedule(schedule);
    if (!stored) {
        ui_.showMessage(tr("Your schedule could not be saved."), "", UserInterface::Style::Critical);
        return std::nullopt;
    }
    // Its result does not change what is shown or returned.
    createJobForSchedule(schedule);
    if (schedule.disabled()) {
        ui_.showMessage(tr("Your cleaning schedule has been disabled."),
                        tr("Your schedule won't run until you enable it again."),
                        UserInterface::Style::Critical);
    } else {
        ui_.showMessage(existing ? tr("Your cleaning schedule has been updated.")
                                 : tr("Your cleaning schedule has been saved."),
                        trf("Your schedule will now run {}.", intervalTitle(schedule.timeInterval())),
                        UserInterface::Style::Informational);
    }
    return schedule;
}

// Button 0 is "Remove" and cancelling maps to index 1, so only an explicit "Remove" confirms.
bool DAScheduleTab::confirmRemoval() {
    UserInterface::Question question;
    question.message = tr("Remove this cleaning schedule?");
    question.informativeText = tr("This cannot be undone.");
    question.buttons = {tr("Remove"), tr("Cancel")};
    question.cancelIndex = 1;
    question.style = UserInterface::Style::Warning;
    return ui_.ask(question).button == 0;
}

bool DAScheduleTab::removeSchedule(const DASchedule& schedule) {
    (void)agents_.deleteJobFile(properPathForJobNamed(schedule.name()));
    // Only a loaded job is removed from the scheduler; an error is logged and does not stop
    // removal from the store.
    if (statusForJobNamed(schedule.name())) {
        if (const auto error = agents_.removeJob(schedule.name())) {
            cookies::Log::message(kClassName, fmt::format("Error: {}", error->localizedDescription()));
        }
    }
    // The answer is the store's result alone.
    return DAScheduleManager(store_).removeSchedule(schedule);
}

bool DAScheduleTab::rewriteAllJobs() {
    bool written = true;
    for (const auto& schedule : DAScheduleManager(store_).allSchedules()) {
        // createJobForSchedule stands first in the `&&`, so every schedule is still written after
        // a failure instead of being short-circuited.
        written = createJobForSchedule(schedule) && written;
    }
    return written;
}

std::string DAScheduleTab::intervalTitle(double timeInterval) {
    // Any interval below 1 reads "at login", matching nextRunDate's nothing; every interval that
    // is neither weekly nor every four weeks reads "daily".
    if (timeInterval < 1) {
        return tr("at login");
    }
    if (timeInterval == DASchedule::kWeekly) {
        return tr("weekly");
    }
    if (timeInterval == DASchedule::kEveryFourWeeks) {
        return tr("every four weeks");
    }
    return tr("daily");
}

std::string DAScheduleTab::executionText(const DASchedule& schedule, cookies::Date now) {
    if (schedule.disabled()) {
        return tr("Quillmoor will not run this schedule until it is re-enabled.");
    }
    const auto& last = schedule.lastRunDate();
    if (schedule.timeInterval() < 1) {
        return last ? trf("This schedule will run at login. It last ran on {}.", formatted(*last))
                    : tr("This schedule will run at login.");
    }
    // Intervals below 1 returned above, so nextRunDate always has a date here. Example: daily from
    // Monday 09:00 with now Wednesday 12:00: Tuesday 09:00 lies 27 hours behind, ceil(27/24) = 2
    // days more gives Thursday 09:00.
    const auto next = DAScheduleCalendar::nextRunDate(schedule, now).value_or(schedule.startDate());
    return last ? trf("This schedule will run on {}. It last ran on {}.", formatted(next), formatted(*last))
                : trf("This schedule will run on {}.", formatted(next));
}

} // namespace quillmoor
