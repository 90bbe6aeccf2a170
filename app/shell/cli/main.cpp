#include "BrowsersCommand.h"
#include "CleanCommand.h"
#include "CliProgram.h"
#include "CookieListCommand.h"
#include "DACookieList.h"
#include "DefinitionsCommand.h"
#include "ListCommand.h"
#include "OverviewCommand.h"
#include "ShowCommand.h"

#include <CLI/CLI.hpp>

#include <exception>

using namespace quillmoor::cli;

int main(int argc, char** argv) {
    CLI::App app{"Quillmoor — finds, classifies and removes the cookies of your web browsers", "quillmoor"};
    app.set_version_flag("-V,--version", std::string("Quillmoor ") + QM_VERSION);
    // Global options may also follow the command.
    app.fallthrough();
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
        return OverviewCommand().run(program);
    } catch (const std::exception& e) {
        return fail(kFailed, e.what());
    }
}
