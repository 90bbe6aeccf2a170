/*
 * Looks up who registered a domain. The argument is reduced to a host, and a whois fetcher is
 * started with the configured settings, a fresh HTTP client and an Outcome delegate. The call then
 * blocks until the fetch finishes. The delegate's record is printed as JSON, or as a heading, the
 * formatted address, and the registrant e-mail and phone when present.
 */
#include "WhoisCommand.h"

#include "DATranslation.h"
#include "DAWhoisFetcher.h"
#include "DomainTools.h"
#include "GroupPresenter.h"
#include "TerminalText.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

namespace {

// Remembers the fetcher's outcome.
class Outcome : public cookies::DAWhoisFetcherDelegate {
  public:
    // Each callback only stores its argument; run reads the two fields only after
    // waitUntilFinished returns.
    void didFetchRecord(cookies::DAWhoisFetcher&, const Record& fetched) override { record = fetched; }
    void didFailWithError(cookies::DAWhoisFetcher&, const cookies::DAError& failure) override {
        error = failure;
    }

    std::optional<Record> record;
    std::optional<cookies::DAError> error;
};

} // namespace

CLI::App* WhoisCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("whois", "Who registered a domain (asks the whois service)");
    command->add_option("domain", domain_, "The domain (any host of it)")->required();
    return command;
}

int WhoisCommand::run(CliProgram& program) {
    const auto host = cookies::DomainTools::host(domain_);
    // An argument from which no host can be taken is a usage error, so no network request is made.
    if (!host) {
        return fail(kBadUsage, fmt::format("\"{}\" is no domain", domain_));
    }
    auto outcome = std::make_shared<Outcome>();
    auto fetcher = cookies::DAWhoisFetcher::initWithURL(
        *host, cookies::DAWhoisFetcher::Settings::fromConfiguration(),
        std::make_shared<cookies::HTTPClient>(std::filesystem::path()), outcome);
    fetcher->waitUntilFinished();
    // With no record the delegate's error text is used, and a fetch that ended with neither falls
    // back to a generic message.
    if (!outcome->record) {
        return fail(kFailed, outcome->error ? outcome->error->localizedDescription() : "the look-up failed");
    }
    if (program.options().json) {
        std::printf("%s\n", GroupPresenter::text(nlohmann::json(*outcome->record)).c_str());
        return kDone;
    }
    // The record is the service's text: no control character of it reaches the terminal.
    using cookies::TerminalText::printable;
    std::printf("%s\n", printable(trf("Registrant of {}:", *host)).c_str());
    std::printf(
        "%s",
        printable(cookies::DAWhoisFetcher::formattedAddressForFetchedRecord(*outcome->record), true).c_str());
    // Each key is printed on its own line only when the record has it, so a missing entry leaves
    // no blank line.
    for (const char* key : {cookies::DAWhoisFetcherRegistrantEmail, cookies::DAWhoisFetcherRegistrantPhone}) {
        if (const auto entry = outcome->record->find(key); entry != outcome->record->end()) {
            std::printf("%s\n", printable(entry->second).c_str());
        }
    }
    return kDone;
}

} // namespace quillmoor::cli
