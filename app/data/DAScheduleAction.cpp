/*
 * Defines the fixed list of schedule actions once and looks actions up by their command-line flag
 * or by which flags are already chosen.
 */
#include "DAScheduleAction.h"

#include <algorithm>

namespace quillmoor {

const std::vector<DAScheduleAction>& DAScheduleAction::allActions() {
    // The list is built on first use and lives until the program ends.
    static const std::vector<DAScheduleAction> actions = {
        {"Clean Cookies", "Removes tracking cookies from your Mac.", "-kQMCookies", "Preferences_Cleaning"},
        {"Clean Cache", "Cleans your web browsers' caches.", "-kQMCache", "Preferences_Maintenance"},
        {"Clean Local Storage", "Cleans your web browsers' local storage.", "-kQMLocalStorage",
         "Preferences_Maintenance"},
        {"Clean Browsing History", "Cleans your web browsers' browsing histories.", "-kQMHistory",
         "Preferences_Maintenance"},
        {"Clean Downloaded Files", "Cleans your Mac's \"Downloads\" directory.", "-kQMDownloads",
         "Preferences_Maintenance"},
        {"Limit Cookie Lifetimes",
         "Shortens long cookie lifetimes to the number of days set in the preferences.", "-kQMCapLifetimes",
         "Preferences_Cleaning"},
    };
    return actions;
}

const DAScheduleAction* DAScheduleAction::actionWithFlag(const std::string& flag) {
    for (const auto& action : allActions()) {
        if (action.flag == flag) {
            // The returned pointer points into the static list, so it stays valid; an unknown flag
            // gives nullptr.
            return &action;
        }
    }
    return nullptr;
}

std::vector<DAScheduleAction>
DAScheduleAction::availableActions(const std::vector<std::string>& chosenFlags) {
    std::vector<DAScheduleAction> available;
    for (const auto& action : allActions()) {
        // Actions keep their offered order. Chosen flags that match no action are ignored, and an
        // empty choice returns all six actions.
        if (std::find(chosenFlags.begin(), chosenFlags.end(), action.flag) == chosenFlags.end()) {
            available.push_back(action);
        }
    }
    return available;
}

} // namespace quillmoor
