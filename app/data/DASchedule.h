#pragma once

#include "Date.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// A named cleaning schedule: the actions (their flags) to run, from a start
// date, then daily, weekly, every four weeks or at every login.
class DASchedule {
  public:
    static constexpr double kAtLogin = -1;
    static constexpr double kWeekly = 604800;
    static constexpr double kEveryFourWeeks = 2419200;
    static constexpr double kDaily = 86400;

    DASchedule() = default;
    // A schedule with that name and a fresh identifier.
    explicit DASchedule(std::string name);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::vector<std::string>& actions() const { return actions_; }
    void setActions(std::vector<std::string> flags) { actions_ = std::move(flags); }
    const cookies::Date& startDate() const { return startDate_; }
    void setStartDate(cookies::Date date) { startDate_ = date; }
    // The identifier's canonical text (a version-4 UUID).
    const std::string& identifier() const { return identifier_; }
    const std::optional<cookies::Date>& lastRunDate() const { return lastRunDate_; }
    void setLastRunDate(std::optional<cookies::Date> date) { lastRunDate_ = date; }
    double timeInterval() const { return timeInterval_; }
    void setTimeInterval(double seconds) { timeInterval_ = seconds; }
    bool disabled() const { return disabled_; }
    void setDisabled(bool disabled) { disabled_ = disabled; }

    static std::string makeIdentifier();

    std::string archiveClassName() const { return "DASchedule"; }
    void encodeWithCoder(cookies::KeyedArchiver& coder) const;
    static DASchedule initWithCoder(const cookies::KeyedUnarchiver& coder);

  private:
    std::string name_;
    std::vector<std::string> actions_;
    cookies::Date startDate_;
    std::string identifier_;
    std::optional<cookies::Date> lastRunDate_;
    double timeInterval_ = kDaily;
    bool disabled_ = false;
};

} // namespace quillmoor
