#pragma once

#include "DABrowserInstance.h"

namespace cookies {

// Silverlight isolated storage (a folder).
class DASilverlight : public DABrowserInstance {
  public:
    using DABrowserInstance::DABrowserInstance;

    long browserID() const override;
    std::optional<std::string> name() const override;
    std::optional<std::string> shortName() const override;
    std::optional<std::filesystem::path> pathToDatabase() override;
    std::optional<std::filesystem::path> icon() override;
    bool isNativePlugin() const override;
};

} // namespace cookies
