#pragma once

#include "DACoreDataWrapper.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace quillmoor {

// The site icons already downloaded, so that each is fetched only once. Icons
// are kept as the PNG bytes the favicon fetcher delivers (already 32 × 32).
class DAFaviconManager : public DACoreDataWrapper {
  public:
    using DACoreDataWrapper::DACoreDataWrapper;
    using Image = cookies::PropertyList::Data;

    float faviconCompressionFactor() const { return compressionFactor_; }
    void setFaviconCompressionFactor(float factor) { compressionFactor_ = factor; }

    // Stores (or replaces) the icon of a site; false for an empty image.
    bool storeFavicon(const Image& image, const std::string& url);
    std::optional<Image> faviconForURL(const std::string& url);
    // Every stored icon by site, read at once (the newest where a site has two).
    std::unordered_map<std::string, Image> allFavicons();

  private:
    float compressionFactor_ = 0.25f;
};

} // namespace quillmoor
