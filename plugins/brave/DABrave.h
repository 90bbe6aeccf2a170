#pragma once

#include "DAChromeFamily.h"

namespace cookies {

// Brave, a Chromium-based browser, delivered as a plug-in module.
class DABrave : public DAChromeFamily {
  public:
    using DAChromeFamily::DAChromeFamily;

    long browserID() const override;
    std::optional<std::string> name() const override;
    std::optional<std::string> shortName() const override;
    std::optional<std::string> downloadURL() const override;
    std::filesystem::path profileRoot() const override;
    bool isNativePlugin() const override;
    bool isInstalled() override;
};

} // namespace cookies
