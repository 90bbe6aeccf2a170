/*
 * Prints the overview. After loading the cookie browser's view, it gathers the definitions'
 * version and date, the current browser instances, the listed domain groups and the number of
 * cookies one-click cleaning would remove. With --json all of this goes out as one document, with
 * a missing version or date written as null. Otherwise it prints text lines, each group through
 * the presenter.
 */
#include "OverviewCommand.h"

#include "GroupPresenter.h"
#include "TerminalText.h"
#include "UserDefaults.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* OverviewCommand::attach(CLI::App& app) {
    return app.add_subcommand("overview", "Show today's overview (what runs without a command)");
}

int OverviewCommand::run(CliProgram& program) {
    auto& filter = program.filter();
    auto browserPtr = program.makeCookieBrowser();
    auto& browser = *browserPtr;
    // A failed load ends the command with that status before anything is printed.
    if (const int status = program.loadView(browser, ""); status != kDone) {
        return status;
    }
    const GroupPresenter presenter(filter, browser);
    const auto version = filter.filterVersion();
    const auto date = filter.filterDate();
    // Counted once and used by both outputs; it counts cookies, not groups.
    const auto toClean = browser.cookiesToClean().size();

    if (program.options().json) {
        auto browsers = nlohmann::json::array();
        for (const auto& module : filter.currentBrowserInstances()) {
            const auto moduleVersion = module->version();
            // A missing browser name becomes an empty string in JSON but "?" in the text output.
            browsers.push_back(
                {{"name", module->name().value_or("")},
                 {"browserID", module->browserID()},
                 {"version", moduleVersion ? nlohmann::json(*moduleVersion) : nlohmann::json(nullptr)}});
        }
        auto groups = nlohmann::json::array();
        for (const auto& group : browser.listedGroups()) {
            groups.push_back(presenter.json(*group));
        }
        const nlohmann::json document = {
            {"definitions",
             {{"version", version ? nlohmann::json(*version) : nlohmann::json(nullptr)},
              {"date", date ? nlohmann::json(*date) : nlohmann::json(nullptr)}}},
            {"browsers", browsers},
            {"groups", groups},
            {"oneClickCleaning", toClean},
        };
        std::printf("%s\n", GroupPresenter::text(document).c_str());
        return kDone;
    }

    // Whether newer definitions exist is known only through the maker's
    // service; without an answer from it the installed ones count as newest.
    std::printf("%s\n", DAAppDelegate::definitionsStatusLine(false).c_str());
    // The definitions' version and date and the browsers' names and
    // versions are read from files.
    using cookies::TerminalText::printable;
    // Text read from files goes through printable before it is shown. With both version and date
    // the line reads, say, "Cookie definitions: version 12 of …", and with a version only the "
    // of" part is left out.
    std::printf("%s\n", version ? printable(fmt::format("Cookie definitions: version {}{}", *version,
                                                        date ? fmt::format(" of {}", *date) : std::string()))
                                      .c_str()
                                : "Cookie definitions: none installed");
    std::string names;
    for (const auto& module : filter.currentBrowserInstances()) {
        // Names are joined with ", ", and each is followed by its version when one is known, for
        // example "Name 2, Other".
        names += (names.empty() ? "" : ", ") + module->name().value_or("?");
        if (const auto moduleVersion = module->version()) {
            names += " " + *moduleVersion;
        }
    }
    std::printf("Web browsers: %s\n", names.empty() ? "none found" : printable(names).c_str());
    for (const auto& group : browser.listedGroups()) {
        std::printf("%s\n", presenter.line(*group).c_str());
    }
    std::printf("One-click cleaning would remove %zu cookies.\n", toClean);
    return kDone;
}

} // namespace quillmoor::cli
