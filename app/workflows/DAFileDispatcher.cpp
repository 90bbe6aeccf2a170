/*
 * Checks a file's extension against a fixed list, refuses unknown ones with an alert, and hands
 * accepted paths to a serial background queue where the importer registered for that extension
 * runs. Importers live in one process-wide map guarded by a mutex, so setImporter and importer can
 * be called from any thread. The queued task looks the importer up when it runs, not when the file
 * is handed over. The destructor waits for the queue to drain, so queued imports finish before the
 * dispatcher goes away.
 */
#include "DAFileDispatcher.h"

#include "DATranslation.h"
#include "DispatchQueue.h"

#include <algorithm>

namespace quillmoor {

namespace {
// Function-local statics build one mutex and one map on first use, whatever order other files'
// static objects are initialised in.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<std::string, DAFileDispatcher::Importer>& registry() {
    static std::map<std::string, DAFileDispatcher::Importer> importers;
    return importers;
}
std::string extensionOf(const std::filesystem::path& path) {
    const auto extension = path.extension().string();
    // substr(1) drops the leading dot, so "a.sif" gives "sif". A path without an extension gives
    // an empty string, which no supported entry matches.
    return extension.empty() ? extension : extension.substr(1);
}
} // namespace

const std::vector<std::string>& DAFileDispatcher::supportedExtensions() {
    static const std::vector<std::string> extensions = {"sif", "sif2", "txt", "qmplugin"};
    return extensions;
}

void DAFileDispatcher::setImporter(const std::string& extension, Importer importer) {
    std::lock_guard lock(registryMutex());
    if (importer) {
        registry()[extension] = std::move(importer);
    } else {
        registry().erase(extension);
    }
}

DAFileDispatcher::Importer DAFileDispatcher::importer(const std::string& extension) {
    std::lock_guard lock(registryMutex());
    const auto found = registry().find(extension);
    // Returns a copy of the stored function, so the caller runs it after the lock is released.
    // Answers an empty Importer when none is registered.
    return found == registry().end() ? Importer() : found->second;
}

DAFileDispatcher::DAFileDispatcher(UserInterface& ui)
    : ui_(ui), queue_(std::make_unique<cookies::DispatchQueue>("_processFile:")) {}

DAFileDispatcher::~DAFileDispatcher() {
    queue_->waitUntilIdle();
}

bool DAFileDispatcher::openFile(const std::filesystem::path& path) {
    const auto extension = extensionOf(path);
    const auto& supported = supportedExtensions();
    if (std::find(supported.begin(), supported.end(), extension) == supported.end()) {
        ui_.showMessage(
            trf("The file \"{}\" could not be opened. Quillmoor 2 does not support files of this type.",
                extension),
            "", UserInterface::Style::Critical);
        return false;
    }
    processFile(path);
    return true;
}

void DAFileDispatcher::processFile(const std::filesystem::path& path) {
    // The path is captured by value because the caller's reference may be gone when the task runs.
    queue_->async([path] {
        if (const auto import = importer(extensionOf(path))) {
            import(path);
        }
    });
}

void DAFileDispatcher::waitUntilIdle() {
    queue_->waitUntilIdle();
}

} // namespace quillmoor
