/*
 * Shows one domain group's cookies in a read-only table, one row per cookie with its name,
 * browser, path, expiry and secure flag. The browser's name comes from the caller's function,
 * given the cookie's browser ID.
 */
#include "InspectorPopup.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quillmoor::gui {

InspectorPopup::InspectorPopup(const DASourceTabItem& group, const BrowserName& browserName, QWidget* parent)
    : QDialog(parent, Qt::Popup) {
    setAccessibleName(tr("Inspector"));
    // The domain is escaped before it goes into the bold markup, so its characters show as plain
    // text.
    auto* title =
        new QLabel(QStringLiteral("<b>%1</b>").arg(QString::fromStdString(group.domain()).toHtmlEscaped()));
    auto* table = new QTableWidget(static_cast<int>(group.cookies().size()), 5);
    table->setHorizontalHeaderLabels({tr("Name"), tr("Browser"), tr("Path"), tr("Expires"), tr("Secure")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    int row = 0;
    for (const auto& cookie : group.cookies()) {
        const auto expires = cookie.expiresDate();
        // The expiry is in seconds since 1970 and is shown in local time; a cookie without one
        // shows as a session cookie.
        const QString expiry =
            expires ? QDateTime::fromSecsSinceEpoch(static_cast<qint64>(expires->timeIntervalSince1970()))
                          .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                    : tr("Session");
        const QStringList cells = {
            QString::fromStdString(cookie.name()), QString::fromStdString(browserName(cookie.browserID())),
            QString::fromStdString(cookie.path()), expiry, cookie.isSecure() ? tr("Yes") : tr("No")};
        for (int column = 0; column < cells.size(); ++column) {
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
        }
        ++row;
    }
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(table);
    resize(560, 320);
}

} // namespace quillmoor::gui
