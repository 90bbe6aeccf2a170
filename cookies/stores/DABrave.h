#pragma once

#include "DAChromeFamily.h"

namespace cookies {

// Brave: the vendor's package (ID 12) and the flatpak (ID 1007), each with
// its own store.
class DABrave : public DAChromeFamily {
  public:
    enum class Install { Package, Flatpak };

    explicit DABrave(Environment environment = Environment::current(), UserDefaults* defaults = nullptr,
                     Install install = Install::Package);

    long browserID() const override;
    std::optional<std::string> name() const override;
    std::optional<std::string> shortName() const override;
    std::optional<std::string> downloadURL() const override;
    std::filesystem::path profileRoot() const override;
    std::string safeStorageApplication() const override;

  private:
    Install install_;
};

} // namespace cookies
