#pragma once

#include "DAApplicationStore.h"
#include "DAHTTPCookie.h"
#include "DAInterchangeContents.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace cookies {
class UserDefaults;
}

namespace quillmoor {

// Writes the user's keeplist, blacklist, smart cleaning rules, saved searches
// and cookies to an interchange file. The Windows-compatible form is the
// binary one and carries the two lists only; the other form is the property
// list with every component.
class DAInterchangeExporter {
  public:
    static constexpr const char* kPrefersWindowsExportFormat = "kPrefersWindowsExportFormat";
    static constexpr const char* kFileExtension = "sif2";

    // The defaults must outlive the exporter.
    explicit DAInterchangeExporter(cookies::UserDefaults& defaults,
                                   std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared())
        : defaults_(defaults), store_(std::move(store)) {}

    // The form chosen last time.
    bool prefersWindowsFormat() const;
    // Remembers the choice and writes the file on the "export:" queue; the
    // cookies go only into the property-list form. False, logged, when the
    // file could not be written. The file is the owner's only: it may hold
    // cookie values.
    [[nodiscard]] bool exportToFile(const std::filesystem::path& file, bool windowsCompatible,
                                    const std::vector<cookies::DAHTTPCookie>& cookies);
    // What the stores hold now (without cookies).
    DAInterchangeContents storedContents() const;
    // Why the last export failed ("No space left on device"); empty after a success.
    const std::string& lastError() const { return lastError_; }

  private:
    // Writes the file whole or not at all; answers the reason of a failure.
    std::string write(const std::filesystem::path& file, bool windowsCompatible,
                      DAInterchangeContents contents) const;

    cookies::UserDefaults& defaults_;
    std::shared_ptr<DAApplicationStore> store_;
    std::string lastError_;
};

} // namespace quillmoor
