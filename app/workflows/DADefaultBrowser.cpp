/*
 * Lists the installed browsers that have a usable desktop entry, reads the desktop's current
 * default browser, and sets a new one, all through the program runner using xdg-settings first and
 * xdg-mime as the fallback. choices builds the list from browser modules, currentChoice matches
 * currentDesktopFile against that list by file name, and setDefault writes a choice's file name
 * back.
 */
#include "DADefaultBrowser.h"

#include "DABrowserInstallation.h"
#include "Log.h"

#include <fmt/format.h>

namespace quillmoor {

namespace {
constexpr const char* kClassName = "DADefaultBrowser";
constexpr long kFlashBrowserID = 9;
constexpr long kSilverlightBrowserID = 10;

// Strips spaces, tabs and line ends from both ends. Text that is all blank gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A desktop file name as a program argument: a plain name, never an option.
bool isDesktopFileName(const std::string& name) {
    // The length must exceed 8 so there is something before ".desktop". A leading '-' or any '/'
    // is refused, so the argument cannot be read as an option or a path.
    return name.size() > 8 && name.ends_with(".desktop") && name.front() != '-' &&
           name.find('/') == std::string::npos;
}
} // namespace

std::vector<DADefaultBrowser::Choice>
DADefaultBrowser::choices(const std::vector<cookies::DABrowserInstancePtr>& modules) {
    std::vector<Choice> result;
    for (const auto& module : modules) {
        const long id = module->browserID();
        const auto name = module->name();
        // Modules without a name are skipped, as are those whose installation status is not found
        // or whose application file name is not a desktop file name.
        if (id == kFlashBrowserID || id == kSilverlightBrowserID || !name) {
            continue;
        }
        const auto status =
            cookies::DABrowserInstallation(module->environment()).statusForWebBrowserNamed(*name);
        if (!status) {
            continue;
        }
        const auto file = status->applicationPath().filename().string();
        if (!isDesktopFileName(file)) {
            continue;
        }
        result.push_back({*name, id, file, module->icon()});
    }
    return result;
}

std::optional<std::string> DADefaultBrowser::currentDesktopFile() {
    auto answer = runner_.run({"xdg-settings", "get", "default-web-browser"});
    // Falls back to the http scheme handler when xdg-settings fails or prints only whitespace. The
    // fallback's status and output then decide alone.
    if (answer.status != 0 || trimmed(answer.output).empty()) {
        answer = runner_.run({"xdg-mime", "query", "default", "x-scheme-handler/http"});
    }
    const auto file = trimmed(answer.output);
    if (answer.status != 0 || file.empty()) {
        return std::nullopt;
    }
    return file;
}

std::optional<std::size_t> DADefaultBrowser::currentChoice(const std::vector<Choice>& choices) {
    const auto current = currentDesktopFile();
    if (!current) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < choices.size(); ++index) {
        // The comparison is exact and case-sensitive, and the first matching choice wins.
        if (choices[index].desktopFile == *current) {
            return index;
        }
    }
    return std::nullopt;
}

bool DADefaultBrowser::setDefault(const Choice& choice) {
    // Checked again here because setDefault accepts any Choice, not only one returned by choices.
    if (!isDesktopFileName(choice.desktopFile)) {
        return false;
    }
    // A successful xdg-settings call ends the work. Otherwise both schemes must be set, and a
    // failure on http stops before https is tried.
    if (runner_.run({"xdg-settings", "set", "default-web-browser", choice.desktopFile}).status == 0) {
        return true;
    }
    // Desktops xdg-settings does not know take the schemes' handlers.
    for (const char* scheme : {"x-scheme-handler/http", "x-scheme-handler/https"}) {
        if (runner_.run({"xdg-mime", "default", choice.desktopFile, scheme}).status != 0) {
            cookies::Log::message(kClassName,
                                  fmt::format("Could not make \"{}\" the default web browser.", choice.name));
            return false;
        }
    }
    return true;
}

} // namespace quillmoor
