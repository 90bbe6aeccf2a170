#include "EditCommand.h"

#include "DACookiePlace.h"
#include "TerminalText.h"

#include <fmt/format.h>

#include <cstdio>
#include <set>

namespace quillmoor::cli {

namespace {

// What tells apart cookies of one name a browser keeps apart.
std::string placeKey(const cookies::DAHTTPCookie& cookie) {
    const auto& store = cookie.storeColumns();
    return fmt::format("{}\n{}\n{}\n{}", cookie.browserID(), CookieEditOptions::storedHost(cookie),
                       store.partition, store.originAttributes);
}

std::string withoutScheme(const std::string& site) {
    const auto separator = site.find("://");
    return separator == std::string::npos ? site : site.substr(separator + 3);
}

} // namespace

bool EditCommand::inChosenPlace(const cookies::DAHTTPCookie& cookie, DAContainerNames& containers) const {
    if (!host_.empty() && CookieEditOptions::storedHost(cookie) != host_) {
        return false;
    }
    if (!partition_.empty()) {
        const std::string site = DACookiePlace::partition(cookie);
        const bool wanted = partition_ == "none" ? site.empty()
                                                 : site == withoutScheme(partition_) ||
                                                       cookie.storeColumns().partition == partition_;
        if (!wanted) {
            return false;
        }
    }
    if (!container_.empty()) {
        const auto number = DACookiePlace::container(cookie);
        if (container_ == "none" || container_ == "0") {
            return !number;
        }
        return number &&
               (std::to_string(*number) == container_ ||
                DACookiePlace::containerName(*number, containers.of(cookie.browserID())) == container_);
    }
    return true;
}

int EditCommand::askToChoose(CliProgram& program, const std::vector<DACookieRewrite::Change>& changes,
                             DAContainerNames& containers) const {
    std::fprintf(stderr, "quillmoor: the browsers keep several cookies \"%s\" of %s apart:\n",
                 cookies::TerminalText::printable(name_).c_str(),
                 cookies::TerminalText::printable(domain_).c_str());
    for (const auto& change : changes) {
        const auto& cookie = *change.before;
        const auto module = program.filter().instanceWithBrowserID(cookie.browserID());
        std::string line = fmt::format("  {}: host {} path {}", module ? module->name().value_or("?") : "?",
                                       CookieEditOptions::storedHost(cookie), cookie.path());
        for (const auto& phrase : DACookiePlace::phrases(cookie, containers.of(cookie.browserID()))) {
            line += ", " + phrase;
        }
        std::fprintf(stderr, "%s\n", cookies::TerminalText::printable(line).c_str());
    }
    return fail(kFailed,
                "choose one with --browser, --host, --partition or --container; nothing was changed");
}

CLI::App* EditCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("edit", "Change a cookie in its browser's own store");
    command
        ->add_option("domain", domain_, "The cookie's domain (with a leading \".\": the domain cookie only)")
        ->required();
    command->add_option("name", name_, "The cookie's name")->required();
    command->add_option("--browser", browser_, "The browser whose cookie changes");
    command->add_option("--path", path_, "Only the cookie of this path");
    command->add_option("--host", host_, "Only the cookie set for this host (\".host\": its domain cookie)");
    command->add_option(
        "--partition", partition_,
        "Only the cookie partitioned under this top-level site (\"none\": the unpartitioned one)");
    command->add_option("--container", container_,
                        "Only the cookie of this container, by name or number (\"none\": of no container)");
    options_.attach(*command, true);
    return command;
}

int EditCommand::run(CliProgram& program) {
    const auto request = options_.request();
    if (!options_.any()) {
        return fail(kBadUsage, "say what to change (--value, --expires, --session, --secure, --http-only, "
                               "--same-site, ...)");
    }
    if (const auto problem = request.problem(cookies::Date::now())) {
        return fail(kBadUsage, *problem + "; nothing was changed");
    }
    std::vector<cookies::DABrowserInstancePtr> modules;
    if (const int status = CookieEditOptions::modules(program, browser_, modules); status != kDone) {
        return status;
    }
    const auto lock = program.lockStores();
    if (!lock) {
        return kFailed;
    }
    std::vector<DACookieRewrite::Change> changes;
    DAContainerNames containers(program.filter());
    // The browsers, hosts, partitions and containers of the cookies found.
    std::set<std::string> places;
    for (const auto& module : modules) {
        std::vector<cookies::DAHTTPCookie> stored;
        try {
            stored = module->cookies();
        } catch (const std::exception& error) {
            if (!browser_.empty()) {
                return fail(kFailed, fmt::format("the cookies of {} cannot be read: {}",
                                                 module->name().value_or(browser_), error.what()));
            }
            continue;
        }
        for (const auto& cookie : stored) {
            if (CookieEditOptions::names(cookie, domain_, name_, path_) &&
                inChosenPlace(cookie, containers)) {
                changes.push_back({cookie, request.applyTo(cookie)});
                places.insert(placeKey(cookie));
            }
        }
    }
    if (changes.empty()) {
        return fail(kFailed, fmt::format("no cookie named \"{}\" of {}{} was found{}; nothing was changed",
                                         name_, domain_, path_.empty() ? "" : " with the path " + path_,
                                         browser_.empty() ? "" : " in " + browser_));
    }
    if (places.size() > 1) {
        return askToChoose(program, changes, containers);
    }
    for (const auto& change : changes) {
        if (const auto problem = request.problemWith(change.after)) {
            return fail(kBadUsage, *problem + "; nothing was changed");
        }
    }
    auto browser = program.makeCookieBrowser();
    return CookieEditOptions::report(program, DACookieRewrite::throughBrowser(*browser).perform(changes),
                                     "changed");
}

} // namespace quillmoor::cli
