/*
 * Reads each entry under sys/class/power_supply into a Supply, and derives the source type,
 * warning level and adapter details from fresh readings on every call. state() flattens the
 * readings to one line per supply. A watcher thread started by setChangeHandler compares that text
 * every interval and calls the handler when it differs. mutex_ guards stopping_ and changed_, and
 * wake_ lets setChangeHandler cut the wait short.
 */
#include "PowerSource.h"

#include <fstream>

namespace cookies {

namespace fs = std::filesystem;

namespace {
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // A missing file leaves the line empty; only trailing carriage returns and spaces are trimmed.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

bool isAdapter(const std::string& type) {
    return type == "Mains" || type == "USB" || type == "USB_C" || type == "USB_PD";
}
} // namespace

PowerSource::PowerSource(fs::path root, std::chrono::milliseconds interval)
    : folder_(std::move(root) / "sys/class/power_supply"), interval_(interval) {}

PowerSource::~PowerSource() {
    setChangeHandler(nullptr);
}

std::vector<PowerSource::Supply> PowerSource::supplies() const {
    std::vector<Supply> result;
    std::error_code error;
    // The error_code overload turns a missing folder into an empty list instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
        Supply supply;
        supply.name = entry.path().filename().string();
        supply.type = firstLine(entry.path() / "type");
        supply.online = firstLine(entry.path() / "online") == "1";
        supply.status = firstLine(entry.path() / "status");
        supply.capacityLevel = firstLine(entry.path() / "capacity_level");
        const auto capacity = firstLine(entry.path() / "capacity");
        // Only one to three digits reach stoi, so it cannot throw: "87" gives 87, while "-1",
        // "1000" or an empty file leave capacity unset.
        if (!capacity.empty() && capacity.find_first_not_of("0123456789") == std::string::npos &&
            capacity.size() < 4) {
            supply.capacity = std::stoi(capacity);
        }
        result.push_back(std::move(supply));
    }
    return result;
}

std::string PowerSource::providingPowerSourceType() const {
    bool discharging = false;
    for (const auto& supply : supplies()) {
        if (isAdapter(supply.type) && supply.online) {
            return kACPower;
        }
        if (supply.type == "Battery" && supply.status == "Discharging") {
            discharging = true;
        }
    }
    // An online adapter returns at once; otherwise a discharging battery is needed, so a machine
    // with no supplies at all reads as AC power.
    return discharging ? kBatteryPower : kACPower;
}

PowerSource::WarningLevel PowerSource::batteryWarningLevel() const {
    if (providingPowerSourceType() != kBatteryPower) {
        return kWarningNone;
    }
    auto level = kWarningNone;
    for (const auto& supply : supplies()) {
        if (supply.type != "Battery") {
            continue;
        }
        // A critical battery returns at once, while a low one only raises the level: batteries at
        // 8 % and 40 % give early.
        if (supply.capacityLevel == "Critical" || (supply.capacity && *supply.capacity <= 5)) {
            return kWarningFinal;
        }
        if (supply.capacityLevel == "Low" || (supply.capacity && *supply.capacity <= 10)) {
            level = kWarningEarly;
        }
    }
    return level;
}

std::optional<PropertyList> PowerSource::externalPowerAdapterDetails() const {
    for (const auto& supply : supplies()) {
        if (isAdapter(supply.type) && supply.online) {
            auto details = PropertyList::dictionary();
            details.set("Name", supply.name);
            return details;
        }
    }
    return std::nullopt;
}

std::string PowerSource::state() const {
    std::string text;
    for (const auto& supply : supplies()) {
        text += supply.name + "|" + supply.type + "|" + (supply.online ? "1" : "0") + "|" + supply.status +
                "|" + std::to_string(supply.capacity.value_or(-1)) + "|" + supply.capacityLevel + "\n";
    }
    return text;
}

void PowerSource::setChangeHandler(std::function<void()> changed) {
    {
        std::lock_guard lock(mutex_);
        // The old watcher is stopped and joined before the handler changes, so it never calls the
        // earlier handler once this returns.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    stopping_ = false;
    changed_ = std::move(changed);
    if (changed_) {
        // The state now is the one later looks compare with.
        thread_ = std::thread([this, last = state()]() mutable { watch(std::move(last)); });
    }
}

void PowerSource::watch(std::string last) {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
        lock.unlock();
        auto now = state();
        lock.lock();
        // stopping_ is checked again after the unlocked read, so a stop that began meanwhile does
        // not get the handler called.
        if (now != last && !stopping_) {
            last = std::move(now);
            auto changed = changed_;
            lock.unlock();
            changed();
            lock.lock();
        }
    }
}

} // namespace cookies
