#pragma once

#include <QObject>

#include <filesystem>
#include <functional>

class QFileSystemWatcher;
class QTimer;

namespace quillmoor::gui {

// Notices writes to the program's own store by any process (the command
// line changing the keeplist while the window is open): its folder, the
// store file and its write-ahead log are watched, and a moment after the
// last write the callback runs on the window's thread.
class ProgramStoreWatcher : public QObject {
  public:
    ProgramStoreWatcher(std::filesystem::path storeFile, std::function<void()> changed,
                        QObject* parent = nullptr);

  private:
    void watch();
    void noticed();

    std::filesystem::path storeFile_;
    std::function<void()> changed_;
    QFileSystemWatcher* watcher_;
    QTimer* settle_;
};

} // namespace quillmoor::gui
