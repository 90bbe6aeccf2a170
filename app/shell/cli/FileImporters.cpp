/*
 * Builds the importers for one run and hooks them into the file dispatcher. The constructor wires
 * the interchange, favourites and plug-in importers into one file importer. registerWithDispatcher
 * installs a callback per extension that routes each file to importDispatched. That method runs
 * the import on the main queue and records the count and last result under the mutex for the two
 * query methods.
 */
#include "FileImporters.h"

#include "DAFileDispatcher.h"
#include "DAPluginHandler.h"
#include "Environment.h"
#include "MainQueue.h"

namespace quillmoor::cli {

FileImporters::FileImporters(UserInterface& ui, DACookieInsertion insertion,
                             std::shared_ptr<DAApplicationStore> store)
    : interchange_(ui, std::move(insertion), store), favorites_(ui, store),
      plugins_(ui, cookies::DAPluginHandler(cookies::Environment::current(), false).expectedPluginPath()),
      importer_(interchange_, favorites_, plugins_) {}

// Each installed callback captures this, so the callbacks are taken out again only when
// registration put them in.
FileImporters::~FileImporters() {
    if (registered_) {
        for (const auto& extension : DAFileDispatcher::supportedExtensions()) {
            DAFileDispatcher::setImporter(extension, nullptr);
        }
    }
}

void FileImporters::registerWithDispatcher(std::function<void(const DAImportResult&)> imported) {
    // Stored before any importer is installed, so a file dispatched right away already finds the
    // callback.
    imported_ = std::move(imported);
    for (const auto& extension : DAFileDispatcher::supportedExtensions()) {
        DAFileDispatcher::setImporter(extension,
                                      [this](const std::filesystem::path& file) { importDispatched(file); });
    }
    registered_ = true;
}

void FileImporters::importDispatched(const std::filesystem::path& file) {
    // The dispatcher's queue hands the file over; the import itself runs
    // where the store and the cookie browser are used, and its questions are
    // asked from there.
    cookies::MainQueue::shared().sync([this, &file] {
        const auto result = importer_.importFileAtURL(file);
        {
            // The readers importsDone and lastResult take the same lock.
            std::lock_guard lock(mutex_);
            ++importsDone_;
            // A failed import, an empty optional, still counts and resets lastResult to empty, but
            // does not reach the callback.
            lastResult_ = result;
        }
        if (result && imported_) {
            imported_(*result);
        }
    });
}

std::size_t FileImporters::importsDone() const {
    std::lock_guard lock(mutex_);
    return importsDone_;
}

std::optional<DAImportResult> FileImporters::lastResult() const {
    std::lock_guard lock(mutex_);
    return lastResult_;
}

} // namespace quillmoor::cli
