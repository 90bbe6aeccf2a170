#pragma once

#include "UserInterface.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cookies {
class UserDefaults;
}

namespace quillmoor {

// The logic of the preferences window: its panes, the settings its controls
// are bound to (written to the user defaults, where the program's observers
// act on them at once), resetting the remembered answers, the tag colours,
// and installing a definitions file chosen in the General pane.
class DAPreferencesController {
  public:
    struct Pane {
        std::string identifier;
        std::string label;
        std::string image;
    };
    struct TagColor {
        std::string title;
        int red = 0;
        int green = 0;
        int blue = 0;
    };
    // Installs a definitions payload and answers whether it was taken.
    using DefinitionsInstaller = std::function<bool(const std::vector<std::uint8_t>& payload)>;

    static constexpr const char* kGeneralPreferencesIdentifier = "kGeneralPreferencesIdentifier";
    static constexpr const char* kCleaningPreferencesIdentifier = "kCleaningPreferencesIdentifier";
    static constexpr const char* kMaintenancePreferencesIdentifier = "kMaintenancePreferencesIdentifier";
    static constexpr const char* kKeeplistPreferencesIdentifier = "kKeeplistPreferencesIdentifier";
    static constexpr const char* kBlacklistPreferencesIdentifier = "kBlacklistPreferencesIdentifier";
    static constexpr const char* kTagsPreferencesIdentifier = "kTagsPreferencesIdentifier";
    static constexpr const char* kInspectorPreferencesIdentifier = "kInspectorPreferencesIdentifier";
    // Files a definitions update comes in.
    static constexpr const char* kDefinitionsExtension = "dat";
    // Definitions files larger than this are refused as invalid.
    static constexpr std::uintmax_t kMaximumDefinitionsSize = 64u * 1024 * 1024;

    // The interface and the defaults must outlive the controller.
    DAPreferencesController(UserInterface& ui, cookies::UserDefaults& defaults)
        : ui_(ui), defaults_(defaults) {}

    // The seven panes in window order; the window opens on the first.
    static const std::vector<Pane>& views();
    // The identifiers the toolbar shows by default (Tags left out).
    static const std::vector<std::string>& defaultToolbarItems();
    // The tag colours with their titles, in table order.
    static const std::vector<TagColor>& tagColors();

    // The bound settings: a key the user never set reads its factory value.
    bool boolValue(const std::string& key) const;
    void setBoolValue(const std::string& key, bool value);
    std::int64_t integerValue(const std::string& key) const;
    void setIntegerValue(const std::string& key, std::int64_t value);

    // Whether any remembered answer is stored (the reset button's state).
    bool hasRememberedAnswers() const;
    // Forgets every remembered answer, so every suppressed question asks again.
    void resetWarnings();

    // Reads the chosen file and hands its contents to the installer; an
    // unreadable or refused file is said ("This definitions update is
    // invalid ..."). Answers whether the definitions were installed.
    bool installDefinitions(const std::filesystem::path& file, const DefinitionsInstaller& install);

  private:
    UserInterface& ui_;
    cookies::UserDefaults& defaults_;
};

} // namespace quillmoor
