#pragma once

#include <QObject>

class QSystemTrayIcon;

namespace quillmoor::gui {

// The program's icon in the desktop's tray, with the number of domains
// one-click cleaning would clean drawn on it; nothing where there is no tray.
class StatusIcon : public QObject {
    Q_OBJECT
  public:
    explicit StatusIcon(QObject* parent = nullptr);

    bool available() const { return tray_ != nullptr; }
    void setCount(long count);
    long count() const { return count_; }

  signals:
    void activated();

  private:
    QSystemTrayIcon* tray_ = nullptr;
    long count_ = 0;
};

} // namespace quillmoor::gui
