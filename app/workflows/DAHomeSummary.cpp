/*
 * Builds the home page's figures from the loaded cookie groups, the filter and the store, then
 * turns them into JSON with every label already translated. Counts are gathered per browser ID in
 * one pass. Every cookie counts in the totals, but only IDs that have a current browser module,
 * and so a name, appear in the per-browser list. The next run comes from the enabled schedules'
 * calendar dates, with login-time schedules used only as a fallback.
 */
#include "DAHomeSummary.h"

#include "DACleaningStatisticsManager.h"
#include "DACookieBrowser.h"
#include "DALocalizedDateFormatter.h"
#include "DAScheduleCalendar.h"
#include "DAScheduleManager.h"
#include "DATranslation.h"

#include <map>

namespace quillmoor {

namespace {

std::string formatted(cookies::Date date) {
    using cookies::DALocalizedDateFormatter::Style;
    // Medium date style with short time style, in the user's locale.
    return cookies::DALocalizedDateFormatter::localizedStringFromDate(date, Style::Medium, Style::Short);
}

// The enabled schedule that runs first after `now`, as "NAME: date".
std::string nextRun(const std::shared_ptr<DAApplicationStore>& store, cookies::Date now) {
    std::optional<std::pair<cookies::Date, std::string>> first;
    bool atLogin = false;
    std::string loginName;
    for (const auto& schedule : DAScheduleManager(store).allSchedules()) {
        if (schedule.disabled()) {
            continue;
        }
        // An interval below one marks a schedule that runs at login rather than on the calendar.
        // If several do, the last one read names the fallback.
        if (schedule.timeInterval() < 1) {
            atLogin = true;
            loginName = schedule.name();
            continue;
        }
        const auto next = DAScheduleCalendar::nextRunDate(schedule, now);
        // Only a strictly earlier date replaces the current one, so on a tie the schedule listed
        // first is kept. A schedule with no next date is skipped.
        if (next && (!first || *next < first->first)) {
            first = std::pair{*next, schedule.name()};
        }
    }
    if (first) {
        return trf("{}: {}", first->second, formatted(first->first));
    }
    // A timed run always takes precedence over a login run. With neither, the empty text makes
    // json() show "no schedule".
    return atLogin ? trf("{}: at login", loginName) : std::string();
}

} // namespace

DAHomeSummary DAHomeSummary::of(const DACookieBrowser& browser, const cookies::DACookieFilter& filter,
                                std::shared_ptr<DAApplicationStore> store, cookies::Date now) {
    DAHomeSummary summary;
    std::map<long, Browser> byID;
    for (const auto& module : filter.currentBrowserInstances()) {
        // A module without a name gets "?", which is non-empty and so is still listed.
        byID[module->browserID()].name = module->name().value_or("?");
    }
    const auto groups = browser.groups();
    summary.domains = groups.size();
    for (const auto& group : groups) {
        for (const auto& cookie : group->cookies()) {
            const bool tracks = filter.isAdCookie(cookie) || filter.isFlashCookie(cookie);
            // operator[] creates an entry for a cookie whose browser has no module. That entry's
            // name stays empty, so it is dropped below while its cookies stay in the totals.
            auto& entry = byID[cookie.browserID()];
            ++entry.cookies;
            ++summary.cookies;
            if (tracks) {
                ++entry.trackingCookies;
                ++summary.trackingCookies;
            }
        }
    }
    // std::map iterates in ascending browser ID, which fixes the order of the browsers list.
    for (auto& [id, entry] : byID) {
        if (!entry.name.empty()) {
            summary.browsers.push_back(std::move(entry));
        }
    }
    summary.cookiesToClean = browser.cookiesToClean().size();
    summary.lastCleaning = DACleaningStatisticsManager(store).newestStatistic();
    summary.definitionsVersion = filter.filterVersion().value_or("");
    summary.nextScheduledRun = nextRun(store, now);
    return summary;
}

nlohmann::json DAHomeSummary::json() const {
    auto browserList = nlohmann::json::array();
    for (const auto& entry : browsers) {
        browserList.push_back(
            {{"name", entry.name}, {"cookies", entry.cookies}, {"trackingCookies", entry.trackingCookies}});
    }
    // Missing values become translated placeholders here, so the page never receives an empty
    // date, version or schedule.
    return {
        {"browsers", browserList},
        {"domains", domains},
        {"cookies", cookies},
        {"trackingCookies", trackingCookies},
        {"cookiesToClean", cookiesToClean},
        {"lastCleaning", lastCleaning ? formatted(*lastCleaning) : tr("never")},
        {"definitionsVersion", definitionsVersion.empty() ? tr("none installed") : definitionsVersion},
        {"nextScheduledRun", nextScheduledRun.empty() ? tr("no schedule") : nextScheduledRun},
        {"texts",
         {{"title", tr("Your cookies at a glance")},
          {"browser", tr("Web browser")},
          {"cookies", tr("Cookies")},
          {"tracking", tr("Tracking cookies")},
          {"all",
           trf("{} cookies of {} domains, {} of them tracking cookies.", cookies, domains, trackingCookies)},
          {"toClean", cookiesToClean == 0
                          ? tr("One-click cleaning has nothing to remove.")
                          : trf("One-click cleaning would remove {} cookies.", cookiesToClean)},
          {"lastCleaningLabel", tr("Last cleaning")},
          {"definitionsLabel", tr("Cookie definitions")},
          {"nextRunLabel", tr("Next scheduled cleaning")},
          {"clean", tr("Clean Cookies")},
          {"sources", tr("Show Cookies")},
          {"schedule", tr("Schedules")},
          {"maintain", tr("Maintenance")},
          {"statistics", tr("Statistics")},
          {"loading", tr("Reading the cookies of your web browsers ...")}}},
    };
}

} // namespace quillmoor
