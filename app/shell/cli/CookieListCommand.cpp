#include "CookieListCommand.h"

#include "DACookieList.h"
#include "GroupPresenter.h"
#include "TerminalText.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* CookieListCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand(
        name_, fmt::format("Show or change the {} (list | add DOMAIN[,DOMAIN...] | remove DOMAIN)", name_));
    command->add_option("arguments", arguments_, "list, add DOMAIN[,DOMAIN...] or remove DOMAIN");
    return command;
}

int CookieListCommand::print(CliProgram& program) {
    const auto urls = DACookieList(program.store()).urlsForListStatus(listStatus_);
    if (program.options().json) {
        std::printf("%s\n", GroupPresenter::text(nlohmann::json(urls)).c_str());
    } else {
        for (const auto& url : urls) {
            std::printf("%s\n", cookies::TerminalText::printable(url).c_str());
        }
    }
    return kDone;
}

int CookieListCommand::run(CliProgram& program) {
    const std::string action = arguments_.empty() ? "list" : arguments_.front();
    const std::vector<std::string> operands(arguments_.empty() ? arguments_.end() : arguments_.begin() + 1,
                                            arguments_.end());
    DACookieList list(program.store());
    if (action == "list" && operands.empty()) {
        return print(program);
    }
    if (action == "add" && !operands.empty()) {
        std::vector<std::string> domains;
        for (const auto& operand : operands) {
            std::size_t start = 0;
            while (start <= operand.size()) {
                const auto comma = operand.find(',', start);
                const auto part =
                    operand.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!part.empty()) {
                    domains.push_back(part);
                }
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
        }
        if (domains.empty()) {
            return fail(kBadUsage, fmt::format("{} add needs at least one domain", name_));
        }
        if (!list.insertURLsIntoList(domains, listStatus_)) {
            return fail(kFailed,
                        fmt::format("could not add to the {}: a domain is not valid or could not be stored; "
                                    "nothing was changed",
                                    name_));
        }
        return print(program);
    }
    if (action == "remove" && operands.size() == 1) {
        if (list.statusForURL(operands.front()) != listStatus_) {
            return fail(kFailed, fmt::format("\"{}\" is not on the {}", operands.front(), name_));
        }
        if (!list.removeURLFromList(operands.front())) {
            return fail(kFailed, fmt::format("could not remove \"{}\" from the {}", operands.front(), name_));
        }
        return print(program);
    }
    return fail(kBadUsage, fmt::format("usage: {} [list | add DOMAIN[,DOMAIN...] | remove DOMAIN]", name_));
}

} // namespace quillmoor::cli
