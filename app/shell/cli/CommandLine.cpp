#include "CommandLine.h"

#include "DACookieList.h"
#include "OverviewCommand.h"

#include <algorithm>
#include <exception>
#include <string>

namespace quillmoor::cli {

CommandLine::CommandLine()
    : app_("Quillmoor — finds, classifies and removes the cookies of your web browsers", "quillmoor"),
      keeplist_("keeplist", quillmoor::DACookieList::kKeeplist),
      blacklist_("blacklist", quillmoor::DACookieList::kBlacklist) {
    app_.set_version_flag("-V,--version", std::string("Quillmoor ") + QM_VERSION);
    // Global options may also follow the command.
    app_.fallthrough();
    app_.require_subcommand(0, 1);
    addGlobalOptions();
    add(list_);
    add(show_);
    add(clean_);
    add(keeplist_);
    add(blacklist_);
    add(browsers_);
    add(definitions_);
    add(trash_);
    add(similar_);
    add(logins_);
    add(maintain_);
    add(schedule_);
    add(visit_);
    add(watch_);
    add(export_);
    add(import_);
    add(migrate_);
    add(recover_);
    add(open_);
    add(whois_);
    add(favicons_);
    add(rules_);
    add(searches_);
    add(undo_);
    add(warnings_);
    add(overview_);
}

void CommandLine::addGlobalOptions() {
    app_.add_option("--home", options_.home, "Work on the user files of this home folder");
    app_.add_option("--layout", options_.layout, "Where browsers keep their files: macos or linux");
    app_.add_flag("-y,--yes", options_.yes, "Answer every question with its first choice");
    app_.add_flag("--json", options_.json, "Print one JSON document on standard output");
    app_.add_flag("-v,--verbose", options_.verbose, "Say what is being done");
}

template <typename Command> void CommandLine::add(Command& command) {
    commands_.push_back(
        {command.attach(app_), [&command](CliProgram& program) { return command.run(program); }});
}

std::optional<int> CommandLine::parse(int argc, char** argv) {
    try {
        app_.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app_.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app_.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app_.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(kBadUsage, std::string(e.what()) + " (see --help)");
    }
    return std::nullopt;
}

int CommandLine::run() {
    try {
        CliProgram program(options_);
        // Recovering works on a store that does not open.
        if (recover_.chosen()) {
            return recover_.run(program);
        }
        const bool chosen = std::any_of(commands_.begin(), commands_.end(),
                                        [](const Entry& command) { return command.app->parsed(); });
        if (!chosen && defaultShowsNotices_) {
            program.ui().holdMessages();
        }
        if (const int status = program.start(); status != kDone) {
            // A start that failed has no window to show its notices.
            program.ui().sayHeldMessages();
            if (!chosen && damagedStoreHandler_ && program.storeProblem() &&
                program.storeProblem()->damaged) {
                if (const auto handled = damagedStoreHandler_(program)) {
                    return *handled;
                }
            }
            return status;
        }
        return runChosenCommand(program);
    } catch (const std::exception& e) {
        return fail(kFailed, e.what());
    }
}

int CommandLine::runChosenCommand(CliProgram& program) {
    for (const auto& command : commands_) {
        if (command.app->parsed()) {
            return command.run(program);
        }
    }
    return defaultCommand_ ? defaultCommand_(program) : OverviewCommand().run(program);
}

} // namespace quillmoor::cli
