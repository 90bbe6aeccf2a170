#pragma once

#include "PropertyList.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace cookies {

// The computer's power sources, read from "/sys/class/power_supply" (under
// the environment's root): which source provides power, the battery warning
// level and the external adapter. Changes are noticed by looking at those
// few small files again every interval (sysfs reports no file changes).
class PowerSource {
  public:
    static constexpr const char* kACPower = "AC Power";
    static constexpr const char* kBatteryPower = "Battery Power";
    // Battery warning levels: none, early, final.
    enum WarningLevel { kWarningNone = 1, kWarningEarly = 2, kWarningFinal = 3 };

    explicit PowerSource(std::filesystem::path root = "/",
                         std::chrono::milliseconds interval = std::chrono::seconds(30));
    ~PowerSource();
    PowerSource(const PowerSource&) = delete;
    PowerSource& operator=(const PowerSource&) = delete;

    // "Battery Power" while a battery discharges and no adapter is online,
    // else "AC Power".
    std::string providingPowerSourceType() const;
    // Final when a battery says its level is critical (or 5 % or less),
    // early when low (or 10 % or less); none on AC power.
    WarningLevel batteryWarningLevel() const;
    // {"Name": the adapter's name} while an adapter is online.
    std::optional<PropertyList> externalPowerAdapterDetails() const;

    // Calls `changed` (on the source's own thread) whenever the state read
    // from the files differs from the last; replaces an earlier handler, none
    // stops. The handler must not outlive what it calls.
    void setChangeHandler(std::function<void()> changed);

  private:
    struct Supply {
        std::string name;
        std::string type;
        bool online = false;
        std::string status;
        std::optional<int> capacity;
        std::string capacityLevel;
    };
    std::vector<Supply> supplies() const;
    std::string state() const;
    void watch(std::string last);

    std::filesystem::path folder_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> changed_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace cookies
