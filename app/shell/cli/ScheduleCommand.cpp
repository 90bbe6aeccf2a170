/*
 * Parses the schedule subcommand's arguments and options and turns them into the list output or
 * into saves, edits, toggles and removals of schedules. run takes the action from the first
 * argument and checks that --start, --every and --rename belong to that action. It then either
 * prints, or looks up the named schedule and hands an Editor to a DAScheduleTab. flags and editor
 * turn action names and option text into the Editor's fields and report bad usage through fail.
 * add and edit build the Editor, and saved turns the save result into the exit status; in JSON
 * mode each successful change ends by printing the whole list.
 */
#include "ScheduleCommand.h"

#include "Choices.h"

#include "DAHelperTool.h"
#include "DAScheduleAction.h"
#include "DAScheduleCalendar.h"
#include "DAScheduleManager.h"
#include "DATranslation.h"
#include "GroupPresenter.h"
#include "TerminalText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace quillmoor::cli {

namespace {
// The actions by the names the command takes.
const std::map<std::string, std::string>& actionFlags() {
    // Keys are the names users type and print shows; values are the flags stored in a schedule. A
    // flag missing from this table is printed as stored, by actionName.
    static const std::map<std::string, std::string> flags = {
        {"cookies", "-kQMCookies"}, {"cache", "-kQMCache"},         {"local-storage", "-kQMLocalStorage"},
        {"history", "-kQMHistory"}, {"downloads", "-kQMDownloads"}, {"cap", "-kQMCapLifetimes"}};
    return flags;
}

// The intervals by the names `--every` takes.
const std::map<std::string, double>& intervals() {
    // The same table serves both parsing --every in editor and naming a stored interval in
    // intervalName.
    static const std::map<std::string, double> values = {{"day", DASchedule::kDaily},
                                                         {"week", DASchedule::kWeekly},
                                                         {"4weeks", DASchedule::kEveryFourWeeks},
                                                         {"login", DASchedule::kAtLogin}};
    return values;
}

// Reverse lookup by exact equality. An interval that matches no entry is named login when below 1
// and day otherwise, so 0.5 prints as login and 3 as day.
std::string intervalName(double interval) {
    for (const auto& [name, value] : intervals()) {
        if (value == interval) {
            return name;
        }
    }
    return interval < 1 ? "login" : "day";
}

// Flags not in the table come back unchanged, so a schedule saved with an unknown flag still lists
// it.
std::string actionName(const std::string& flag) {
    for (const auto& [name, known] : actionFlags()) {
        if (known == flag) {
            return name;
        }
    }
    return flag;
}

// "YYYY-MM-DD HH:MM" in local time.
std::optional<cookies::Date> parseStart(const std::string& text) {
    DAScheduleCalendar::Components fields;
    char separator[4] = {};
    // Exactly 16 characters are required, so nothing can follow the minute. The separator between
    // date and time may be a space or a T; it is read into separator, whose four bytes hold that
    // one character and its terminator. All six fields must convert, otherwise nothing is returned
    // and editor reports the text.
    if (text.size() != 16 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d%1[ T]%2d:%2d", &fields.year, &fields.month, &fields.day,
                    separator, &fields.hour, &fields.minute) != 6) {
        return std::nullopt;
    }
    return DAScheduleCalendar::date(fields);
}

// Printed for any argument count or option that run does not accept for the chosen action.
const char* const kUsage =
    "usage: schedule [list | add NAME ACTION... | edit NAME [ACTION...] | enable NAME | "
    "disable NAME | remove NAME] [--start \"YYYY-MM-DD HH:MM\"] "
    "[--every day|week|4weeks|login] [--rename NEW]";
} // namespace

CLI::App* ScheduleCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand(
        "schedule",
        "Show or change the cleaning schedules (list | add NAME ACTION... | edit NAME [ACTION...] | "
        "enable NAME | disable NAME | remove NAME); actions: cookies, cache, local-storage, "
        "history, downloads, cap (lifetimes of kCookieLifetimeCapDays days)");
    command->add_option("arguments", arguments_,
                        "list, add NAME ACTION..., edit NAME, enable, disable, remove");
    // Kept as text and parsed in editor, so a bad value is reported only when the action is add or
    // edit.
    command->add_option("--start", start_, "The first run, \"YYYY-MM-DD HH:MM\" (default: now)");
    suggest(command->add_option("--every", every_, "How often: day (default), week, 4weeks or login"),
            {"day", "week", "4weeks", "login"});
    command->add_option("--rename", rename_, "A new name for the edited schedule");
    return command;
}

// JSON mode prints one array of objects whose action names are already mapped back from flags.
// Text mode prints one line per schedule, with the actions joined by commas and followed by the
// status text.
int ScheduleCommand::print(CliProgram& program) {
    const auto schedules = DAScheduleManager(program.store()).allSchedules();
    const auto now = cookies::Date::now();
    if (program.options().json) {
        auto document = nlohmann::json::array();
        for (const auto& schedule : schedules) {
            auto actions = nlohmann::json::array();
            for (const auto& flag : schedule.actions()) {
                actions.push_back(actionName(flag));
            }
            const auto& last = schedule.lastRunDate();
            const auto next = DAScheduleCalendar::nextRunDate(schedule, now);
            document.push_back(
                {{"name", schedule.name()},
                 {"actions", actions},
                 {"every", intervalName(schedule.timeInterval())},
                 {"start", GroupPresenter::iso8601(schedule.startDate().timeIntervalSince1970())},
                 {"disabled", schedule.disabled()},
                 {"lastRun", last ? nlohmann::json(GroupPresenter::iso8601(last->timeIntervalSince1970()))
                                  : nlohmann::json(nullptr)},
                 {"nextRun", next && !schedule.disabled()
                                 ? nlohmann::json(GroupPresenter::iso8601(next->timeIntervalSince1970()))
                                 : nlohmann::json(nullptr)},
                 {"status", DAScheduleTab::executionText(schedule, now)}});
        }
        std::printf("%s\n", GroupPresenter::text(document).c_str());
        return kDone;
    }
    for (const auto& schedule : schedules) {
        std::string actions;
        for (const auto& flag : schedule.actions()) {
            actions += (actions.empty() ? "" : ", ") + actionName(flag);
        }
        // A schedule's name may come from an imported file.
        std::printf("%s\n", trf("{}: {}; {}", cookies::TerminalText::printable(schedule.name()), actions,
                                DAScheduleTab::executionText(schedule, now))
                                .c_str());
    }
    return kDone;
}

// Example: for the arguments add Nightly cookies cache cookies with first 2, this gives the
// cookies and cache flags once each, in the order typed. The first unknown name stops the loop
// with kBadUsage. Callers pass first only when arguments_ reaches past it.
std::optional<std::vector<std::string>> ScheduleCommand::flags(std::size_t first) const {
    std::vector<std::string> result;
    for (auto name = arguments_.begin() + static_cast<std::ptrdiff_t>(first); name < arguments_.end();
         ++name) {
        const auto flag = actionFlags().find(*name);
        if (flag == actionFlags().end()) {
            fail(kBadUsage,
                 fmt::format("\"{}\" is no action (cookies, cache, local-storage, history, downloads, cap)",
                             *name));
            return std::nullopt;
        }
        if (std::find(result.begin(), result.end(), flag->second) == result.end()) {
            result.push_back(flag->second);
        }
    }
    return result;
}

// Only options that were given override base. add therefore keeps the current time, and an edit
// keeps the schedule's own start and interval. Example: --every week sets the weekly interval and
// leaves startDate untouched.
std::optional<DAScheduleTab::Editor> ScheduleCommand::editor(DAScheduleTab::Editor base) const {
    if (!start_.empty()) {
        const auto start = parseStart(start_);
        if (!start) {
            fail(kBadUsage, fmt::format("--start must be \"YYYY-MM-DD HH:MM\", not \"{}\"", start_));
            return std::nullopt;
        }
        base.startDate = *start;
    }
    if (!every_.empty()) {
        const auto interval = intervals().find(every_);
        if (interval == intervals().end()) {
            fail(kBadUsage, fmt::format("--every must be day, week, 4weeks or login, not \"{}\"", every_));
            return std::nullopt;
        }
        base.timeInterval = interval->second;
    }
    return base;
}

// An empty result from saveSchedule becomes kFailed. After a successful save, JSON mode prints the
// whole list so the output shows the stored state.
int ScheduleCommand::saved(CliProgram& program, const std::optional<DASchedule>& schedule) {
    if (!schedule) {
        return kFailed;
    }
    return program.options().json ? print(program) : kDone;
}

int ScheduleCommand::add(CliProgram& program, DAScheduleTab& tab) {
    // Actions and options are checked before the helper tool question, so a mistyped command never
    // prompts for an installation.
    const auto chosen = flags(2);
    if (!chosen) {
        return kBadUsage;
    }
    DAScheduleTab::Editor base;
    base.name = arguments_[1];
    base.actions = *chosen;
    base.startDate = cookies::Date::now();
    const auto edited = editor(base);
    if (!edited) {
        return kBadUsage;
    }
    auto helper = program.helperTool(tab);
    if (!helper->helperToolInstalled()) {
        UserInterface::Question question;
        question.message = tr("Quillmoor needs to install a helper tool in order to run your cookie cleaning "
                              "schedules.");
        question.informativeText = tr("You will be asked to authenticate in the next step.");
        question.buttons = {tr("Install"), tr("Cancel")};
        question.cancelIndex = 1;
        // Button 0 is Install. With --yes TerminalInterface answers 0; without a terminal it takes
        // cancelIndex 1, so the schedule is not added. A failed installation is reported with the
        // same message.
        if (program.ui().ask(question).button != 0 || !helper->installTool(false)) {
            return fail(kFailed, "the helper tool is not installed; the schedule was not added");
        }
    }
    return saved(program, tab.saveSchedule(*edited));
}

int ScheduleCommand::edit(CliProgram& program, DAScheduleTab& tab, const DASchedule& schedule,
                          std::optional<bool> disabled) {
    DAScheduleTab::Editor base;
    // selectedName carries the current name so the save replaces that schedule, while name may be
    // the --rename value.
    base.selectedName = schedule.name();
    base.name = rename_.empty() ? schedule.name() : rename_;
    base.actions = schedule.actions();
    base.startDate = schedule.startDate();
    base.timeInterval = schedule.timeInterval();
    // enable and disable pass a value; edit passes none and keeps the stored state.
    base.disabled = disabled.value_or(schedule.disabled());
    // Actions are replaced only when names follow NAME; edit NAME on its own keeps the stored
    // ones.
    if (arguments_.size() > 2) {
        const auto chosen = flags(2);
        if (!chosen) {
            return kBadUsage;
        }
        base.actions = *chosen;
    }
    const auto edited = editor(base);
    if (!edited) {
        return kBadUsage;
    }
    const auto result = tab.saveSchedule(*edited);
    if (result && result->name() != schedule.name()) {
        // The old name's agent goes at once, as the next clean-up would.
        tab.cleanupJobs();
    }
    return saved(program, result);
}

int ScheduleCommand::run(CliProgram& program) {
    // With no arguments the command lists.
    const std::string action = arguments_.empty() ? "list" : arguments_.front();
    auto& agents = program.launchAgents();
    DAScheduleTab tab(program.ui(), program.store(), agents);
    // The agents of schedules that are gone leave whenever the schedules are looked at.
    tab.cleanupJobs();
    const bool changesOne =
        action == "edit" || action == "enable" || action == "disable" || action == "remove";
    // --rename belongs only to edit, and --start and --every only to add and edit. Any other
    // combination is rejected before the action runs.
    if ((!rename_.empty() && action != "edit") ||
        ((!start_.empty() || !every_.empty()) && action != "add" && action != "edit")) {
        return fail(kBadUsage, kUsage);
    }
    // list takes no operands; add needs a name and at least one action.
    if (action == "list" && arguments_.size() <= 1) {
        return print(program);
    }
    if (action == "add" && arguments_.size() >= 3) {
        return add(program, tab);
    }
    // edit accepts actions after the name, while enable, disable and remove take exactly the name.
    // The schedule must exist before any of these acts.
    if (changesOne && arguments_.size() >= 2 && (action == "edit" || arguments_.size() == 2)) {
        const auto schedule = DAScheduleManager(program.store()).scheduleWithName(arguments_[1]);
        if (!schedule) {
            return fail(kFailed, fmt::format("there is no schedule named \"{}\"", arguments_[1]));
        }
        if (action == "remove") {
            if (!tab.removeSchedule(*schedule)) {
                return fail(kFailed, fmt::format("the schedule \"{}\" could not be removed", arguments_[1]));
            }
            return program.options().json ? print(program) : kDone;
        }
        std::optional<bool> disabled;
        if (action != "edit") {
            // enable gives false and disable gives true.
            disabled = action == "disable";
        }
        return edit(program, tab, *schedule, disabled);
    }
    return fail(kBadUsage, kUsage);
}

} // namespace quillmoor::cli
