/*
 * Tests the schedule manager over an application store in a temporary folder, and the fixed table
 * of schedule actions. The fixture gives each test a fresh folder and store. The manager test
 * walks one schedule through add, lookup by name, check-in, update, re-add and removal, and each
 * step reads back what the step before it stored.
 */
#include "DAScheduleManager.h"
#include "DAScheduleAction.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace quillmoor;

namespace {

// Builds a schedule under the given name with two action flags and a fixed start time, so stored
// copies can be compared field by field.
DASchedule daily(const std::string& name) {
    DASchedule schedule(name);
    schedule.setActions({"-kQMCookies", "-kQMCache"});
    schedule.setStartDate(cookies::Date::fromTimeIntervalSince1970(1800000000));
    return schedule;
}

class DAScheduleManagerTest : public ::testing::Test {
  protected:
    qmtest::TempDir dir;
    std::shared_ptr<DAApplicationStore> store = DAApplicationStore::open(dir.path());
};

TEST_F(DAScheduleManagerTest, SchedulesRoundTripAndCheckIn) {
    DAScheduleManager manager(store);
    auto nightly = daily("Nightly");
    // Identifiers must match the uppercase version-4 UUID form, where the third group starts with
    // 4 and the fourth with 8, 9, A or B.
    EXPECT_TRUE(
        std::regex_match(nightly.identifier(),
                         std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    ASSERT_TRUE(manager.addSchedule(nightly));
    auto stored = manager.scheduleWithName("Nightly");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->identifier(), nightly.identifier());
    EXPECT_EQ(stored->actions(), nightly.actions());
    EXPECT_EQ(stored->startDate(), nightly.startDate());
    EXPECT_FALSE(stored->lastRunDate().has_value());

    // Check-in is what sets the last run date; right after adding, that date is still empty.
    ASSERT_TRUE(manager.checkinSchedule(nightly));
    stored = manager.scheduleWithName("Nightly");
    ASSERT_TRUE(stored->lastRunDate().has_value());

    // Updating keeps the last run; adding under the same name replaces.
    nightly.setTimeInterval(DASchedule::kWeekly);
    ASSERT_TRUE(manager.updateSchedule(nightly));
    EXPECT_EQ(manager.scheduleWithName("Nightly")->timeInterval(), DASchedule::kWeekly);
    EXPECT_TRUE(manager.scheduleWithName("Nightly")->lastRunDate().has_value());
    // The re-added schedule has a new identifier, so a count of one shows that adding replaces by
    // name.
    ASSERT_TRUE(manager.addSchedule(daily("Nightly")));
    EXPECT_EQ(manager.allSchedules().size(), 1u);

    // A schedule that was never added makes all three calls return false instead of creating it.
    const DASchedule unknown("Unknown");
    EXPECT_FALSE(manager.removeSchedule(unknown));
    EXPECT_FALSE(manager.updateSchedule(unknown));
    EXPECT_FALSE(manager.checkinSchedule(unknown));
    // Removal gets the stored copy, whose identifier is the re-added one rather than the first
    // one.
    EXPECT_TRUE(manager.removeSchedule(*manager.scheduleWithName("Nightly")));
    EXPECT_TRUE(manager.allSchedules().empty());
}

TEST(DAScheduleAction, ActionsAndTheirFlags) {
    ASSERT_EQ(DAScheduleAction::allActions().size(), 6u);
    ASSERT_NE(DAScheduleAction::actionWithFlag("-kQMHistory"), nullptr);
    EXPECT_EQ(DAScheduleAction::actionWithFlag("-kQMHistory")->name, "Clean Browsing History");
    EXPECT_EQ(DAScheduleAction::actionWithFlag("-kQMNothing"), nullptr);
    // Two of the six flags are excluded, which leaves four, with -kQMCache first among them.
    const auto left = DAScheduleAction::availableActions({"-kQMCookies", "-kQMDownloads"});
    ASSERT_EQ(left.size(), 4u);
    EXPECT_EQ(left.front().flag, "-kQMCache");
}

} // namespace
