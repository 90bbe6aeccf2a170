#include "ListCommand.h"

#include "GroupPresenter.h"
#include "TextComparison.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cstdio>

namespace quillmoor::cli {

CLI::App* ListCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("list", "List the cookie groups, one per web domain");
    command->add_option("--browser", browser_, "Only the groups holding cookies of this browser");
    command->add_option("--search", search_, "Only the groups where this text appears (any case)");
    command->add_option("--by", by_, "Where to search: domain, name, value (comma separated)")
        ->delimiter(',')
        ->check(CLI::IsMember({"domain", "name", "value"}));
    return command;
}

bool ListCommand::matches(const DASourceTabItem& group) const {
    if (search_.empty()) {
        return true;
    }
    const auto has = [this](const std::string& field) {
        return std::find(by_.begin(), by_.end(), field) != by_.end();
    };
    const auto contains = [this](const std::string& text) {
        return cookies::TextComparison::contains(text, search_, cookies::TextComparison::CaseInsensitive);
    };
    if (has("domain") && contains(group.domain())) {
        return true;
    }
    for (const auto& cookie : group.cookies()) {
        if ((has("name") && contains(cookie.name())) || (has("value") && contains(cookie.value()))) {
            return true;
        }
    }
    return false;
}

int ListCommand::run(CliProgram& program) {
    DACookieBrowser browser(program.filter(), program.ui(), cookies::UserDefaults::standard(),
                            program.store());
    if (const int status = program.loadView(browser, browser_); status != kDone) {
        return status;
    }
    const GroupPresenter presenter(program.filter(), browser);
    auto document = nlohmann::json::array();
    for (const auto& group : browser.listedGroups()) {
        if (!matches(*group)) {
            continue;
        }
        if (program.options().json) {
            document.push_back(presenter.json(*group));
        } else {
            std::printf("%s\n", presenter.line(*group).c_str());
        }
    }
    if (program.options().json) {
        std::printf("%s\n", GroupPresenter::text(document).c_str());
    }
    return kDone;
}

} // namespace quillmoor::cli
