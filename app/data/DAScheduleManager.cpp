/*
 * Keeps cleaning schedules in the CleaningSchedules table, one row per identifier. Each row holds
 * the archived schedule, with the last run date and the disabled flag in their own columns. Every
 * write runs inside saveChanges; the lambda answers false on a failed statement. allSchedules is
 * the single read path, and scheduleWithName and addSchedule both rely on it.
 */
#include "DAScheduleManager.h"

namespace quillmoor {

using cookies::SQLiteDatabase;

namespace {

// A missing date becomes SQL NULL; otherwise the date is stored as seconds since 1970, the same
// form allSchedules reads back.
SQLiteDatabase::Value dateValue(const std::optional<cookies::Date>& date) {
    if (!date) {
        return std::monostate{};
    }
    return date->timeIntervalSince1970();
}

} // namespace

bool DAScheduleManager::addSchedule(const DASchedule& schedule) {
    const auto archive = cookies::KeyedArchiver::archivedDataWithRootObject(schedule);
    // An existing schedule with the same name is looked up before the write, so adding replaces it
    // by name even when its identifier differs.
    const auto existing = scheduleWithName(schedule.name());
    return saveChanges([&](SQLiteDatabase& database) {
        // The old row is deleted by its own identifier; if that delete fails, nothing is inserted.
        if (existing &&
            !database.run("DELETE FROM CleaningSchedules WHERE kUUID = ?1", {existing->identifier()})) {
            return false;
        }
        return database
            .run("INSERT INTO CleaningSchedules (kUUID, kSchedule, kLastRunDate, kDisabled) VALUES (?1, ?2, "
                 "?3, ?4)",
                 {schedule.identifier(), archive, dateValue(schedule.lastRunDate()),
                  std::int64_t{schedule.disabled() ? 1 : 0}})
            .has_value();
    });
}

bool DAScheduleManager::removeSchedule(const DASchedule& schedule) {
    bool found = false;
    const bool saved = saveChanges([&](SQLiteDatabase& database) {
        const auto changed =
            database.run("DELETE FROM CleaningSchedules WHERE kUUID = ?1", {schedule.identifier()});
        // The statement's answer holds the number of changed rows, so a missing identifier saves
        // fine but still returns false.
        found = changed && *changed > 0;
        return changed.has_value();
    });
    return saved && found;
}

bool DAScheduleManager::updateSchedule(const DASchedule& schedule) {
    bool found = false;
    const auto archive = cookies::KeyedArchiver::archivedDataWithRootObject(schedule);
    const bool saved = saveChanges([&](SQLiteDatabase& database) {
        // Only the archive column changes; the last run date and the disabled column keep their
        // stored values.
        const auto changed = database.run("UPDATE CleaningSchedules SET kSchedule = ?1 WHERE kUUID = ?2",
                                          {archive, schedule.identifier()});
        found = changed && *changed > 0;
        return changed.has_value();
    });
    return saved && found;
}

bool DAScheduleManager::checkinSchedule(const DASchedule& schedule) {
    bool found = false;
    const bool saved = saveChanges([&](SQLiteDatabase& database) {
        const auto changed =
            database.run("UPDATE CleaningSchedules SET kLastRunDate = ?1 WHERE kUUID = ?2",
                         {cookies::Date::now().timeIntervalSince1970(), schedule.identifier()});
        found = changed && *changed > 0;
        return changed.has_value();
    });
    return saved && found;
}

std::optional<DASchedule> DAScheduleManager::scheduleWithName(const std::string& name) {
    std::optional<DASchedule> found;
    // Schedules come in row-id order, and a later match replaces an earlier one, so the newest row
    // with that name wins.
    for (auto& schedule : allSchedules()) {
        if (schedule.name() == name) {
            found = std::move(schedule);
        }
    }
    return found;
}

std::vector<DASchedule> DAScheduleManager::allSchedules() {
    std::vector<DASchedule> schedules;
    for (const auto& row : fetch("SELECT kSchedule, kLastRunDate FROM CleaningSchedules ORDER BY id")) {
        const auto* archive = std::get_if<std::vector<std::uint8_t>>(&row[0]);
        auto schedule = DASchedule::initWithCoder(
            cookies::KeyedUnarchiver(archive != nullptr ? *archive : cookies::PropertyList::Data{}));
        // Only a real number is taken as a date; a NULL column leaves the last run date unset.
        if (const auto* seconds = std::get_if<double>(&row[1])) {
            schedule.setLastRunDate(cookies::Date::fromTimeIntervalSince1970(*seconds));
        }
        schedules.push_back(std::move(schedule));
    }
    return schedules;
}

} // namespace quillmoor
