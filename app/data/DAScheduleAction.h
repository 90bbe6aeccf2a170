#pragma once

#include <string>
#include <vector>

namespace quillmoor {

// One thing a schedule does; two actions are the same when their names are.
struct DAScheduleAction {
    std::string name;
    // In English as the macOS layout words it; screens show it through tr(),
    // which gives the Linux layout's form ("your computer") and the translation.
    std::string description;
    // The command-line flag the scheduled run receives ("-kQMCookies", …).
    std::string flag;
    std::string icon;

    bool operator==(const DAScheduleAction& other) const { return name == other.name; }

    // The six actions, in the order they are offered.
    static const std::vector<DAScheduleAction>& allActions();
    // The action with that flag, if any.
    static const DAScheduleAction* actionWithFlag(const std::string& flag);
    // The actions not yet chosen (given as flags).
    static std::vector<DAScheduleAction> availableActions(const std::vector<std::string>& chosenFlags);
};

} // namespace quillmoor
