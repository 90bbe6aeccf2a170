#pragma once

#include <QIcon>
#include <QString>

#include <optional>
#include <string>

namespace quillmoor::gui {

// The images of the window: the desktop's icon theme where it has a fitting
// icon, else the program's own SVGs from its resources.
class Icons {
  public:
    // Picks the desktop's icon theme, or a fallback when it names none.
    static void useDesktopTheme();
    static QIcon application();
    // An image of the program by its resource name ("Computer", "Tracking",
    // "TrashFull" ...).
    static QIcon named(const std::string& name);
    // A browser's icon: its own image file when it has one, else the theme's.
    static QIcon browser(const std::string& name, const std::optional<std::string>& iconFile);
    // The icon with a red count drawn in its corner; the icon itself for 0.
    static QIcon withBadge(const QIcon& icon, long count);

  private:
    static QIcon resource(const QString& file);
};

} // namespace quillmoor::gui
