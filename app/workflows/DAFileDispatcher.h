#pragma once

#include "UserInterface.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace cookies {
class DispatchQueue;
}

namespace quillmoor {

// Files the user opens with the program: "sif" and "sif2" (interchange
// files), "txt" (cookie favourites) and "qmplugin" (plug-ins), told apart by
// their exact extension, each handed to the importer registered for it on a
// serial queue of its own ("_processFile:").
class DAFileDispatcher {
  public:
    using Importer = std::function<void(const std::filesystem::path&)>;

    // The extensions the program opens, in the order of the open panel.
    static const std::vector<std::string>& supportedExtensions();

    // The importers of the process; an importer for an extension replaces
    // the one before (none removes it).
    static void setImporter(const std::string& extension, Importer importer);
    static Importer importer(const std::string& extension);

    // The interface must outlive the dispatcher.
    explicit DAFileDispatcher(UserInterface& ui);
    ~DAFileDispatcher();

    // `application:openFile:`: a supported extension (case included) is
    // processed and the answer is true; any other is refused with an alert
    // naming the extension.
    bool openFile(const std::filesystem::path& path);
    // `_processFile:` on the dispatcher's queue; an extension without an
    // importer is ignored.
    void processFile(const std::filesystem::path& path);
    // Waits until the files handed over so far are processed.
    void waitUntilIdle();

  private:
    UserInterface& ui_;
    std::unique_ptr<cookies::DispatchQueue> queue_;
};

} // namespace quillmoor
