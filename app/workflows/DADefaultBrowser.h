#pragma once

#include "DABrowserInstance.h"
#include "DAProgramRunner.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// The desktop's default web browser: which installed browser opens "http"
// and "https" addresses, and making another one the default. On Linux this
// is the desktop's own mechanism: "xdg-settings" for the web browser, else
// "xdg-mime" for the two URL schemes; the programs are run without a shell.
class DADefaultBrowser {
  public:
    // One choice of the pop-up.
    struct Choice {
        std::string name;
        long browserID = 0;
        // The desktop entry's file name ("chromium.desktop").
        std::string desktopFile;
        std::optional<std::filesystem::path> icon;
    };

    // The runner must outlive the object.
    explicit DADefaultBrowser(DAProgramRunner& runner) : runner_(runner) {}

    // The installed browsers whose desktop entry is known, leaving out the
    // plug-in stores (9 and 10).
    static std::vector<Choice> choices(const std::vector<cookies::DABrowserInstancePtr>& modules);
    // The desktop file of the current default browser; nothing when the
    // desktop does not say.
    std::optional<std::string> currentDesktopFile();
    // The index of the current default among the choices; nothing when it is
    // none of them.
    std::optional<std::size_t> currentChoice(const std::vector<Choice>& choices);
    // Makes the choice the handler of "http" and "https". False (logged) when
    // neither mechanism took it.
    [[nodiscard]] bool setDefault(const Choice& choice);

  private:
    DAProgramRunner& runner_;
};

} // namespace quillmoor
