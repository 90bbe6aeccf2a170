/*
 * Lists the installed browsers with version, install status, active profile, store path, cookie
 * count and running state, then the outdated and the insecure ones; when the `profile` subcommand
 * was given it instead shows, and optionally changes, one browser's active profile. `attach` keeps
 * the `profile` subcommand's pointer so that `run` can tell which form was parsed. Each listing is
 * first built as JSON objects. Under --json they are printed whole; otherwise the same objects are
 * read back into terminal lines, with JSON null shown as a placeholder.
 */
#include "BrowsersCommand.h"

#include "DABrowserInstallation.h"
#include "GroupPresenter.h"
#include "TerminalText.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace quillmoor::cli {

namespace {

// An absent value becomes JSON null rather than an empty string, so JSON readers and the `field`
// printer below can tell "unknown" from "empty".
nlohmann::json optionalText(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

} // namespace

CLI::App* BrowsersCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("browsers", "Show the installed browsers, or a browser's profile");
    profile_ =
        command->add_subcommand("profile", "Show or set the profile a browser's cookies are read from");
    profile_->add_option("browser", browser_, "The browser's name")->required();
    // Optional: when it is left empty, `runProfile` only shows the profiles and changes nothing.
    profile_->add_option("profile", profileName_, "The profile folder to use from now on");
    return command;
}

// Checks run in order: the name must resolve to a browser (a usage error otherwise), the browser
// must support profiles, and a requested profile must be one of its listed folders. Only then is
// the active profile set. For example, `browsers profile chrome Work` without a "Work" folder
// returns kFailed before anything is set.
int BrowsersCommand::runProfile(CliProgram& program) {
    const auto module = program.browserNamed(browser_);
    if (!module) {
        return fail(kBadUsage, fmt::format("no installed browser is called \"{}\"", browser_));
    }
    if (!module->supportsUserProfiles()) {
        // `value_or(browser_)` falls back to the name as typed when the browser reports none.
        return fail(kFailed, fmt::format("{} has no profiles", module->name().value_or(browser_)));
    }
    const auto profiles = module->userProfiles();
    if (!profileName_.empty()) {
        if (std::find(profiles.begin(), profiles.end(), profileName_) == profiles.end()) {
            return fail(kFailed, fmt::format("{} has no profile \"{}\"", module->name().value_or(browser_),
                                             profileName_));
        }
        module->setActiveUserProfile(profileName_);
    }
    // This is read after any change, so both outputs show the profile now in effect.
    const auto active = module->activeUserProfile();
    if (program.options().json) {
        nlohmann::json document = {{"browser", optionalText(module->name())},
                                   {"activeProfile", optionalText(active)},
                                   {"profiles", profiles}};
        std::printf("%s\n", GroupPresenter::text(document).c_str());
        return kDone;
    }
    // Each text line starts with "*" for the active profile and a space otherwise, followed by the
    // folder and its display name.
    for (const auto& profile : profiles) {
        // Profile folders and names come from the browser's files.
        std::printf(
            "%s %s (%s)\n", profile == active ? "*" : " ", cookies::TerminalText::printable(profile).c_str(),
            cookies::TerminalText::printable(module->localizableNameForProfileFolderNamed(profile)).c_str());
    }
    return kDone;
}

int BrowsersCommand::run(CliProgram& program) {
    // `parsed()` is true only when `profile` appeared on the command line; plain `browsers` falls
    // through to the listing.
    if (profile_->parsed()) {
        return runProfile(program);
    }
    auto& filter = program.filter();
    const auto environment = filter.environment();
    nlohmann::json installed = nlohmann::json::array();
    for (const auto& module : filter.currentBrowserInstances()) {
        // When `statusOfModule` gives no record, "version" and "status" below become null.
        const auto record = cookies::DABrowserInstallation(environment).statusOfModule(*module);
        const auto store = module->pathToDatabase();
        // `activeUserProfile` is asked only of browsers that support profiles; the rest get null.
        const auto active = module->supportsUserProfiles() ? module->activeUserProfile() : std::nullopt;
        installed.push_back(
            {{"name", optionalText(module->name())},
             {"browserID", module->browserID()},
             {"version", record ? optionalText(record->actualVersion()) : nlohmann::json(nullptr)},
             {"status", record ? nlohmann::json(record->installationStatus()) : nlohmann::json(nullptr)},
             {"activeProfile", optionalText(active)},
             {"store", store ? nlohmann::json(store->string()) : nlohmann::json(nullptr)},
             {"cookies", module->numberOfCookies()},
             {"running", module->isBrowserRunning()}});
    }
    // This builds the name, version and minimum version of each record. Only the insecure list,
    // built with `withUpdate` true, also carries the critical update address.
    auto describe = [](const std::vector<cookies::DABrowserInstallationObjectPtr>& records, bool withUpdate) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& record : records) {
            nlohmann::json entry = {{"name", record->applicationName()},
                                    {"version", optionalText(record->actualVersion())},
                                    {"minimumVersion", optionalText(record->expectedVersion())}};
            if (withUpdate) {
                entry["criticalUpdateURL"] = optionalText(record->criticalUpdateURL());
            }
            list.push_back(entry);
        }
        return list;
    };
    const auto outdated = describe(filter.outdatedWebBrowsers(), false);
    const auto insecure = describe(filter.insecureWebBrowsers(), true);
    if (program.options().json) {
        nlohmann::json document = {{"installed", installed}, {"outdated", outdated}, {"insecure", insecure}};
        std::printf("%s\n", GroupPresenter::text(document).c_str());
        return kDone;
    }
    // The notice is printed in text mode only, and the outdated and insecure lists still follow
    // it; JSON output shows an empty "installed" array instead.
    if (installed.empty()) {
        std::printf("No supported browser is installed.\n");
    }
    // Names, versions, profiles, store paths and addresses come from the
    // desktop's files, the browsers' own files and the cookie definitions.
    const auto field = [](const nlohmann::json& entry, const char* key, const char* absent) {
        // A null value gives the caller's placeholder (for example "-" for a missing store).
        // Anything else is read with `get<std::string>`, so the key must hold a string.
        const auto& value = entry[key];
        return value.is_null() ? std::string(absent)
                               : cookies::TerminalText::printable(value.get<std::string>());
    };
    // The version is printed right after the name and a space, so an unknown version leaves "Name
    // " with nothing after it. The cookie count is printed with `dump()` because it is a JSON
    // number, not a string.
    for (const auto& browser : installed) {
        std::printf("%s %s%s\n  profile: %s\n  store: %s\n  cookies: %s\n",
                    field(browser, "name", "?").c_str(), field(browser, "version", "").c_str(),
                    browser["running"].get<bool>() ? " (running: changes take effect once it is closed)" : "",
                    field(browser, "activeProfile", "-").c_str(), field(browser, "store", "-").c_str(),
                    browser["cookies"].dump().c_str());
    }
    for (const auto& browser : outdated) {
        std::printf("Outdated: %s %s (at least %s is supported)\n", field(browser, "name", "?").c_str(),
                    field(browser, "version", "").c_str(), field(browser, "minimumVersion", "?").c_str());
    }
    for (const auto& browser : insecure) {
        std::printf("Insecure: %s %s, update from %s\n", field(browser, "name", "?").c_str(),
                    field(browser, "version", "").c_str(), field(browser, "criticalUpdateURL", "?").c_str());
    }
    return kDone;
}

} // namespace quillmoor::cli
