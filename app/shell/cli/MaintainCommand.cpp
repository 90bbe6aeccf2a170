/*
 * Maps the task names cache, local-storage, history and downloads to task numbers, then either
 * measures what each maintenance task would free or confirms and runs the named ones. Both paths
 * use a maintenance tab built for the program's filter. With --measure, or with no task named, run
 * hands off to measure. Otherwise each task must be confirmed through toggleTask before maintain
 * runs them all together. JSON output reports the sizes per task, or the space freed so far.
 */
#include "MaintainCommand.h"

#include "Choices.h"

#include "DAMaintainTab.h"
#include "DATranslation.h"
#include "GroupPresenter.h"
#include "UserDefaults.h"

#include <cstdio>
#include <map>

namespace quillmoor::cli {

namespace {
// A function-local static, so the table is built on first use. Its names match the choices
// accepted in attach, which is what lets at() in run find every parsed name.
const std::map<std::string, unsigned long>& taskNames() {
    static const std::map<std::string, unsigned long> names = {
        {"cache", 1}, {"local-storage", 2}, {"history", 3}, {"downloads", 4}};
    return names;
}

// A reverse lookup by linear scan; a number with no name, say 7, comes back as the text "7".
std::string nameOfTask(unsigned long task) {
    for (const auto& [name, number] : taskNames()) {
        if (number == task) {
            return name;
        }
    }
    return std::to_string(task);
}
} // namespace

CLI::App* MaintainCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand(
        "maintain", "Free disk space: browser caches, local storage, histories, downloads");
    command->add_flag("--measure", measure_, "Only say how much each task would free");
    acceptOnly(command->add_option("tasks", tasks_, "cache, local-storage, history, downloads"),
               {"cache", "local-storage", "history", "downloads"});
    return command;
}

int MaintainCommand::measure(CliProgram& program) {
    DAMaintainTab tab(program.ui(), cookies::UserDefaults::standard(),
                      cookies::DAMaintenanceController::Options::forFilter(program.filter()));
    const auto measurement = tab.reloadData();
    if (program.options().json) {
        auto tasks = nlohmann::json::object();
        for (const auto& [task, bytes] : measurement.sizes) {
            tasks[nameOfTask(task)] = bytes;
        }
        const nlohmann::json document = {
            {"tasks", tasks}, {"total", measurement.total}, {"freedSoFar", tab.totalSpaceFreed()}};
        std::printf("%s\n", GroupPresenter::text(document).c_str());
        return kDone;
    }
    for (const auto& [task, bytes] : measurement.sizes) {
        std::printf("%-14s %s\n", nameOfTask(task).c_str(), DAMaintainTab::sizeText(bytes).c_str());
    }
    std::printf("%s\n", DAMaintainTab::summaryLine(measurement.total).c_str());
    return kDone;
}

int MaintainCommand::run(CliProgram& program) {
    if (measure_ || tasks_.empty()) {
        return measure(program);
    }
    DAMaintainTab tab(program.ui(), cookies::UserDefaults::standard(),
                      cookies::DAMaintenanceController::Options::forFilter(program.filter()));
    std::vector<unsigned long> tasks;
    for (const auto& name : tasks_) {
        const auto task = taskNames().at(name);
        // Stops at the first task that is not confirmed, before maintain has been called, so no
        // task at all runs then.
        if (!tab.toggleTask(task)) {
            return fail(kFailed, trf("the {} task was not confirmed; nothing was cleaned", name));
        }
        tasks.push_back(task);
    }
    if (!tab.maintain(tasks, true)) {
        return fail(kFailed, "the maintenance tasks were cancelled or did not complete");
    }
    if (program.options().json) {
        const nlohmann::json document = {{"freedSoFar", tab.totalSpaceFreed()}};
        std::printf("%s\n", GroupPresenter::text(document).c_str());
    }
    return kDone;
}

} // namespace quillmoor::cli
