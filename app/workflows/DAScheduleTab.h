#pragma once

#include "DAApplicationStore.h"
#include "DASchedule.h"
#include "Date.h"
#include "LaunchAgents.h"
#include "PropertyList.h"
#include "UserInterface.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// The logic of the schedule screen: saving and removing schedules, writing
// each schedule's launch agent (and handing it to the user's scheduler),
// removing the agents of schedules that are gone, and the next-run text.
class DAScheduleTab {
  public:
    // What the schedule editor holds when the user saves.
    struct Editor {
        // The name the schedule had when it was selected (empty for a new one).
        std::string selectedName;
        std::string name;
        std::vector<std::string> actions;
        cookies::Date startDate;
        double timeInterval = DASchedule::kDaily;
        bool disabled = false;
    };

    // The interface and the scheduler must outlive the screen.
    DAScheduleTab(UserInterface& ui, std::shared_ptr<DAApplicationStore> store,
                  cookies::LaunchAgents& agents);

    // The launch-agent dictionary of a schedule.
    static cookies::PropertyList jobForSchedule(const DASchedule& schedule);
    // The agent file of a schedule name.
    std::filesystem::path properPathForJobNamed(const std::string& name) const;
    // Whether the scheduler holds the job of that name.
    bool statusForJobNamed(const std::string& name);
    // Writes the schedule's agent, takes the old job out of the scheduler and
    // submits the new one (a schedule at login waits for the next login).
    // False when the agent could not be written.
    bool createJobForSchedule(const DASchedule& schedule);
    // Deletes the agents (and units) of schedules that are no longer stored;
    // answers the agent file names deleted.
    std::vector<std::string> cleanupJobs();

    // Stores the edited schedule (a new one replaces a stored one of the same
    // name), writes its agent and confirms; nothing, with the reason shown,
    // when it has no actions or no name.
    std::optional<DASchedule> saveSchedule(const Editor& editor);
    // "Remove this cleaning schedule?": whether the user chose "Remove".
    bool confirmRemoval();
    // Deletes the agent, takes the job out of the scheduler and removes the
    // schedule from the store.
    bool removeSchedule(const DASchedule& schedule);
    // Writes the agents of all stored schedules again (after the program
    // moved); false when one could not be written.
    bool rewriteAllJobs();

    // "daily", "weekly", "every four weeks", "at login": how the interval
    // reads in "Your schedule will now run %@."
    static std::string intervalTitle(double timeInterval);
    // The next-run text of the selected schedule.
    static std::string executionText(const DASchedule& schedule, cookies::Date now);

  private:
    void sayWhenJobsWait();

    UserInterface& ui_;
    std::shared_ptr<DAApplicationStore> store_;
    cookies::LaunchAgents& agents_;
};

} // namespace quillmoor
