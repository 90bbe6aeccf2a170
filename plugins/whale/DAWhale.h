#pragma once

#include "DAChromeFamily.h"

namespace cookies {

// Naver Whale, a Chromium-based browser, delivered as a plug-in module: the
// small module that keeps the plug-in mechanism in use and tested (the
// browsers of the library's own are built-in modules).
class DAWhale : public DAChromeFamily {
  public:
    using DAChromeFamily::DAChromeFamily;

    long browserID() const override;
    std::optional<std::string> name() const override;
    std::optional<std::string> shortName() const override;
    std::optional<std::string> downloadURL() const override;
    std::filesystem::path profileRoot() const override;
    std::string safeStorageApplication() const override;
    bool isNativePlugin() const override;
    bool isInstalled() override;
};

} // namespace cookies
