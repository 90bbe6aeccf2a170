/*
 * Holds the fixed tables of the preferences window (panes, default toolbar, tag colours) and reads
 * and writes its settings through the user defaults. Resetting remembered answers is left to
 * `DAAlert`, and installing definitions is a size check and a file read, followed by a call to the
 * installer that the caller supplies.
 */
#include "DAPreferencesController.h"

#include "DAAlert.h"
#include "DATranslation.h"
#include "FileSystem.h"
#include "UserDefaults.h"

namespace quillmoor {

const std::vector<DAPreferencesController::Pane>& DAPreferencesController::views() {
    // Built once on first call and returned by reference for the rest of the run.
    static const std::vector<Pane> panes = {
        {kGeneralPreferencesIdentifier, "General", "Preferences_General"},
        {kCleaningPreferencesIdentifier, "Cleaning", "Preferences_Cleaning"},
        {kMaintenancePreferencesIdentifier, "Maintenance", "Preferences_Maintenance"},
        {kKeeplistPreferencesIdentifier, "Keeplist", "Preferences_Keeplist"},
        {kBlacklistPreferencesIdentifier, "Blacklist", "Preferences_Blacklist"},
        {kTagsPreferencesIdentifier, "Tags", "Preferences_Tags"},
        {kInspectorPreferencesIdentifier, "Inspector", "Preferences_Inspector"},
    };
    return panes;
}

const std::vector<std::string>& DAPreferencesController::defaultToolbarItems() {
    // Six of the seven pane identifiers, in toolbar order rather than window order; the Tags pane
    // is left out.
    static const std::vector<std::string> items = {
        kInspectorPreferencesIdentifier, kBlacklistPreferencesIdentifier, kKeeplistPreferencesIdentifier,
        kGeneralPreferencesIdentifier,   kCleaningPreferencesIdentifier,  kMaintenancePreferencesIdentifier,
    };
    return items;
}

const std::vector<DAPreferencesController::TagColor>& DAPreferencesController::tagColors() {
    // Each entry is a title with red, green and blue components on a 0–255 scale.
    static const std::vector<TagColor> colors = {
        {"Red", 255, 59, 48},  {"Orange", 255, 149, 0},  {"Yellow", 255, 204, 0}, {"Green", 40, 205, 65},
        {"Blue", 0, 122, 255}, {"Purple", 175, 82, 222}, {"Gray", 142, 142, 147}, {"Other", 80, 0, 180},
    };
    return colors;
}

bool DAPreferencesController::boolValue(const std::string& key) const {
    return defaults_.boolForKey(key);
}

// The result of `setObject` is discarded, so a write that fails goes unreported.
void DAPreferencesController::setBoolValue(const std::string& key, bool value) {
    (void)defaults_.setObject(key, cookies::PropertyList(value));
}

std::int64_t DAPreferencesController::integerValue(const std::string& key) const {
    return defaults_.integerForKey(key);
}

// Widened to `long long` to fit the property-list constructor used for integers.
void DAPreferencesController::setIntegerValue(const std::string& key, std::int64_t value) {
    (void)defaults_.setObject(key, cookies::PropertyList(static_cast<long long>(value)));
}

bool DAPreferencesController::hasRememberedAnswers() const {
    // Every stored default is scanned, and any dictionary value holding `DAAlert::kReturnCode`
    // counts as a remembered answer.
    for (const auto& [key, value] : defaults_.dictionaryRepresentation()) {
        if (value.isDictionary() && value.contains(DAAlert::kReturnCode)) {
            return true;
        }
    }
    return false;
}

void DAPreferencesController::resetWarnings() {
    DAAlert::resetWarnings(defaults_);
}

bool DAPreferencesController::installDefinitions(const std::filesystem::path& file,
                                                 const DefinitionsInstaller& install) {
    std::error_code error;
    // The size is checked before reading, so a file over `kMaximumDefinitionsSize`, or one whose
    // size cannot be read, is never loaded.
    const auto size = std::filesystem::file_size(file, error);
    std::optional<cookies::FileSystem::Bytes> payload;
    if (!error && size <= kMaximumDefinitionsSize) {
        payload = cookies::FileSystem::readFile(file);
    }
    // The installer is called only when a payload was read; a missing payload and a refused one
    // get the same warning.
    if (payload && install(*payload)) {
        return true;
    }
    ui_.showMessage(tr("This definitions update is invalid and cannot be installed on this Mac."), "",
                    UserInterface::Style::Warning);
    return false;
}

} // namespace quillmoor
