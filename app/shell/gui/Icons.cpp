/*
 * Finds icons for the window: each lookup prefers the desktop icon theme and falls back to a file
 * in the bundle's icons folder, which resource answers with a null icon when the file is missing.
 * named maps the program's image names to a theme name and a file, browser turns a browser's
 * display name into themed icon candidates, and withBadge paints a count onto a copy of an icon.
 * Themed lookups use whichever theme is set when they run, so useDesktopTheme matters only for
 * lookups made after it.
 */
#include "Icons.h"

#include "Bundle.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include <map>
#include <vector>

namespace quillmoor::gui {

QIcon Icons::resource(const QString& file) {
    const auto path = cookies::Bundle::mainBundle().resourcesFolder() / "icons" / file.toStdString();
    // A missing file gives a null icon rather than one pointing nowhere, so the theme fallbacks
    // below end up empty instead of broken.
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
    // The theme's own program icon wins, and the bundled SVG is used when the theme lacks it.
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
    // Unknown names give a null icon.
    const auto found = images.find(name);
    if (found == images.end()) {
        return {};
    }
    const auto& [theme, file] = found->second;
    // An empty theme name means the image has no themed equivalent, so only the bundled file is
    // used.
    return theme.isEmpty() ? resource(file) : QIcon::fromTheme(theme, resource(file));
}

QIcon Icons::browser(const std::string& name, const std::optional<std::string>& iconFile) {
    // An icon file that exists on disk is used as it is, before any theme lookup.
    if (iconFile && QFileInfo::exists(QString::fromStdString(*iconFile))) {
        return QIcon(QString::fromStdString(*iconFile));
    }
    // The icon names the browsers' desktop entries give, for when the entry's
    // icon file was not found on disk (the theme may still have it). An
    // install ("Chromium (Flatpak)") shows its product's icon.
    static const std::map<std::string, std::vector<QString>> themed = {
        {"Chromium", {QStringLiteral("chromium"), QStringLiteral("org.chromium.Chromium")}},
        {"Ungoogled Chromium",
         {QStringLiteral("io.github.ungoogled_software.ungoogled_chromium"), QStringLiteral("chromium")}},
        {"Google Chrome", {QStringLiteral("google-chrome"), QStringLiteral("com.google.Chrome")}},
        {"Firefox", {QStringLiteral("firefox-esr"), QStringLiteral("firefox")}},
        {"Mozilla Firefox", {QStringLiteral("firefox-esr"), QStringLiteral("firefox")}},
        {"Opera", {QStringLiteral("opera")}},
        {"Brave Browser", {QStringLiteral("brave-browser"), QStringLiteral("com.brave.Browser")}},
        {"Vivaldi", {QStringLiteral("vivaldi")}},
        {"Microsoft Edge", {QStringLiteral("microsoft-edge")}},
        {"LibreWolf", {QStringLiteral("librewolf"), QStringLiteral("io.gitlab.librewolf-community")}},
        {"Waterfox", {QStringLiteral("waterfox")}},
        {"Floorp", {QStringLiteral("floorp"), QStringLiteral("one.ablaze.floorp")}},
        {"Zen Browser", {QStringLiteral("zen-browser"), QStringLiteral("app.zen_browser.zen")}},
        {"GNOME Web", {QStringLiteral("org.gnome.Epiphany"), QStringLiteral("epiphany")}},
        {"qutebrowser", {QStringLiteral("qutebrowser"), QStringLiteral("org.qutebrowser.qutebrowser")}},
        {"Falkon", {QStringLiteral("falkon"), QStringLiteral("org.kde.falkon")}},
        {"Konqueror", {QStringLiteral("konqueror"), QStringLiteral("org.kde.konqueror")}},
    };
    std::string product = name;
    // Strips a trailing parenthesized install label, so "Chromium (Flatpak)" becomes "Chromium". A
    // name without both " (" and a final ")" stays whole, and the cut is made at the first " (".
    if (const auto open = product.find(" ("); open != std::string::npos && product.ends_with(")")) {
        product.resize(open);
    }
    const auto found = themed.find(product);
    // Covers both an unknown product and a known one whose theme has none of its candidates: the
    // generic web-browser icon, or else the bundled globe.
    const QIcon fallback =
        QIcon::fromTheme(QStringLiteral("web-browser"), resource(QStringLiteral("globe.svg")));
    if (found != themed.end()) {
        // Candidates are tried in order, and the first one the theme has wins.
        for (const auto& iconName : found->second) {
            if (QIcon::hasThemeIcon(iconName)) {
                return QIcon::fromTheme(iconName);
            }
        }
    }
    return fallback;
}

QIcon Icons::withBadge(const QIcon& icon, long count) {
    // A zero or negative count returns the icon unchanged, with no badge.
    if (count <= 0) {
        return icon;
    }
    // Painted on a 64 by 64 pixmap. An icon with no pixmap at that size gets a transparent canvas,
    // so the badge still shows.
    QPixmap pixmap = icon.pixmap(64, 64);
    if (pixmap.isNull()) {
        pixmap = QPixmap(64, 64);
        pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Counts above 999 show as "999+", which keeps the text short enough for the badge.
    const QString text = count > 999 ? QStringLiteral("999+") : QString::number(count);
    QFont font = painter.font();
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    // The badge is at least 30 pixels wide, or the text's width plus 14 of padding when that is
    // more. Its right edge stays on the pixmap's right side, at the top.
    const int width = std::max(30, painter.fontMetrics().horizontalAdvance(text) + 14);
    const QRectF badge(64 - width, 0, width, 30);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd3, 0x2f, 0x2f));
    // A radius of 15 on a rectangle 30 high rounds the ends into a pill, or into a circle when the
    // width is 30.
    painter.drawRoundedRect(badge, 15, 15);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
    painter.end();
    return QIcon(pixmap);
}

} // namespace quillmoor::gui
