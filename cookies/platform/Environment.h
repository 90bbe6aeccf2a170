#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace cookies {

// Where the user's files live. The "macos" layout puts stores and program
// data where macOS does; the "linux" layout uses the places Linux browsers
// and the XDG base directories use. The root prefix stands in for "/" when
// looking for installed applications and system-wide plug-ins, so tests never
// see the machine's own browsers.
class Environment {
  public:
    enum class Layout { MacOS, Linux };

    static constexpr const char* kProgramFolderName = "Quillmoor 2";
    static constexpr const char* kProgramBundleIdentifier = "de.orrindale.quillmoor";

    // An environment with an explicit home, layout and root. XDG variables
    // are passed in `variables` (nothing is read from the process).
    Environment(std::filesystem::path home, Layout layout, std::filesystem::path root = "/",
                std::map<std::string, std::string> variables = {});

    // Built from the process: QUILLMOOR_HOME (else $HOME), QUILLMOOR_LAYOUT
    // ("macos" or "linux", else the host's), QUILLMOOR_ROOT (else "/"). The
    // XDG variables are honoured only when the home folder is the process's
    // own, so an overridden home never writes into the real one.
    static Environment fromProcess();

    // The process-wide environment, made from the process on first use.
    static Environment current();
    static void setCurrent(const Environment& environment);

    static std::optional<Layout> layoutNamed(const std::string& name);
    static std::string nameOfLayout(Layout layout);

    const std::filesystem::path& home() const { return home_; }
    Layout layout() const { return layout_; }
    bool isMacOSLayout() const { return layout_ == Layout::MacOS; }
    const std::filesystem::path& root() const { return root_; }

    // "~" and "~/…" become paths under the home folder; other text is kept.
    std::filesystem::path expandTilde(const std::string& path) const;
    // An absolute system path ("/Applications/…") under the root prefix.
    std::filesystem::path rooted(const std::filesystem::path& absolute) const;

    // $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME and $XDG_STATE_HOME
    // with their usual fallbacks under the home folder.
    std::filesystem::path configHome() const;
    std::filesystem::path dataHome() const;
    std::filesystem::path cacheHome() const;
    std::filesystem::path stateHome() const;

    // The program's data folder ("…/Quillmoor 2").
    std::filesystem::path programDataFolder() const;
    // The user-defaults file of the program.
    std::filesystem::path preferencesFile() const;
    // Where downloaded answers are cached.
    std::filesystem::path cachesFolder() const;
    // Where crash reports of the program are found.
    std::filesystem::path crashLogsFolder() const;
    // Where the launch-agent property lists of schedules are written, and
    // (linux layout) where the systemd user units go.
    std::filesystem::path launchAgentsFolder() const;
    std::filesystem::path systemdUserUnitsFolder() const;

  private:
    std::filesystem::path xdg(const char* name, const char* fallback) const;

    std::filesystem::path home_;
    Layout layout_;
    std::filesystem::path root_;
    std::map<std::string, std::string> variables_;
};

} // namespace cookies
