#include "FaviconsCommand.h"

#include "Choices.h"

#include "DAFaviconCache.h"
#include "DATranslation.h"
#include "GroupPresenter.h"
#include "TerminalText.h"
#include "UserDefaults.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* FaviconsCommand::attach(CLI::App& app) {
    auto* command =
        app.add_subcommand("favicons", "The site icons of the domains; fetch downloads the missing ones");
    acceptOnly(command->add_option("action", action_, "fetch"), {"fetch"});
    return command;
}

int FaviconsCommand::run(CliProgram& program) {
    DAFaviconCache cache(cookies::UserDefaults::standard(), program.store());
    if (action_ == "fetch" && !cache.downloadsEnabled()) {
        return fail(kFailed,
                    "site icons are not downloaded while the preference kAutoDownloadFavicons is off");
    }
    auto browser = program.makeCookieBrowser();
    if (const int status = program.loadView(*browser, ""); status != kDone) {
        return status;
    }
    std::vector<std::string> domains;
    for (const auto& group : browser->groups()) {
        domains.push_back(group->domain());
    }
    std::optional<DAFaviconCache::Outcome> outcome;
    if (action_ == "fetch") {
        outcome = cache.fetchFavicons(cookies::DAFaviconFetcher::sharedFetcher(), domains);
    }
    if (program.options().json) {
        nlohmann::json document = nlohmann::json::object();
        auto icons = nlohmann::json::object();
        for (const auto& domain : domains) {
            const auto icon = cache.faviconForDomain(domain);
            icons[domain] = icon ? nlohmann::json(icon->size()) : nlohmann::json(nullptr);
        }
        document["iconBytes"] = icons;
        if (outcome) {
            document["downloaded"] = outcome->downloaded;
            document["alreadyStored"] = outcome->alreadyStored;
            document["failed"] = outcome->failed;
        }
        std::printf("%s\n", GroupPresenter::text(document).c_str());
        return kDone;
    }
    for (const auto& domain : domains) {
        std::printf("%s  %s\n", cookies::TerminalText::printable(domain).c_str(),
                    (cache.faviconForDomain(domain) ? tr("icon") : tr("no icon")).c_str());
    }
    if (outcome) {
        program.ui().showMessage(
            trf("{} site icons were downloaded, {} were stored already, {} could not be had.",
                outcome->downloaded, outcome->alreadyStored, outcome->failed),
            "", UserInterface::Style::Informational);
    }
    return kDone;
}

} // namespace quillmoor::cli
