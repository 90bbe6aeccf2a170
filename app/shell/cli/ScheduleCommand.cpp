#include "ScheduleCommand.h"

#include "DAScheduleAction.h"
#include "DAScheduleManager.h"
#include "DATranslation.h"
#include "GroupPresenter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace quillmoor::cli {

namespace {
// The actions by the names the command takes.
const std::map<std::string, std::string>& actionFlags() {
    static const std::map<std::string, std::string> flags = {{"cookies", "-kQMCookies"},
                                                             {"cache", "-kQMCache"},
                                                             {"local-storage", "-kQMLocalStorage"},
                                                             {"history", "-kQMHistory"},
                                                             {"downloads", "-kQMDownloads"}};
    return flags;
}

std::string actionName(const std::string& flag) {
    for (const auto& [name, known] : actionFlags()) {
        if (known == flag) {
            return name;
        }
    }
    return flag;
}
} // namespace

CLI::App* ScheduleCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand(
        "schedule", "Show or change the cleaning schedules (list | add NAME ACTION... | remove NAME); "
                    "actions: cookies, cache, local-storage, history, downloads");
    command->add_option("arguments", arguments_, "list, add NAME ACTION... or remove NAME");
    return command;
}

int ScheduleCommand::print(CliProgram& program) {
    const auto schedules = DAScheduleManager(program.store()).allSchedules();
    if (program.options().json) {
        auto document = nlohmann::json::array();
        for (const auto& schedule : schedules) {
            auto actions = nlohmann::json::array();
            for (const auto& flag : schedule.actions()) {
                actions.push_back(actionName(flag));
            }
            const auto& last = schedule.lastRunDate();
            document.push_back(
                {{"name", schedule.name()},
                 {"actions", actions},
                 {"lastRun", last ? nlohmann::json(GroupPresenter::iso8601(last->timeIntervalSince1970()))
                                  : nlohmann::json(nullptr)}});
        }
        std::printf("%s\n", GroupPresenter::text(document).c_str());
        return kDone;
    }
    for (const auto& schedule : schedules) {
        std::string actions;
        for (const auto& flag : schedule.actions()) {
            actions += (actions.empty() ? "" : ", ") + actionName(flag);
        }
        const auto& last = schedule.lastRunDate();
        std::printf("%s\n", trf("{}: {}; last run {}", schedule.name(), actions,
                                last ? GroupPresenter::iso8601(last->timeIntervalSince1970()) : tr("never"))
                                .c_str());
    }
    return kDone;
}

int ScheduleCommand::run(CliProgram& program) {
    const std::string action = arguments_.empty() ? "list" : arguments_.front();
    DAScheduleManager manager(program.store());
    if (action == "list" && arguments_.size() <= 1) {
        return print(program);
    }
    if (action == "add" && arguments_.size() >= 3) {
        DASchedule schedule(arguments_[1]);
        std::vector<std::string> flags;
        for (auto name = arguments_.begin() + 2; name != arguments_.end(); ++name) {
            const auto flag = actionFlags().find(*name);
            if (flag == actionFlags().end()) {
                return fail(kBadUsage,
                            fmt::format("\"{}\" is no action (cookies, cache, local-storage, history, "
                                        "downloads)",
                                        *name));
            }
            if (std::find(flags.begin(), flags.end(), flag->second) == flags.end()) {
                flags.push_back(flag->second);
            }
        }
        schedule.setActions(std::move(flags));
        schedule.setStartDate(cookies::Date::now());
        if (!manager.addSchedule(schedule)) {
            return fail(kFailed, fmt::format("the schedule \"{}\" could not be stored", schedule.name()));
        }
        program.ui().showMessage(trf("The schedule \"{}\" runs when \"quillmoor -schedule {}\" is started.",
                                     schedule.name(), schedule.name()),
                                 "", UserInterface::Style::Informational);
        return program.options().json ? print(program) : kDone;
    }
    if (action == "remove" && arguments_.size() == 2) {
        const auto schedule = manager.scheduleWithName(arguments_[1]);
        if (!schedule) {
            return fail(kFailed, fmt::format("there is no schedule named \"{}\"", arguments_[1]));
        }
        if (!manager.removeSchedule(*schedule)) {
            return fail(kFailed, fmt::format("the schedule \"{}\" could not be removed", arguments_[1]));
        }
        return program.options().json ? print(program) : kDone;
    }
    return fail(kBadUsage, "usage: schedule [list | add NAME ACTION... | remove NAME]");
}

} // namespace quillmoor::cli
