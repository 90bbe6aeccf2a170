#pragma once

#include "DAApplicationStore.h"
#include "DABrowserInstance.h"
#include "DAScreenController.h"
#include "DAStatisticsObject.h"
#include "Date.h"
#include "DispatchQueue.h"
#include "NotificationCenter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmoor {

// The statistics screen's logic: the outline of what the program removed and
// keeps (worldwide and local counts, lists, removals by day, week and
// country, installed browsers), built off the main queue in one pass over
// the statistics, and kept current when the worldwide count arrives.
class DAStatisticsTab : public DAScreenController {
  public:
    // Where the outline's numbers come from.
    struct Sources {
        std::shared_ptr<DAApplicationStore> store;
        // The worldwide count, -1 while unknown (any thread).
        std::function<std::int64_t()> globalDeletionCount;
        // The number of cookies in the browsers' stores (asked on the main
        // queue when loading starts).
        std::function<std::size_t()> cookieCount;
        // The space maintenance has freed so far, formatted (any thread).
        std::function<std::string()> totalSpaceFreed;
        // The installed browser modules (any thread).
        std::function<std::vector<cookies::DABrowserInstancePtr>()> modules;
        std::string computerName;
    };

    struct WeekCount {
        cookies::Date start;
        std::size_t count = 0;
    };
    struct CountryCount {
        // Lower-case ISO 3166-1 code and its display name.
        std::string code;
        std::string name;
        std::size_t count = 0;
    };
    struct Outline {
        std::vector<std::shared_ptr<DAStatisticsObject>> rows;
        std::size_t trackingCount = 0;
        // Oldest week first.
        std::vector<WeekCount> weeks;
        // By name, as the rows are.
        std::vector<CountryCount> countries;
    };
    enum class Change { Loading, Loaded, FirstRow };
    using Observer = std::function<void(Change)>;

    explicit DAStatisticsTab(Sources sources);
    ~DAStatisticsTab() override;
    DAStatisticsTab(const DAStatisticsTab&) = delete;
    DAStatisticsTab& operator=(const DAStatisticsTab&) = delete;

    // Told on the main queue when loading starts and ends and when the first
    // row's count changes.
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    // Builds the outline on the statistics queue and shows it on the main
    // queue; from then on the worldwide count is kept current.
    void loadController() override;
    // Forgets the outline and stops observing.
    void unloadController() override;
    void refresh();
    bool loading() const { return loading_; }
    const Outline& outline() const { return outline_; }
    // "Since you have started using Quillmoor, …" (empty while loading).
    std::string summaryLine() const;
    // The text the user shares.
    std::string shareText() const;

    // Everything below is for any thread.
    static Outline buildOutline(const Sources& sources, std::size_t cookieCount, cookies::Date now);
    // The weeks (starting on Monday, local time) of the dates and how many
    // fall into each, oldest first.
    static std::vector<WeekCount> weeksOf(const std::vector<cookies::Date>& dates);
    // "Week 50 - Dec 7, 2026 to Dec 14, 2026" in the user's calendar.
    static std::string weekTitle(cookies::Date start);
    // How many of the dates fall on the calendar day of `now` (local time).
    static std::size_t countOnDay(const std::vector<cookies::Date>& dates, cookies::Date now);
    static std::string globalCountText(std::int64_t count);
    static std::string summaryLine(std::size_t trackingCount);
    static std::string shareText(std::size_t trackingCount);

  private:
    void updateGlobalCount();
    void tell(Change change) const;

    Sources sources_;
    cookies::DispatchQueue queue_{"_statisticsQueue"};
    Outline outline_;
    bool loading_ = false;
    // Builds of an earlier load are dropped when they arrive.
    std::uint64_t generation_ = 0;
    std::shared_ptr<DAStatisticsTab*> self_;
    cookies::NotificationCenter::Token countObserver_ = 0;
    Observer observer_;
};

} // namespace quillmoor
