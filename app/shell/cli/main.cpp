/*
 * Starts the program. The main thread is adopted by the main queue, the command runs, and worker
 * threads get up to five seconds to end. A scheduled start is recognised first by scanning argv by
 * hand. Otherwise CLI11 parses the global options and at most one subcommand, a CliProgram is
 * started with the options, and the first parsed subcommand runs, or the overview when none was
 * given. An exception from either path becomes kFailed with its message.
 */
#include "BrowsersCommand.h"
#include "CleanCommand.h"
#include "CliProgram.h"
#include "CookieListCommand.h"
#include "DACookieList.h"
#include "DefinitionsCommand.h"
#include "ListCommand.h"
#include "LoginsCommand.h"
#include "MainQueue.h"
#include "MaintainCommand.h"
#include "OverviewCommand.h"
#include "ScheduleCommand.h"
#include "ShowCommand.h"
#include "SimilarCommand.h"
#include "TrashCommand.h"
#include "VisitCommand.h"
#include "WatchCommand.h"
#include "WorkerThreads.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

using namespace quillmoor::cli;

namespace {

// A scheduled run is started as "quillmoor [global options] -schedule NAME":
// the arguments after the global options decide. Answers them when they begin
// with "-schedule", with the global options filled in.
std::optional<std::vector<std::string>> scheduleArguments(int argc, char** argv,
                                                          CliProgram::Options& options) {
    // Scans the leading arguments for the same global options the parser knows, in both "--home
    // DIR" and "--home=DIR" forms; the first other argument stops the scan and must be the
    // schedule flag.
    int at = 1;
    for (; at < argc; ++at) {
        const std::string argument = argv[at];
        const auto value = [&](const std::string& name, std::string& target) {
            // A bare name as the last argument has no value and returns false, so it stops the
            // scan as an unknown argument and no schedule is found.
            if (argument == name && at + 1 < argc) {
                target = argv[++at];
                return true;
            }
            if (argument.rfind(name + "=", 0) == 0) {
                target = argument.substr(name.size() + 1);
                return true;
            }
            return false;
        };
        if (value("--home", options.home) || value("--layout", options.layout)) {
            continue;
        }
        if (argument == "-y" || argument == "--yes") {
            options.yes = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "-v" || argument == "--verbose") {
            options.verbose = true;
        } else {
            break;
        }
    }
    // For example, "quillmoor --json -schedule nightly" sets json and answers {"-schedule",
    // "nightly"}, while "quillmoor list -schedule x" answers nothing, since list is no global
    // option.
    if (at >= argc || std::string(argv[at]) != quillmoor::DAAppDelegate::kScheduleFlag) {
        return std::nullopt;
    }
    // The answer starts with the flag itself, in the form readCommands receives it.
    return std::vector<std::string>(argv + at, argv + argc);
}

// A scheduled run: no questions, the schedule's work, then the quit path.
int runScheduled(CliProgram::Options options, const std::vector<std::string>& arguments) {
    CliProgram program(std::move(options));
    if (const int status = program.start(); status != kDone) {
        return status;
    }
    auto& delegate = program.appDelegate();
    // Exit ends the run at once and Normal falls back to the overview; only Scheduled runs the
    // schedule and then the quit path.
    switch (delegate.readCommands(arguments, program.store())) {
    case quillmoor::DAAppDelegate::Start::Exit:
        return kDone;
    case quillmoor::DAAppDelegate::Start::Normal:
        return OverviewCommand().run(program);
    case quillmoor::DAAppDelegate::Start::Scheduled:
        break;
    }
    const int status = delegate.runSchedule(program.filter(), program.store());
    delegate.quitQuillmoor(program.store(), false);
    return status;
}

} // namespace

static int runCommand(int argc, char** argv) {
    {
        // The block scopes the options the scan filled in, so when no schedule is found the normal
        // parse starts from fresh options.
        CliProgram::Options scheduled;
        if (const auto arguments = scheduleArguments(argc, argv, scheduled)) {
            try {
                return runScheduled(std::move(scheduled), *arguments);
            } catch (const std::exception& e) {
                return fail(kFailed, e.what());
            }
        }
    }

    CLI::App app{"Quillmoor — finds, classifies and removes the cookies of your web browsers", "quillmoor"};
    app.set_version_flag("-V,--version", std::string("Quillmoor ") + QM_VERSION);
    // Global options may also follow the command.
    app.fallthrough();
    // Zero or one subcommand; with none given, the overview runs.
    app.require_subcommand(0, 1);

    CliProgram::Options options;
    app.add_option("--home", options.home, "Work on the user files of this home folder");
    app.add_option("--layout", options.layout, "Where browsers keep their files: macos or linux");
    app.add_flag("-y,--yes", options.yes, "Answer every question with its first choice");
    app.add_flag("--json", options.json, "Print one JSON document on standard output");
    app.add_flag("-v,--verbose", options.verbose, "Say what is being done");

    ListCommand list;
    ShowCommand show;
    CleanCommand clean;
    // Two objects of the same class, told apart by subcommand name and by the list each edits.
    CookieListCommand keeplist("keeplist", quillmoor::DACookieList::kKeeplist);
    CookieListCommand blacklist("blacklist", quillmoor::DACookieList::kBlacklist);
    auto* listApp = list.attach(app);
    auto* showApp = show.attach(app);
    auto* cleanApp = clean.attach(app);
    auto* keeplistApp = keeplist.attach(app);
    auto* blacklistApp = blacklist.attach(app);
    BrowsersCommand browsers;
    DefinitionsCommand definitions;
    auto* browsersApp = browsers.attach(app);
    auto* definitionsApp = definitions.attach(app);
    TrashCommand trash;
    SimilarCommand similar;
    LoginsCommand logins;
    MaintainCommand maintain;
    ScheduleCommand schedule;
    VisitCommand visit;
    WatchCommand watch;
    auto* trashApp = trash.attach(app);
    auto* similarApp = similar.attach(app);
    auto* loginsApp = logins.attach(app);
    auto* maintainApp = maintain.attach(app);
    auto* scheduleApp = schedule.attach(app);
    auto* visitApp = visit.attach(app);
    auto* watchApp = watch.attach(app);

    // CLI11 signals help and version requests as exceptions, and app.exit prints them and gives
    // their exit code; any other parse error is a usage failure.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(kBadUsage, std::string(e.what()) + " (see --help)");
    }

    // The first parsed subcommand is run; when none was parsed, control falls through to the
    // overview.
    try {
        CliProgram program(options);
        if (const int status = program.start(); status != kDone) {
            return status;
        }
        if (listApp->parsed()) {
            return list.run(program);
        }
        if (showApp->parsed()) {
            return show.run(program);
        }
        if (cleanApp->parsed()) {
            return clean.run(program);
        }
        if (keeplistApp->parsed()) {
            return keeplist.run(program);
        }
        if (blacklistApp->parsed()) {
            return blacklist.run(program);
        }
        if (browsersApp->parsed()) {
            return browsers.run(program);
        }
        if (definitionsApp->parsed()) {
            return definitions.run(program);
        }
        if (trashApp->parsed()) {
            return trash.run(program);
        }
        if (similarApp->parsed()) {
            return similar.run(program);
        }
        if (loginsApp->parsed()) {
            return logins.run(program);
        }
        if (maintainApp->parsed()) {
            return maintain.run(program);
        }
        if (scheduleApp->parsed()) {
            return schedule.run(program);
        }
        if (visitApp->parsed()) {
            return visit.run(program);
        }
        if (watchApp->parsed()) {
            return watch.run(program);
        }
        return OverviewCommand().run(program);
    } catch (const std::exception& e) {
        return fail(kFailed, e.what());
    }
}

int main(int argc, char** argv) {
    // The main thread drains the main queue whenever a command waits.
    cookies::MainQueue::shared().adoptCurrentThread();
    const int status = runCommand(argc, argv);
    // Queues released at the end finish their threads before the process ends.
    cookies::WorkerThreads::waitUntilAllEnded(std::chrono::seconds(5));
    return status;
}
