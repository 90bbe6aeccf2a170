/*
 * Implements the import subcommand. run takes the store lock, parses --only, and chooses a route
 * by file type. Files the file importer can open, other than a .txt that looks like cookies.txt,
 * go through FileImporters with an insertion path that --browser can retarget to one browser.
 * Everything else goes to importCookieFile, which requires --browser and uses the Netscape cookie
 * importer. Both routes report store failures, then statusOf turns the result into an exit status,
 * printing JSON and refusal lines on the way.
 */
#include "ImportCommand.h"

#include "DAFileImporter.h"
#include "DANetscapeCookieImporter.h"
#include "FileImporters.h"
#include "GroupPresenter.h"
#include "HTTPCookieProperties.h"
#include "TerminalText.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* ImportCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand(
        "import", "Import an interchange file (sif2, sif), cookie favourites (txt), a plug-in (qmplugin) or, "
                  "with --browser, a cookies.txt file or the cookie editors' JSON (json)");
    command->add_option("file", file_, "The file or bundle to import")->required();
    command->add_option(
        "--only", only_,
        "Only these components of an interchange file: keeplist,blacklist,rules,searches,cookies");
    command->add_option("--browser", browser_, "The browser whose store takes the cookies");
    return command;
}

DACookieInsertion ImportCommand::insertion(DACookieBrowser& browser, long targetBrowserID) const {
    auto path = DACookieInsertion::recordedThroughBrowser(browser);
    // A target of 0 means no --browser was given, so the browser's recorded path is used as it is.
    if (targetBrowserID == 0) {
        return path;
    }
    // Each cookie is replaced by what setPropertyForKey returns with the target ID as decimal text
    // under NSHTTPCookieComment, e.g. ID 7 becomes "7".
    const auto retarget = [targetBrowserID](const std::vector<cookies::DAHTTPCookie>& cookies) {
        std::vector<cookies::DAHTTPCookie> moved;
        moved.reserve(cookies.size());
        for (const auto& cookie : cookies) {
            moved.push_back(cookies::DAHTTPCookie::setPropertyForKey(std::to_string(targetBrowserID),
                                                                     cookies::NSHTTPCookieComment, cookie));
        }
        return moved;
    };
    // Both stages retarget, so the cookies prepared are the same ones inserted; path and retarget
    // are captured by value because the insertion outlives this call.
    return {[path, retarget](const std::vector<cookies::DAHTTPCookie>& cookies) {
                return path.prepare(retarget(cookies));
            },
            [path, retarget](const std::vector<cookies::DAHTTPCookie>& cookies) {
                return path.insert(retarget(cookies));
            }};
}

int ImportCommand::statusOf(CliProgram& program, const std::string& file, const DAImportResult& result) {
    if (program.options().json) {
        // Indexed by the Status value, so this array must follow the order of the enum's values.
        static const char* const kStatus[] = {"imported", "cancelled", "invalid", "failed"};
        nlohmann::json document{{"file", file},
                                {"status", kStatus[static_cast<int>(result.status)]},
                                {"items", result.items},
                                {"cookiesNotImported", result.cookiesNotInserted},
                                {"cookiesPresent", result.cookiesPresent}};
        // reason and refused appear only when they hold something.
        if (!result.reason.empty()) {
            document["reason"] = result.reason;
        }
        if (!result.refused.empty()) {
            auto refused = nlohmann::json::array();
            for (const auto& refusal : result.refused) {
                refused.push_back({{"host", cookies::DACookieRules::hostOf(refusal.cookie)},
                                   {"name", refusal.cookie.name()},
                                   {"reason", refusal.reason}});
            }
            document["refused"] = std::move(refused);
        }
        std::printf("%s\n", GroupPresenter::text(document).c_str());
    }
    // Each cookie no browser would keep, with its reason.
    for (const auto& refusal : result.refused) {
        // Refusals go to stderr in both modes, so the JSON on stdout stays one document.
        std::fprintf(
            stderr, "%s\n",
            cookies::TerminalText::printable("  refused " + DAImportResult::refusalLine(refusal)).c_str());
    }
    // Whatever was not imported as asked ends with a failure status and says why.
    switch (result.status) {
    case DAImportResult::Status::Imported:
        // Refusals fail the command even when the import itself succeeded, e.g. 2 refused and 0
        // not inserted gives "2 cookies of "f" were refused, as a browser would refuse them; the
        // rest was imported".
        if (!result.refused.empty()) {
            return fail(kFailed,
                        fmt::format("{} cookies of \"{}\" were refused, as a browser would refuse them{}",
                                    result.refused.size(), file,
                                    result.cookiesNotInserted == 0
                                        ? std::string("; the rest was imported")
                                        : fmt::format("; {} more could not be put into the stores",
                                                      result.cookiesNotInserted)));
        }
        if (result.cookiesNotInserted == 0) {
            return kDone;
        }
        return fail(kFailed, fmt::format("{} cookies of \"{}\" could not be imported; its other data was",
                                         result.cookiesNotInserted, file));
    case DAImportResult::Status::Cancelled:
        return fail(kFailed, fmt::format("importing \"{}\" was cancelled; nothing was imported", file));
    case DAImportResult::Status::Invalid:
        return fail(kFailed, fmt::format("nothing was imported from \"{}\", it is invalid{}{}", file,
                                         result.reason.empty() ? "" : ": ", result.reason));
    case DAImportResult::Status::Failed:
        return fail(kFailed, fmt::format("\"{}\" could not be imported; nothing was changed", file));
    }
    // Reached only for a status outside the four cases.
    return kFailed;
}

int ImportCommand::importCookieFile(CliProgram& program) {
    // Without --browser there is no store to take the cookies, so this is a usage error.
    if (browser_.empty()) {
        return fail(kBadUsage, fmt::format("\"{}\" is no file Quillmoor opens by itself; to import it as "
                                           "cookies.txt or cookie JSON, name the browser with --browser",
                                           file_));
    }
    auto browser = program.makeCookieBrowser();
    // The view is loaded for all browsers, with an empty name, before the named browser is looked
    // up.
    if (const int status = program.loadView(*browser, ""); status != kDone) {
        return status;
    }
    const auto module = program.browserNamed(browser_);
    if (!module) {
        return fail(kBadUsage, fmt::format("no installed browser is named \"{}\"", browser_));
    }
    DANetscapeCookieImporter importer(program.ui(), DACookieInsertion::recordedThroughBrowser(*browser));
    const auto result =
        importer.importCookieFileAtURL(file_, module->browserID(), module->name().value_or(browser_));
    const int reported = program.reportFailures(result.storeFailures, "imported",
                                                "they were not imported; the file still holds them");
    const int status = statusOf(program, file_, result);
    // A failed import's status wins; the store-failure status is returned only when the import
    // itself was done.
    return status != kDone ? status : reported;
}

int ImportCommand::run(CliProgram& program) {
    // Cookies may go into the stores: one writer at a time.
    const auto lock = program.lockStores();
    if (!lock) {
        return kFailed;
    }
    DAImportOptions options;
    if (!only_.empty()) {
        // An empty optional means an unknown component name, which is a usage error.
        const auto chosen = DAImportOptions::fromList(only_);
        if (!chosen) {
            return fail(kBadUsage,
                        fmt::format("--only takes keeplist, blacklist, rules, searches and cookies, not "
                                    "\"{}\"",
                                    only_));
        }
        options = *chosen;
    }
    const std::filesystem::path file(file_);
    // A .txt counts as favourites only when it does not look like cookies.txt, e.g. a.txt holding
    // cookie lines goes to importCookieFile instead.
    const bool favorites = file.extension() == ".txt" && !DANetscapeCookieImporter::looksLikeCookieFile(file);
    if (!DAFileImporter::canImport(file) || (file.extension() == ".txt" && !favorites)) {
        return importCookieFile(program);
    }
    long target = 0;
    auto browser = program.makeCookieBrowser();
    // --browser is optional on this route; without it the target stays 0 and cookies keep their
    // own browsers.
    if (!browser_.empty()) {
        const auto module = program.browserNamed(browser_);
        if (!module) {
            return fail(kBadUsage, fmt::format("no installed browser is named \"{}\"", browser_));
        }
        target = module->browserID();
    }
    // Used directly here and never registered with the dispatcher, so the destructor has nothing
    // to take out.
    FileImporters importers(program.ui(), insertion(*browser, target), program.store());
    importers.interchange().setOptions(options);
    const auto result = importers.importer().importFileAtURL(file);
    // An empty result means no importer handled the file.
    if (!result) {
        return fail(kFailed, "nothing imported \"" + file.string() + "\"");
    }
    const int reported = program.reportFailures(result->storeFailures, "imported",
                                                "they were not imported; the file still holds them");
    const int status = statusOf(program, file_, *result);
    return status != kDone ? status : reported;
}

} // namespace quillmoor::cli
