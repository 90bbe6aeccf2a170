#pragma once

#include "DACoreDataWrapper.h"
#include "DASchedule.h"

#include <optional>
#include <vector>

namespace quillmoor {

// The store of cleaning schedules, keyed by their identifiers.
class DAScheduleManager : public DACoreDataWrapper {
  public:
    using DACoreDataWrapper::DACoreDataWrapper;

    // Replaces a schedule of the same name, if any.
    bool addSchedule(const DASchedule& schedule);
    bool removeSchedule(const DASchedule& schedule);
    // Replaces the stored schedule; its last run and disabled flag stay.
    bool updateSchedule(const DASchedule& schedule);
    // Records that the schedule ran now.
    bool checkinSchedule(const DASchedule& schedule);
    std::optional<DASchedule> scheduleWithName(const std::string& name);
    std::vector<DASchedule> allSchedules();
};

} // namespace quillmoor
