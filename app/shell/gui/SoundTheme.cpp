/*
 * Maps program sound names to sound-theme event ids and plays them through canberra-gtk-play;
 * nothing happens when that player is not found on the path.
 */
#include "SoundTheme.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace quillmoor::gui {

std::string SoundTheme::eventFor(const std::string& sound) {
    if (sound == "Trash_Empty") {
        return "trash-empty";
    }
    if (sound == "New_Domain") {
        return "message-new-instant";
    }
    // Any other sound name falls back to "complete".
    return "complete";
}

void SoundTheme::play(const std::string& sound) {
    const auto player = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
    if (player.isEmpty()) {
        return;
    }
    // The player is detached and not waited for. "-i" names the event id.
    QProcess::startDetached(player, {QStringLiteral("-i"), QString::fromStdString(eventFor(sound))});
}

} // namespace quillmoor::gui
