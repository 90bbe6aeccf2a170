/*
 * Watches the store's folder, the store file and its -wal file, and runs the callback once per
 * burst of changes. Every notice restarts a 300 ms single-shot timer, so the callback runs 300 ms
 * after the last notice. Before the callback the paths are checked again, so files made or
 * replaced since are watched.
 */
#include "ProgramStoreWatcher.h"

#include <QFileSystemWatcher>
#include <QTimer>

namespace quillmoor::gui {

ProgramStoreWatcher::ProgramStoreWatcher(std::filesystem::path storeFile, std::function<void()> changed,
                                         QObject* parent)
    : QObject(parent), storeFile_(std::move(storeFile)), changed_(std::move(changed)),
      watcher_(new QFileSystemWatcher(this)), settle_(new QTimer(this)) {
    // A write is several file changes: one look after they settle.
    settle_->setSingleShot(true);
    settle_->setInterval(300);
    connect(settle_, &QTimer::timeout, this, [this] {
        watch();
        changed_();
    });
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &ProgramStoreWatcher::noticed);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &ProgramStoreWatcher::noticed);
    watch();
}

void ProgramStoreWatcher::watch() {
    // Files replaced or made since are watched anew.
    const auto folder = storeFile_.parent_path();
    // The folder is watched so that a store file or log made later is noticed at all.
    QStringList paths{QString::fromStdString(folder.string()), QString::fromStdString(storeFile_.string())};
    paths << QString::fromStdString(storeFile_.string() + "-wal");
    const auto watched = watcher_->files() + watcher_->directories();
    for (const auto& path : paths) {
        std::error_code error;
        // Paths that do not exist yet are skipped and picked up on a later look; the error_code
        // overload keeps exists from throwing.
        if (!watched.contains(path) && std::filesystem::exists(path.toStdString(), error)) {
            watcher_->addPath(path);
        }
    }
}

void ProgramStoreWatcher::noticed() {
    // Restarting a running timer pushes the callback back by another 300 ms.
    settle_->start();
}

} // namespace quillmoor::gui
