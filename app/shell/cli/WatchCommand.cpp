/*
 * Watches the browsers' stores and prints each domain group that gains cookies. After loading the
 * view and marking everything read, it observes the filter's cookies-changed notification on the
 * main queue and starts file monitoring. It then loops, draining the main queue until a change
 * arrives or the time runs out. Each change triggers a refresh whose touched domains are printed
 * at once in text mode, or collected and printed as one JSON array when the watch ends.
 */
#include "WatchCommand.h"

#include "DACookieFilterConstants.h"
#include "GroupPresenter.h"
#include "KQueueFileWatcher.h"
#include "MainQueue.h"
#include "NotificationCenter.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>

namespace quillmoor::cli {

CLI::App* WatchCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("watch", "Show the domains that store new cookies, as they do");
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

    auto& filter = program.filter();
    // The loop reads and clears it with exchange in one step, so a change that arrives after the
    // read is kept for the next pass.
    std::atomic<bool> changed{false};
    auto& center = cookies::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(cookies::DACookieFilterCookiesChangedNotification, &filter,
                                          cookies::NotificationCenter::Delivery::MainQueue,
                                          [&changed](const cookies::Notification&) { changed.store(true); });
    filter.startMonitoring(cookies::KQueueFileWatcher::sharedFileWatcher());

    const GroupPresenter presenter(filter, browser);
    const bool json = program.options().json;
    std::set<std::string> seen;
    using Clock = std::chrono::steady_clock;
    const auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration_));
    for (;;) {
        // With no --for, each wait is capped at an hour and the loop never ends on time; with
        // --for 2.5 the end is 2.5 s after start and each wait gets only what is left.
        const auto left = duration_ == 0
                              ? std::chrono::milliseconds(std::chrono::hours(1))
                              : std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        // The main thread runs the watcher's calls while it waits.
        cookies::MainQueue::shared().runUntil([&changed] { return changed.load(); }, left);
        // A wait that timed out without a change loops back, where an expired deadline then breaks
        // the loop.
        if (!changed.exchange(false)) {
            continue;
        }
        const auto touched = browser.refresh();
        if (!touched) {
            // A refresh is under way; look again at the next change.
            continue;
        }
        for (const auto& domain : *touched) {
            // seen feeds the JSON document; as a set it lists each domain once even when it
            // changes many times.
            seen.insert(domain);
            if (const auto group = browser.groupWithDomain(domain); group && !json) {
                std::printf("%s\n", presenter.line(*group).c_str());
                std::fflush(stdout);
            }
        }
    }
    // Monitoring stops and the observer goes before printing, since the observer's callback refers
    // to changed, a local of this function.
    filter.setShouldMonitorDatabaseActivity(false);
    center.removeObserver(token);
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
