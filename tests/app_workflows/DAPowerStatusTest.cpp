/*
 * Checks DAPowerStatus against a fake sysfs power-supply tree under a temporary root, and the app
 * delegate's low-battery handling built on it. FakeBattery rewrites the AC and BAT0 files whenever
 * a case changes. The shared PowerSource reads that root, so one monitor sees each new state
 * without being rebuilt. Delegate callbacks travel through the main queue, so tests drive them by
 * draining that queue or running it until a condition holds or a timeout passes. The Changes
 * recorder counts callbacks and notes whether every one arrived on the main thread.
 */
#include "DAPowerStatus.h"

#include "DAAppDelegate.h"
#include "DAScheduleManager.h"
#include "MainQueue.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace wftest;
using namespace std::chrono_literals;

namespace {

// A laptop's power supplies under a fake root.
class FakeBattery {
  public:
    // Keeps only a reference to the directory, so the TempDir must outlive this object. The
    // fixture declares root before battery, so root is built first and destroyed last.
    explicit FakeBattery(const qmtest::TempDir& root) : root_(root) {}
    // Rewrites every file of both supplies on each call, so one call fully replaces the previous
    // state. Each value ends in a newline, as sysfs attribute files do.
    void set(bool adapterOnline, const std::string& status, int capacity, const std::string& level) {
        root_.write("sys/class/power_supply/AC/type", "Mains\n");
        root_.write("sys/class/power_supply/AC/online", adapterOnline ? "1\n" : "0\n");
        root_.write("sys/class/power_supply/BAT0/type", "Battery\n");
        root_.write("sys/class/power_supply/BAT0/status", status + "\n");
        root_.write("sys/class/power_supply/BAT0/capacity", std::to_string(capacity) + "\n");
        root_.write("sys/class/power_supply/BAT0/capacity_level", level + "\n");
    }

  private:
    const qmtest::TempDir& root_;
};

class Changes : public DAPowerStatusDelegate {
  public:
    // The monitor calls this when its reading changes. It records the count, the thread it ran on,
    // and the battery flag read back through the monitor at that moment.
    void powerStatusDidChange(DAPowerStatus& monitor) override {
        ++count;
        // ANDed with the old value, so a single call off the main thread leaves it false for the
        // rest of the test.
        onMainThread = onMainThread && cookies::MainQueue::shared().isMainThread();
        battery = monitor.usesBatteryPower();
    }
    int count = 0;
    bool onMainThread = true;
    bool battery = false;
};

class DAPowerStatusTest : public WorkflowTest {
  protected:
    // Makes the test thread the one the main queue treats as main, so drain and runUntil run
    // queued work here.
    void SetUp() override { cookies::MainQueue::shared().adoptCurrentThread(); }
    qmtest::TempDir root;
    FakeBattery battery{root};
    // Declared after root, so root.path() is valid when the source is built.
    std::shared_ptr<cookies::PowerSource> source = std::make_shared<cookies::PowerSource>(root.path(), 20ms);
};

} // namespace

TEST_F(DAPowerStatusTest, ReadsTheSupplies) {
    // Each row is one state of the supplies and the three answers the monitor must give for it.
    // The two low-capacity rows show that "Unknown" at capacity 4 counts as critical, while "Low"
    // at capacity 8 does not.
    const struct {
        bool online;
        const char* status;
        int capacity;
        const char* level;
        bool onBattery;
        bool critical;
        bool adapter;
    } cases[] = {
        {true, "Charging", 50, "Normal", false, false, true},
        {true, "Full", 100, "Full", false, false, true},
        {false, "Discharging", 50, "Normal", true, false, false},
        {false, "Discharging", 8, "Low", true, false, false},
        {false, "Discharging", 3, "Critical", true, true, false},
        {false, "Discharging", 4, "Unknown", true, true, false},
        // Critical while on mains power: no warning level.
        {true, "Charging", 3, "Critical", false, false, true},
    };
    // One monitor serves every row, so each answer must come from the files as they are now, not
    // from an earlier row.
    DAPowerStatus monitor(source);
    for (const auto& c : cases) {
        // Names the failing row in any failure message.
        SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.capacity));
        battery.set(c.online, c.status, c.capacity, c.level);
        EXPECT_EQ(monitor.usesBatteryPower(), c.onBattery);
        EXPECT_EQ(monitor.batteryLevelCritical(), c.critical);
        EXPECT_EQ(monitor.ACAdapterAttached(), c.adapter);
    }
    // A desktop without battery runs on AC power.
    std::filesystem::remove_all(root.path() / "sys");
    // With no supplies left at all, neither battery power nor an adapter is reported.
    EXPECT_FALSE(monitor.usesBatteryPower());
    EXPECT_FALSE(monitor.ACAdapterAttached());
}

TEST_F(DAPowerStatusTest, TheDelegateHearsOfChangesOnTheMainThread) {
    battery.set(true, "Charging", 80, "Normal");
    DAPowerStatus monitor(source);
    Changes changes;
    monitor.setDelegate(&changes);
    // Drained before the battery changes, so anything queued at start-up has run before the count
    // is checked.
    cookies::MainQueue::shared().drain();
    EXPECT_EQ(changes.count, 0) << "the first run of the handler has no delegate";
    battery.set(false, "Discharging", 79, "Normal");
    // Waits up to ten seconds for the monitor to notice the switch to battery and call the
    // delegate.
    EXPECT_TRUE(cookies::MainQueue::shared().runUntil([&] { return changes.count > 0; }, 10s));
    EXPECT_TRUE(changes.onMainThread);
    // The flag was read inside the callback, so it shows the monitor had already updated its
    // reading when it notified.
    EXPECT_TRUE(changes.battery);
}

TEST_F(DAPowerStatusTest, FromACToCriticalTheWarningComesOnce) {
    battery.set(true, "Charging", 30, "Normal");
    DAAppDelegate delegate(ui, defaults, environment);
    delegate.setMainWindowVisible(true);
    // Monitoring starts on AC power, so the later switch to battery is a change the monitor
    // reports.
    delegate.startPowerMonitoring(source);
    // Runs the queue for 200ms with a condition that never holds, just to give the monitor time to
    // react.
    const auto waitForChange = [&] {
        // Two looks of the source go by.
        cookies::MainQueue::shared().runUntil([] { return false; }, 200ms);
    };
    battery.set(false, "Discharging", 20, "Normal");
    waitForChange();
    EXPECT_TRUE(ui.messages.empty()) << "on battery, not critical";
    // Only a critical level on battery raises the warning.
    battery.set(false, "Discharging", 3, "Critical");
    EXPECT_TRUE(cookies::MainQueue::shared().runUntil([&] { return !ui.messages.empty(); }, 10s));
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Your computer is very low on battery power."}));
    EXPECT_EQ(delegate.powerStatus()->delegate(), nullptr) << "detached after the warning";
    // A further critical reading after the detach must not warn again.
    battery.set(false, "Discharging", 2, "Critical");
    waitForChange();
    EXPECT_EQ(ui.messages.size(), 1u) << "once per run";
}

TEST_F(DAPowerStatusTest, AScheduledRunOnACriticalBatteryGoesOnWithoutAsking) {
    DASchedule schedule("Nightly");
    schedule.setActions({"-kQMCookies"});
    ASSERT_TRUE(DAScheduleManager(store).addSchedule(schedule));
    // The battery is already critical before monitoring starts.
    battery.set(false, "Discharging", 3, "Critical");
    DAAppDelegate delegate(ui, defaults, environment);
    delegate.setMainWindowVisible(true);
    // The scheduled-run command is read before monitoring begins, so the delegate is in its
    // scheduled mode when the warning would come.
    ASSERT_EQ(delegate.readCommands({"-schedule", "Nightly"}, store), DAAppDelegate::Start::Scheduled);
    qmtest::LogCapture log;
    delegate.startPowerMonitoring(source);
    // A new critical reading gives the monitor a change to report.
    battery.set(false, "Discharging", 2, "Critical");
    EXPECT_TRUE(
        cookies::MainQueue::shared().runUntil([&] { return log.contains("The battery is very low"); }, 10s));
    // In a scheduled run the low battery is only logged: no message is shown and no question is
    // asked.
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.questions.empty());
}
