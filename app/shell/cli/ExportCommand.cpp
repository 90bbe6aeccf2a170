#include "ExportCommand.h"

#include "Choices.h"

#include "DACookieEditorJSON.h"
#include "DAInterchangeExporter.h"
#include "DANetscapeCookieFile.h"
#include "DATranslation.h"
#include "FileSystem.h"
#include "GroupPresenter.h"
#include "UserDefaults.h"

#include <fmt/format.h>

#include <algorithm>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* ExportCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand(
        "export", "Write the keeplist, blacklist, rules, searches and cookies to a file, or cookies as "
                  "cookies.txt or JSON");
    command->add_option("file", file_, "The file to write")->required();
    acceptOnly(
        command->add_option("--format", format_, "sif2 (the preferred form), plist, cookies.txt or json"),
        {"sif2", "plist", "cookies.txt", "json"});
    command->add_flag("--windows", windows_,
                      "The form the Windows edition reads (keeplist and blacklist only)");
    command->add_option("--browser", browser_, "Only the cookies of this browser");
    command->add_option("--domain", domains_, "Only the cookies of these domains")->expected(1, -1);
    return command;
}

std::string ExportCommand::chosenFormat() const {
    if (!format_.empty()) {
        return format_;
    }
    const auto path = std::filesystem::path(file_);
    if (path.extension() == ".json") {
        return "json";
    }
    if (path.extension() == ".txt") {
        return "cookies.txt";
    }
    return "sif2";
}

int ExportCommand::collectCookies(CliProgram& program, std::vector<cookies::DAHTTPCookie>& cookies) {
    auto browser = program.makeCookieBrowser();
    if (const int status = program.loadView(*browser, browser_); status != kDone) {
        return status;
    }
    const long shown = browser_.empty() ? 0 : program.browserNamed(browser_)->browserID();
    const auto take = [&](const DASourceTabItem& group) {
        for (const auto& cookie : group.cookies()) {
            if (shown == 0 || cookie.browserID() == shown) {
                cookies.push_back(cookie);
            }
        }
    };
    if (domains_.empty()) {
        for (const auto& group : browser->listedGroups()) {
            take(*group);
        }
        return kDone;
    }
    for (const auto& domain : domains_) {
        const auto group = browser->groupWithDomain(domain);
        if (!group) {
            return fail(kFailed, fmt::format("no cookies of \"{}\" were found; nothing was written", domain));
        }
        take(*group);
    }
    return kDone;
}

int ExportCommand::exportInterchange(CliProgram& program, bool windows) {
    std::vector<cookies::DAHTTPCookie> cookies;
    if (!windows) {
        if (const int status = collectCookies(program, cookies); status != kDone) {
            return status;
        }
    }
    DAInterchangeExporter exporter(cookies::UserDefaults::standard(), program.store());
    if (!exporter.exportToFile(file_, windows, cookies)) {
        return fail(kFailed, fmt::format("\"{}\" could not be written: {}", file_, exporter.lastError()));
    }
    const auto contents = exporter.storedContents();
    if (program.options().json) {
        std::printf("%s\n",
                    GroupPresenter::text(nlohmann::json{{"file", file_},
                                                        {"format", windows ? "sif2-binary" : "sif2-plist"},
                                                        {"keeplist", contents.keeplist.size()},
                                                        {"blacklist", contents.blacklist.size()},
                                                        {"rules", windows ? 0 : contents.rules.size()},
                                                        {"searches", windows ? 0 : contents.searches.size()},
                                                        {"cookies", cookies.size()}})
                        .c_str());
        return kDone;
    }
    program.ui().showMessage(
        trf("\"{}\" was written: {} keeplist and {} blacklist domains, {} rules, {} searches, {} cookies.",
            file_, contents.keeplist.size(), contents.blacklist.size(), windows ? 0 : contents.rules.size(),
            windows ? 0 : contents.searches.size(), cookies.size()),
        "", UserInterface::Style::Informational);
    return kDone;
}

int ExportCommand::exportCookies(CliProgram& program, bool json) {
    std::vector<cookies::DAHTTPCookie> cookies;
    std::size_t leftOut = 0;
    if (const int status = collectCookies(program, cookies); status != kDone) {
        return status;
    }
    std::string text;
    if (json) {
        auto browser = program.makeCookieBrowser();
        const GroupPresenter presenter(program.filter(), *browser);
        auto document = nlohmann::json::array();
        // The program's own keys and those the cookie editors import.
        for (const auto& cookie : cookies) {
            auto object = presenter.json(cookie);
            object.update(DACookieEditorJSON::object(cookie));
            document.push_back(std::move(object));
        }
        text = GroupPresenter::text(document) + "\n";
    } else {
        // A cookies.txt line has no place for a partition or a container:
        // written there, such a cookie would come back as another one.
        const auto kept = std::stable_partition(cookies.begin(), cookies.end(), [](const auto& cookie) {
            const auto& store = cookie.storeColumns();
            return !store.isPartitioned() && store.originAttributes.empty();
        });
        leftOut = static_cast<std::size_t>(cookies.end() - kept);
        cookies.erase(kept, cookies.end());
        text = DANetscapeCookieFile::write(cookies);
    }
    // The file holds cookie values: it is the owner's only. It is written
    // whole or not at all.
    if (const auto error = cookies::FileSystem::writeAtomically(file_, text.data(), text.size(), true)) {
        return fail(kFailed, fmt::format("\"{}\" could not be written: {}", file_, error.message()));
    }
    if (program.options().json) {
        std::printf("%s\n", GroupPresenter::text(nlohmann::json{{"file", file_},
                                                                {"format", json ? "json" : "cookies.txt"},
                                                                {"cookies", cookies.size()},
                                                                {"leftOut", leftOut}})
                                .c_str());
        return kDone;
    }
    program.ui().showMessage(
        trf("\"{}\" was written: {} cookies.", file_, cookies.size()),
        leftOut == 0 ? std::string()
                     : trf("{} partitioned or container cookies were left out: cookies.txt cannot tell them "
                           "from their namesakes. The JSON format keeps them.",
                           leftOut),
        UserInterface::Style::Informational);
    return kDone;
}

int ExportCommand::run(CliProgram& program) {
    const auto format = chosenFormat();
    if (format == "cookies.txt" || format == "json") {
        return exportCookies(program, format == "json");
    }
    if (format == "plist") {
        if (windows_) {
            return fail(kBadUsage, "--windows writes the binary form; it does not go with --format plist");
        }
        return exportInterchange(program, false);
    }
    const bool windows =
        windows_ ||
        DAInterchangeExporter(cookies::UserDefaults::standard(), program.store()).prefersWindowsFormat();
    return exportInterchange(program, windows);
}

} // namespace quillmoor::cli
