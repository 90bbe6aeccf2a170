/*
 * Builds the statistics screen's outline of rows and keeps it current. loadController bumps a
 * generation counter, registers for the filter download notification and reads the cookie count on
 * the calling thread. It then runs buildOutline on the private queue and posts the result to the
 * main queue. The posted block installs the outline only if the tab still exists, its generation
 * is unchanged and it is still loading, so an unload, a refresh or destruction discards a late
 * build. buildOutline is static and reads everything through Sources, and the date helpers group
 * deletions by local calendar day and by weeks starting on Monday.
 */
#include "DAStatisticsTab.h"

#include "CountryNames.h"
#include "DACleaningStatisticsManager.h"
#include "DACookieFilterConstants.h"
#include "DACookieList.h"
#include "DALocalizedDateFormatter.h"
#include "DATranslation.h"
#include "DateFormatting.h"
#include "MainQueue.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include <algorithm>
#include <ctime>
#include <map>

namespace quillmoor {

namespace {

using cookies::Date;

// Appended after the translated share sentence, so translators never see or change it.
constexpr const char* kShortWebAddress = "https://www.orrindale.de/quillmoor";

// A row without a count keeps an empty string, as headers and domain entries do.
std::shared_ptr<DAStatisticsObject> row(const std::string& title, const std::string& icon,
                                        const std::string& count = {}) {
    auto object = std::make_shared<DAStatisticsObject>(title);
    object->setIcon(icon);
    object->setTotalCount(count);
    return object;
}

// Date only: the time style is None.
std::string mediumDate(Date date) {
    return cookies::DALocalizedDateFormatter::localizedStringFromDate(
        date, cookies::DALocalizedDateFormatter::Style::Medium,
        cookies::DALocalizedDateFormatter::Style::None);
}

std::tm localTime(Date date) {
    // Fractional seconds are dropped, and the conversion uses the C library's current time zone.
    const auto seconds = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// Midnight of a local calendar day, `days` days after the given one.
Date localMidnight(std::tm day, int days) {
    // mktime normalizes an out-of-range tm_mday into the neighbouring month: the 3rd of March with
    // days = -5 gives tm_mday -2, which becomes 26 February in a non-leap year.
    day.tm_mday += days;
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    // -1 lets mktime pick the offset in force at that midnight, so a week spanning a
    // daylight-saving change still lands on local midnight.
    day.tm_isdst = -1;
    return Date::fromTimeIntervalSince1970(static_cast<double>(std::mktime(&day)));
}

// A local calendar day as one number, for grouping.
long dayKey(const std::tm& local) {
    // Unique per day and in calendar order, because tm_yday is at most 365: 1 January 2026
    // (tm_year 126, tm_yday 0) gives 126000.
    return static_cast<long>(local.tm_year) * 1000 + local.tm_yday;
}

// The country part of the user's locale, lower case ("de_DE" -> "de").
std::string localeCountry() {
    const auto locale = cookies::DateFormatting::preferredLanguageLocale();
    const auto separator = locale.find_first_of("_-");
    // Two characters are needed after the separator; otherwise the code is empty, and buildOutline
    // then uses the "un" icon.
    if (separator == std::string::npos || locale.size() < separator + 3) {
        return {};
    }
    // "en-US" gives "US", lowered to "us" below.
    std::string code = locale.substr(separator + 1, 2);
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
    return code;
}

std::shared_ptr<DAStatisticsObject> listedDomains(const std::string& title, const std::string& icon,
                                                  std::vector<std::string> domains) {
    // The count is the number of domains, and each child reuses the parent's icon; children are in
    // byte order.
    auto parent = row(title, icon, std::to_string(domains.size()));
    std::sort(domains.begin(), domains.end());
    for (const auto& domain : domains) {
        parent->addChild(row(domain, icon));
    }
    return parent;
}

} // namespace

// self_ is a heap cell pointing back at this tab, and queued blocks hold only weak references to
// it, so they can tell when the tab is gone.
DAStatisticsTab::DAStatisticsTab(Sources sources)
    : sources_(std::move(sources)), self_(std::make_shared<DAStatisticsTab*>(this)) {}

DAStatisticsTab::~DAStatisticsTab() {
    unloadController();
    // A build still queued finds nobody to hand its outline to.
    *self_ = nullptr;
    // Blocks until the statistics queue is idle, so no build is still running on it when the tab's
    // members go.
    queue_.waitUntilIdle();
}

void DAStatisticsTab::tell(Change change) const {
    if (observer_) {
        observer_(change);
    }
}

void DAStatisticsTab::loadController() {
    // Each load gets a fresh generation; the result block compares against it so only the latest
    // load is installed.
    const auto generation = ++generation_;
    loading_ = true;
    outline_ = {};
    tell(Change::Loading);
    // Registered at most once: unloadController removes it and resets the token to 0. The handler
    // captures raw this and runs on the main queue.
    if (countObserver_ == 0) {
        countObserver_ = cookies::NotificationCenter::defaultCenter().addObserver(
            cookies::DACookieFilterDownloadCompletedNotification, nullptr,
            cookies::NotificationCenter::Delivery::MainQueue,
            [this](const cookies::Notification&) { updateGlobalCount(); });
    }
    // Asked here on the calling thread, not inside the build; a missing source counts as 0.
    const std::size_t cookieCount = sources_.cookieCount ? sources_.cookieCount() : 0;
    std::weak_ptr<DAStatisticsTab*> weak = self_;
    // The sources are copied into the block, so the build reads no member of the tab.
    queue_.async([weak, sources = sources_, cookieCount, generation] {
        auto outline = std::make_shared<Outline>(buildOutline(sources, cookieCount, Date::now()));
        cookies::MainQueue::shared().async([weak, outline, generation] {
            const auto self = weak.lock();
            // A null cell means the destructor has already cleared it.
            if (!self || *self == nullptr) {
                return;
            }
            auto* tab = *self;
            // A later load or an unload changed the generation or cleared loading_, so this
            // outline is stale and dropped.
            if (tab->generation_ != generation || !tab->loading_) {
                return;
            }
            tab->outline_ = std::move(*outline);
            tab->loading_ = false;
            tab->tell(Change::Loaded);
        });
    });
}

void DAStatisticsTab::unloadController() {
    // Invalidates any build still in flight, and the next load gets a new generation.
    ++generation_;
    loading_ = false;
    if (countObserver_ != 0) {
        cookies::NotificationCenter::defaultCenter().removeObserver(countObserver_);
        countObserver_ = 0;
    }
    outline_ = {};
}

void DAStatisticsTab::refresh() {
    unloadController();
    loadController();
}

void DAStatisticsTab::updateGlobalCount() {
    // Without an outline there is no first row to update; the next build asks for the worldwide
    // count itself.
    if (outline_.rows.empty() || !sources_.globalDeletionCount) {
        return;
    }
    // Relies on buildOutline putting the worldwide row first.
    outline_.rows.front()->setTotalCount(globalCountText(sources_.globalDeletionCount()));
    tell(Change::FirstRow);
}

std::string DAStatisticsTab::summaryLine() const {
    // After an unload, loading_ is false and the outline is reset, so the line reports 0.
    return loading_ ? std::string() : summaryLine(outline_.trackingCount);
}

std::string DAStatisticsTab::shareText() const {
    return shareText(outline_.trackingCount);
}

std::string DAStatisticsTab::globalCountText(std::int64_t count) {
    // Negative means unknown: -1 gives the translated "N/A", and 0 gives "0".
    return count < 0 ? tr("N/A") : std::to_string(count);
}

std::string DAStatisticsTab::summaryLine(std::size_t trackingCount) {
    return trf("Since you have started using Quillmoor, you have deleted {} tracking cookies.",
               trackingCount);
}

std::string DAStatisticsTab::shareText(std::size_t trackingCount) {
    return trf("#Quillmoor from @orrindale helped me remove {} tracking cookies from my Mac!",
               trackingCount) +
           " " + kShortWebAddress;
}

std::vector<DAStatisticsTab::WeekCount> DAStatisticsTab::weeksOf(const std::vector<Date>& dates) {
    // Local calendar days first (few), then each day's Monday.
    std::map<long, std::pair<std::tm, std::size_t>> days;
    for (const auto& date : dates) {
        const auto local = localTime(date);
        // try_emplace keeps the first tm seen for a day; every date of that day has the same date
        // and weekday, so any one of them works.
        auto& day = days.try_emplace(dayKey(local), local, 0).first->second;
        ++day.second;
    }
    std::map<double, std::size_t> weeks;
    for (const auto& [key, day] : days) {
        // tm_wday counts from Sunday = 0; adding 6 mod 7 makes Monday 0 and Sunday 6, so a
        // Wednesday (3) steps back 2 days.
        const int sinceMonday = (day.first.tm_wday + 6) % 7;
        // Keying by the Monday's seconds merges the days of one week and keeps the weeks in time
        // order.
        weeks[localMidnight(day.first, -sinceMonday).timeIntervalSince1970()] += day.second;
    }
    std::vector<WeekCount> result;
    result.reserve(weeks.size());
    // The map's ascending keys give the oldest-first order that Outline.weeks promises.
    for (const auto& [start, count] : weeks) {
        result.push_back({Date::fromTimeIntervalSince1970(start), count});
    }
    return result;
}

std::string DAStatisticsTab::weekTitle(Date start) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(cookies::DateFormatting::preferredLanguageLocale().c_str());
    // The week numbering rules are those of the preferred language locale.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    long week = 0;
    if (U_SUCCESS(status)) {
        // The local calendar day, as the C library sees the time zone (ICU
        // keeps the zone it found first).
        const auto local = localTime(start);
        // clear() drops the current instant, so only the set date counts; tm_mon is 0-based like
        // ICU's months, and tm_year counts from 1900.
        calendar->clear();
        calendar->set(local.tm_year + 1900, local.tm_mon, local.tm_mday);
        week = calendar->get(UCAL_WEEK_OF_YEAR, status);
    }
    // The range ends at the next Monday's midnight.
    const Date end = localMidnight(localTime(start), 7);
    // If the calendar fails, the title shows week 0 while the dates still print.
    return trf("Week {} - {} to {}", U_SUCCESS(status) ? week : 0L, mediumDate(start), mediumDate(end));
}

std::size_t DAStatisticsTab::countOnDay(const std::vector<Date>& dates, Date now) {
    const long today = dayKey(localTime(now));
    return static_cast<std::size_t>(std::count_if(
        dates.begin(), dates.end(), [today](Date date) { return dayKey(localTime(date)) == today; }));
}

DAStatisticsTab::Outline DAStatisticsTab::buildOutline(const Sources& sources, std::size_t cookieCount,
                                                       Date now) {
    Outline outline;
    DACleaningStatisticsManager statistics(sources.store);
    std::vector<Date> dates;
    {
        // One pass collects every deletion date, so the day and week counts include non-tracking
        // deletions, while only entries flagged as tracking add to trackingCount.
        const auto dated = statistics.allDeletionDates();
        dates.reserve(dated.size());
        for (const auto& entry : dated) {
            dates.push_back(entry.deletionDate);
            outline.trackingCount += entry.tracks ? 1 : 0;
        }
    }
    auto& rows = outline.rows;
    // -1 when there is no source, shown as "N/A"; this row must stay first for updateGlobalCount.
    rows.push_back(row(tr("Tracking cookies deleted (Worldwide)"), "GlobalStatistics",
                       globalCountText(sources.globalDeletionCount ? sources.globalDeletionCount() : -1)));
    rows.push_back(row(trf("Tracking cookies deleted ({})", sources.computerName), "Computer",
                       std::to_string(outline.trackingCount)));
    rows.push_back(row(trf("Total amount of cookies stored ({})", sources.computerName), "cookie",
                       std::to_string(cookieCount)));
    rows.push_back(row(tr("Space freed by browser maintenance"), "HardDisk",
                       sources.totalSpaceFreed ? sources.totalSpaceFreed() : std::string()));

    std::vector<std::string> keeplisted;
    std::vector<std::string> blacklisted;
    // Statuses other than keeplist and blacklist are left out of both lists.
    for (const auto& [domain, status] : DACookieList(sources.store).allStatuses()) {
        if (status == DACookieList::kKeeplist) {
            keeplisted.push_back(domain);
        } else if (status == DACookieList::kBlacklist) {
            blacklisted.push_back(domain);
        }
    }
    rows.push_back(listedDomains(tr("Keeplisted domains"), "TrustedCheckmark", std::move(keeplisted)));
    rows.push_back(listedDomains(tr("Blacklisted domains"), "Blacklist_Indicator", std::move(blacklisted)));

    auto byDate = row(tr("Cookies deleted by date"), "Clock");
    byDate->addChild(
        row(trf("Today - {}", mediumDate(now)), "Clock", std::to_string(countOnDay(dates, now))));
    outline.weeks = weeksOf(dates);
    // Newest week first: the titles' text order would put "Week 10" before "Week 2".
    for (auto week = outline.weeks.rbegin(); week != outline.weeks.rend(); ++week) {
        byDate->addChild(row(weekTitle(week->start), "Clock", std::to_string(week->count)));
    }
    rows.push_back(byDate);

    const auto country = localeCountry();
    auto byCountry = row(tr("Cookies deleted by country"), country.empty() ? "un" : country);
    for (const auto& [code, count] : statistics.countsByCountry()) {
        // Codes without a display name are dropped from both the rows and outline.countries.
        if (const auto name = cookies::CountryNames::displayName(code)) {
            outline.countries.push_back({code, *name, count});
            byCountry->addChild(row(*name, code, std::to_string(count)));
        }
    }
    byCountry->sortChildren();
    // The countries list is sorted by display name, separately from the rows.
    std::sort(outline.countries.begin(), outline.countries.end(),
              [](const CountryCount& a, const CountryCount& b) { return a.name < b.name; });
    rows.push_back(byCountry);

    // A missing modules source gives a browsers row with count "0".
    const auto modules = sources.modules ? sources.modules() : std::vector<cookies::DABrowserInstancePtr>{};
    auto browsers = row(tr("Installed Web Browsers"), "Application", std::to_string(modules.size()));
    for (const auto& module : modules) {
        const auto icon = module->icon();
        // A missing name or version becomes an empty string, and a module without an icon gets an
        // empty icon name.
        browsers->addChild(row(module->name().value_or(""), icon ? icon->string() : std::string(),
                               module->version().value_or("")));
    }
    rows.push_back(browsers);
    return outline;
}

} // namespace quillmoor
