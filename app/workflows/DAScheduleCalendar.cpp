#include "DAScheduleCalendar.h"

#include <cmath>
#include <ctime>

namespace quillmoor {

DAScheduleCalendar::Components DAScheduleCalendar::components(cookies::Date date) {
    const auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return {local.tm_min,     local.tm_hour,        local.tm_mday,
            local.tm_mon + 1, local.tm_year + 1900, local.tm_wday};
}

std::optional<cookies::Date> DAScheduleCalendar::date(const Components& components) {
    std::tm local{};
    local.tm_min = components.minute;
    local.tm_hour = components.hour;
    local.tm_mday = components.day;
    local.tm_mon = components.month - 1;
    local.tm_year = components.year - 1900;
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) || components.month < 1 || components.month > 12 ||
        components.day < 1 || components.day > 31 || components.hour < 0 || components.hour > 23 ||
        components.minute < 0 || components.minute > 59 || local.tm_mday != components.day) {
        return std::nullopt;
    }
    return cookies::Date::fromTimeIntervalSince1970(static_cast<double>(seconds));
}

std::optional<cookies::Date> DAScheduleCalendar::nextRunDate(const DASchedule& schedule, cookies::Date now) {
    const double interval = schedule.timeInterval();
    if (interval < 1) {
        return std::nullopt;
    }
    auto next = schedule.startDate().addingTimeInterval(interval);
    if (next < now) {
        // Whole intervals at once, so a start long ago costs nothing.
        const double behind = now.timeIntervalSince1970() - next.timeIntervalSince1970();
        next = next.addingTimeInterval(std::ceil(behind / interval) * interval);
    }
    return next;
}

bool DAScheduleCalendar::isDue(const DASchedule& schedule, cookies::Date now) {
    const double interval = schedule.timeInterval();
    if (now.addingTimeInterval(2 * 3600) < schedule.startDate()) {
        return false;
    }
    if (interval < 1) {
        return true;
    }
    // Times of day move by an hour when daylight saving time starts or
    // ends, so the latest time may be up to two hours ahead of a timer that
    // fires at the start's time of day.
    constexpr double kSlack = 2 * 3600;
    const double elapsed =
        now.timeIntervalSince1970() + kSlack - schedule.startDate().timeIntervalSince1970();
    const auto latest = schedule.startDate().addingTimeInterval(std::floor(elapsed / interval) * interval);
    return !schedule.lastRunDate() || *schedule.lastRunDate() < latest.addingTimeInterval(-kSlack);
}

} // namespace quillmoor
