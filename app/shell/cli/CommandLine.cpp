#include "CommandLine.h"

#include "Choices.h"
#include "Completion.h"
#include "DABuiltInBrowsers.h"
#include "DACookieDefinitions.h"
#include "DACookieFilter.h"
#include "DACookieList.h"
#include "DACookieStoreWrite.h"
#include "DAPreferences.h"
#include "Environment.h"
#include "Log.h"
#include "ManualPage.h"
#include "OverviewCommand.h"
#include "TerminalText.h"
#include "UserDefaults.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace quillmoor::cli {

namespace {

// The program's version and the cookie definitions it would use (the user's
// installed ones, else the shipped ones); nothing is written.
std::string versionText() {
    DAPreferences::registerFactoryDefaults(cookies::UserDefaults::standard());
    const cookies::DACookieDefinitions definitions(cookies::Environment::current().programDataFolder());
    const auto version = definitions.filterVersion();
    if (!version) {
        return fmt::format("Quillmoor {}\nCookie definitions: none can be read", QM_VERSION);
    }
    return fmt::format("Quillmoor {}\nCookie definitions {} of {}", QM_VERSION, *version,
                       definitions.filterDate().value_or("an unknown date"));
}

} // namespace

CommandLine::CommandLine()
    : app_("Quillmoor — finds, classifies and removes the cookies of your web browsers", "quillmoor"),
      keeplist_("keeplist", quillmoor::DACookieList::kKeeplist),
      blacklist_("blacklist", quillmoor::DACookieList::kBlacklist) {
    app_.set_version_flag("-V,--version", versionText, "Print the version and the cookie definitions in use");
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
    add(copy_);
    add(migrate_);
    add(recover_);
    add(unseal_);
    add(open_);
    add(whois_);
    add(favicons_);
    add(rules_);
    add(searches_);
    add(undo_);
    add(edit_);
    add(add_);
    add(cap_);
    add(warnings_);
    add(overview_);
}

void CommandLine::addGlobalOptions() {
    app_.add_option("--home", options_.home, "Work on the user files of this home folder")
        ->type_name("FOLDER");
    suggest(app_.add_option("--layout", options_.layout, "Where browsers keep their files: macos or linux"),
            {"macos", "linux"});
    app_.add_flag("-y,--yes", options_.yes, "Answer every question with its first choice");
    app_.add_flag("--json", options_.json, "Print one JSON document on standard output");
    app_.add_flag("-v,--verbose", options_.verbose, "Say what is being done");
    app_.add_option("files", files_, "Files to open as the desktop hands them over (as `open` does)")
        ->type_name("FILE");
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
    // A command's surplus arguments fall through to the files: they are
    // as unexpected as before.
    if (commandChosen() && !files_.empty()) {
        return fail(kBadUsage,
                    "The following argument was not expected: " + files_.front() + " (see --help)");
    }
    // The desktop hands over files that exist; any other word is a mistyped
    // command.
    for (const auto& file : files_) {
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
            return fail(kBadUsage, "\"" + file + "\" is neither a command nor a file (see --help)");
        }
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
        // Unsealing serves a damaged store too: it reads only sealed copies.
        if (unseal_.chosen()) {
            return unseal_.run(program);
        }
        if (!commandChosen() && defaultShowsNotices_) {
            program.ui().holdMessages();
        }
        if (const int status = program.start(); status != kDone) {
            // A start that failed has no window to show its notices.
            program.ui().sayHeldMessages();
            if (!commandChosen() && damagedStoreHandler_ && program.storeProblem() &&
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

int CommandLine::complete(const std::vector<std::string>& words) {
    const Completion completion(app_, [&words] { return browserNames(words); });
    // Browser names come from desktop entries; the shell shows the candidates.
    for (const auto& candidate : completion.candidates(words)) {
        std::printf("%s\n", cookies::TerminalText::printable(candidate).c_str());
    }
    return kDone;
}

std::vector<std::string> CommandLine::browserNames(const std::vector<std::string>& words) {
    CliProgram::Options options;
    for (std::size_t at = 0; at + 1 < words.size(); ++at) {
        if (words[at] == "--home") {
            options.home = words[at + 1];
        } else if (words[at] == "--layout") {
            options.layout = words[at + 1];
        }
    }
    // Completing makes no folder, opens no log and reads no program store: a
    // home given on the line is only looked at, and only when it is the user's.
    cookies::Log::setStandardErrorEnabled(false);
    CliProgram program(options);
    if (program.applyEnvironmentOptions() != kDone) {
        return {};
    }
    // Finding the installed browsers reads their install places only; the
    // built-in modules are enough (the plug-in handler would make its folder).
    cookies::DACookieFilter::Options filterOptions;
    filterOptions.environment = cookies::Environment::current();
    filterOptions.modules = [environment = filterOptions.environment] {
        return cookies::builtInBrowserInstances(environment, nullptr);
    };
    cookies::DACookieFilter filter(std::move(filterOptions));
    std::vector<std::string> names;
    for (const auto& module : filter.currentBrowserInstances()) {
        if (const auto name = module->name()) {
            names.push_back(*name);
        }
    }
    return names;
}

int CommandLine::printManual() {
    std::fputs(ManualPage(app_, QM_VERSION, QM_RELEASE_DATE).render().c_str(), stdout);
    return kDone;
}

bool CommandLine::commandChosen() const {
    return std::any_of(commands_.begin(), commands_.end(),
                       [](const Entry& command) { return command.app->parsed(); });
}

int CommandLine::runChosenCommand(CliProgram& program) {
    for (const auto& command : commands_) {
        if (command.app->parsed()) {
            // A store found busy is waited for once in the command, not once per write.
            const cookies::DACookieStoreWrite::BusyScope busyStores;
            return command.run(program);
        }
    }
    return defaultCommand_ ? defaultCommand_(program) : OverviewCommand().run(program);
}

} // namespace quillmoor::cli
