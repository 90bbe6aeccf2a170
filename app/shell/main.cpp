#include "CliProgram.h"
#include "CommandLine.h"
#include "CoreDumps.h"
#include "MainQueue.h"
#include "OpenCommand.h"
#include "OverviewCommand.h"
#include "WorkerThreads.h"
#ifdef QM_WITH_GUI
#include "Environment.h"
#include "WindowModule.h"
#endif

#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

using namespace quillmoor::cli;

namespace {

// Without a command the window opens when there is a display to show it on;
// otherwise today's overview is printed.
#ifdef QM_WITH_GUI
bool hasDisplay() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("WAYLAND_DISPLAY") || set("DISPLAY");
}
#endif

// Files handed over without a command open in the window when there is one,
// else on the terminal as `open` opens them.
int windowOrOverview(CliProgram& program, int argc, char** argv, const std::vector<std::string>& files = {}) {
#ifdef QM_WITH_GUI
    if (hasDisplay()) {
        if (const auto* window = WindowModule::load()) {
            return window->runWindow(program, argc, argv, files);
        }
    }
#else
    (void)argc;
    (void)argv;
#endif
    program.ui().sayHeldMessages();
    if (!files.empty()) {
        return OpenCommand::openFiles(program, files);
    }
    return OverviewCommand().run(program);
}

// A scheduled run is started as "quillmoor [global options] -schedule NAME":
// the arguments after the global options decide. Answers them when they begin
// with "-schedule", with the global options filled in.
std::optional<std::vector<std::string>> scheduleArguments(int argc, char** argv,
                                                          CliProgram::Options& options) {
    int at = 1;
    for (; at < argc; ++at) {
        const std::string argument = argv[at];
        const auto value = [&](const std::string& name, std::string& target) {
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
    if (at >= argc || (std::string(argv[at]) != quillmoor::DAAppDelegate::kScheduleFlag &&
                       std::string(argv[at]) != quillmoor::DAAppDelegate::kScheduleDueFlag)) {
        return std::nullopt;
    }
    return std::vector<std::string>(argv + at, argv + argc);
}

// A scheduled run: no questions, the schedule's work, then the quit path.
int runSchedule(CliProgram& program, const std::vector<std::string>& arguments, int argc, char** argv) {
    auto& delegate = program.appDelegate();
    switch (delegate.readCommands(arguments, program.store())) {
    case quillmoor::DAAppDelegate::Start::Exit:
        return kDone;
    case quillmoor::DAAppDelegate::Start::Normal:
        return windowOrOverview(program, argc, argv);
    case quillmoor::DAAppDelegate::Start::Scheduled:
        break;
    }
    const int status = delegate.runSchedule(program.filter(), program.store());
    delegate.quitQuillmoor(program.store(), false);
    return status;
}

// Starts the program for a scheduled run and runs it; an exception ends the
// run as a failure, said.
int runScheduled(CliProgram::Options options, const std::vector<std::string>& arguments, int argc,
                 char** argv) {
    try {
        CliProgram program(std::move(options));
        if (const int status = program.start(); status != kDone) {
            return status;
        }
        if (arguments.front() == quillmoor::DAAppDelegate::kScheduleDueFlag) {
            // Asked by a timer before it starts the run: 0 due, 1 not.
            return arguments.size() == 2 &&
                           quillmoor::DAAppDelegate::scheduleIsDue(arguments[1], program.store())
                       ? kDone
                       : kFailed;
        }
        return runSchedule(program, arguments, argc, argv);
    } catch (const std::exception& e) {
        return fail(kFailed, e.what());
    }
}

// The hidden queries of the shells' completion scripts and of the build
// (the manual page); answers nothing for any other run.
std::optional<int> runQuery(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    const std::string query = argv[1];
    if (query == "--complete") {
        const int first = argc > 2 && std::string(argv[2]) == "--" ? 3 : 2;
        return CommandLine().complete(std::vector<std::string>(argv + first, argv + argc));
    }
    if (query == "--manual" && argc == 2) {
        return CommandLine().printManual();
    }
    return std::nullopt;
}

// A scheduled run, or an interactive one with the command its arguments choose.
int runCommand(int argc, char** argv) {
    if (const auto status = runQuery(argc, argv)) {
        return *status;
    }
    CliProgram::Options scheduled;
    if (const auto arguments = scheduleArguments(argc, argv, scheduled)) {
        return runScheduled(std::move(scheduled), *arguments, argc, argv);
    }
    CommandLine commandLine;
    commandLine.setDefaultCommand([argc, argv, &commandLine](CliProgram& program) {
        return windowOrOverview(program, argc, argv, commandLine.files());
    });
#ifdef QM_WITH_GUI
    // The window shows the start's notices (a crash log found, the helper tool).
    commandLine.setDefaultCommandShowsNotices(hasDisplay());
    // Where the window would open, the window asks what to do with a damaged store.
    commandLine.setDamagedStoreHandler([argc, argv](CliProgram& program) -> std::optional<int> {
        const auto* window = hasDisplay() ? WindowModule::load() : nullptr;
        if (window == nullptr) {
            return std::nullopt;
        }
        return window->askAboutDamagedStore(cookies::Environment::current().programDataFolder(),
                                            program.storeProblem()->reason, argc, argv);
    });
#endif
    if (const auto status = commandLine.parse(argc, argv)) {
        return *status;
    }
    return commandLine.run();
}

} // namespace

int main(int argc, char** argv) {
    // Cookie values (and the keyring's secret) pass through this process's
    // memory: it leaves no core dump.
    (void)cookies::CoreDumps::deny();
    // The main thread drains the main queue whenever a command waits.
    cookies::MainQueue::shared().adoptCurrentThread();
    const int status = runCommand(argc, argv);
    // Queues released at the end finish their threads before the process ends.
    cookies::WorkerThreads::waitUntilAllEnded(std::chrono::seconds(5));
    return status;
}
