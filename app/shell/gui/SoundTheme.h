#pragma once

#include <string>

namespace quillmoor::gui {

// The program's sounds as events of the desktop's sound theme, played by
// canberra-gtk-play when it is installed; silent otherwise.
class SoundTheme {
  public:
    // The theme event of a program sound ("Trash_Empty" is "trash-empty").
    static std::string eventFor(const std::string& sound);
    static void play(const std::string& sound);
};

} // namespace quillmoor::gui
