#pragma once

#include "DASchedule.h"
#include "Date.h"

#include <optional>

namespace quillmoor {

// When a schedule runs: the calendar fields of its start date and its next
// run.
class DAScheduleCalendar {
  public:
    // A date's fields in the local time zone; weekday 0 is Sunday, 6 Saturday.
    struct Components {
        int minute = 0;
        int hour = 0;
        int day = 1;
        int month = 1;
        int year = 1970;
        int weekday = 0;
    };
    static Components components(cookies::Date date);
    // The local time of the fields (weekday ignored); nothing when they name no time.
    static std::optional<cookies::Date> date(const Components& components);

    // The start date plus one interval, advanced by further whole intervals
    // while it lies before `now`; nothing for a schedule at login (an
    // interval below 1).
    static std::optional<cookies::Date> nextRunDate(const DASchedule& schedule, cookies::Date now);
    // Whether a run started now is due: the start has come and the schedule
    // has not run since its latest time (start date plus whole intervals).
    static bool isDue(const DASchedule& schedule, cookies::Date now);
};

} // namespace quillmoor
