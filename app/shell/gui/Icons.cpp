#include "Icons.h"

#include "Bundle.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include <map>

namespace quillmoor::gui {

QIcon Icons::resource(const QString& file) {
    const auto path = cookies::Bundle::mainBundle().resourcesFolder() / "icons" / file.toStdString();
    if (!QFileInfo::exists(QString::fromStdString(path.string()))) {
        return {};
    }
    return QIcon(QString::fromStdString(path.string()));
}

void Icons::useDesktopTheme() {
    // Without a desktop icon theme the window uses GNOME's, which Debian ships.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
}

QIcon Icons::application() {
    return QIcon::fromTheme(QStringLiteral("quillmoor"), resource(QStringLiteral("quillmoor.svg")));
}

QIcon Icons::named(const std::string& name) {
    // The theme's name for each image, and the program's own file.
    static const std::map<std::string, std::pair<QString, QString>> images = {
        {"Computer", {QStringLiteral("computer"), QStringLiteral("computer.svg")}},
        {"SmartFolder", {QStringLiteral("folder-saved-search"), QStringLiteral("smart-folder.svg")}},
        {"Cookie", {QString(), QStringLiteral("cookie.svg")}},
        {"TrashEmpty", {QStringLiteral("user-trash"), QStringLiteral("trash-empty.svg")}},
        {"TrashFull", {QStringLiteral("user-trash-full"), QStringLiteral("trash-full.svg")}},
        {"UnreadDomain", {QString(), QStringLiteral("unread.svg")}},
        {"Bookmark_Indicator", {QString(), QStringLiteral("bookmark.svg")}},
        {"Secure", {QString(), QStringLiteral("secure.svg")}},
        {"Tracking", {QString(), QStringLiteral("tracking.svg")}},
        {"Blacklist_Indicator", {QString(), QStringLiteral("blacklist.svg")}},
        {"GlobalStatistics", {QString(), QStringLiteral("globe.svg")}},
    };
    const auto found = images.find(name);
    if (found == images.end()) {
        return {};
    }
    const auto& [theme, file] = found->second;
    return theme.isEmpty() ? resource(file) : QIcon::fromTheme(theme, resource(file));
}

QIcon Icons::browser(const std::string& name, const std::optional<std::string>& iconFile) {
    if (iconFile && QFileInfo::exists(QString::fromStdString(*iconFile))) {
        return QIcon(QString::fromStdString(*iconFile));
    }
    static const std::map<std::string, QString> themed = {
        {"Chromium", QStringLiteral("chromium")},
        {"Google Chrome", QStringLiteral("google-chrome")},
        {"Firefox", QStringLiteral("firefox-esr")},
        {"Opera", QStringLiteral("opera")},
    };
    const auto found = themed.find(name);
    const QIcon fallback =
        QIcon::fromTheme(QStringLiteral("web-browser"), resource(QStringLiteral("globe.svg")));
    return found == themed.end() ? fallback : QIcon::fromTheme(found->second, fallback);
}

QIcon Icons::withBadge(const QIcon& icon, long count) {
    if (count <= 0) {
        return icon;
    }
    QPixmap pixmap = icon.pixmap(64, 64);
    if (pixmap.isNull()) {
        pixmap = QPixmap(64, 64);
        pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString text = count > 999 ? QStringLiteral("999+") : QString::number(count);
    QFont font = painter.font();
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    const int width = std::max(30, painter.fontMetrics().horizontalAdvance(text) + 14);
    const QRectF badge(64 - width, 0, width, 30);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd3, 0x2f, 0x2f));
    painter.drawRoundedRect(badge, 15, 15);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
    painter.end();
    return QIcon(pixmap);
}

} // namespace quillmoor::gui
