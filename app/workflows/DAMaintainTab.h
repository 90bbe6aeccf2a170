#pragma once

#include <atomic>

#include "DAMaintenanceController.h"
#include "UserInterface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cookies {
class UserDefaults;
}

namespace quillmoor {

// The maintenance screen's logic: measuring what each task would free, and
// running the chosen tasks side by side after the user agreed.
class DAMaintainTab : private cookies::DAMaintenanceControllerDelegate {
  public:
    static constexpr const char* kShowMaintainAlert = "kShowMaintainAlert";
    static constexpr const char* kShowLocalStorageAlert = "kShowLocalStorageAlert";

    struct Measurement {
        // Task number and bytes, for tasks 1 to 4.
        std::vector<std::pair<unsigned long, std::uint64_t>> sizes;
        std::uint64_t total = 0;
    };

    // The interface and the defaults must outlive the screen.
    DAMaintainTab(UserInterface& ui, cookies::UserDefaults& defaults,
                  cookies::DAMaintenanceController::Options options);
    ~DAMaintainTab() override;
    DAMaintainTab(const DAMaintainTab&) = delete;
    DAMaintainTab& operator=(const DAMaintainTab&) = delete;

    Measurement reloadData();
    // "Quillmoor can free up to … of space on your Mac. …".
    static std::string summaryLine(std::uint64_t total);
    // A task's size as shown: the size, or "Clean" when there is nothing.
    static std::string sizeText(std::uint64_t bytes);

    // Whether the user agrees to use a task (the local-storage warning).
    bool toggleTask(unsigned long task);
    // Runs the tasks in the order 1 to 4, all at once, and waits until each
    // has finished (the calling thread must be the main queue's). With
    // `confirm` the user is asked first. Answers false when the user declined
    // or a task reported an error (said).
    bool maintain(std::vector<unsigned long> tasks, bool confirm);
    std::string totalSpaceFreed() const { return controller_.totalSpaceFreed(); }

  private:
    void didEncounterError(cookies::DAMaintenanceController&, const cookies::DAError& error) override;
    void didProcessPath(cookies::DAMaintenanceController&, const std::string& location) override;

    UserInterface& ui_;
    cookies::UserDefaults& defaults_;
    cookies::DAMaintenanceController controller_;
    // Set on the main queue while a worker may run the tasks.
    std::atomic<bool> failed_{false};
};

} // namespace quillmoor
