#include "WatchCommand.h"

#include "GroupPresenter.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace quillmoor::cli {

CLI::App* WatchCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("watch", "Show the domains that store new cookies, as they do");
    command->add_option("--interval", interval_, "Seconds between two looks at the stores (default 5)")
        ->check(CLI::Range(0.1, 3600.0));
    command->add_option("--for", duration_, "Stop after this many seconds (default: until interrupted)")
        ->check(CLI::NonNegativeNumber);
    return command;
}

int WatchCommand::run(CliProgram& program) {
    auto browserPtr = program.makeCookieBrowser();
    auto& browser = *browserPtr;
    if (const int status = program.loadView(browser, ""); status != kDone) {
        return status;
    }
    // What is in the stores now is known; only what comes later is new.
    browser.refresh();
    browser.markAllAsRead();

    const GroupPresenter presenter(program.filter(), browser);
    const bool json = program.options().json;
    std::set<std::string> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(duration_);
    const auto pause = std::chrono::duration<double>(interval_);
    while (duration_ == 0 || std::chrono::steady_clock::now() + pause <= end) {
        std::this_thread::sleep_for(pause);
        const auto touched = browser.refresh();
        if (!touched) {
            continue;
        }
        for (const auto& domain : *touched) {
            seen.insert(domain);
            if (const auto group = browser.groupWithDomain(domain); group && !json) {
                std::printf("%s\n", presenter.line(*group).c_str());
                std::fflush(stdout);
            }
        }
    }
    if (json) {
        auto document = nlohmann::json::array();
        for (const auto& domain : seen) {
            if (const auto group = browser.groupWithDomain(domain)) {
                document.push_back(presenter.json(*group));
            }
        }
        std::printf("%s\n", GroupPresenter::text(document).c_str());
    }
    return kDone;
}

} // namespace quillmoor::cli
