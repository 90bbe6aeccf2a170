#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cookies {

// Decodes a site icon (ICO, PNG, GIF, JPEG or SVG, told apart by their first
// bytes: only that format's loader sees them, never any other installed
// one), scales it to 32 by 32 pixels and encodes it as PNG. The
// decoder is told the target size before it renders, so a huge or hostile
// image is never held at full size.
class DAFaviconImage {
  public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr int kSide = 32;

    // The icon as 32 × 32 PNG bytes; nothing when the bytes are no image.
    // The compression factor (0 to 1, like the platform's) chooses the PNG
    // compression level: 1 keeps most detail (level 0), 0 packs hardest (level 9).
    static std::optional<Bytes> scaledPNG(const Bytes& data, float compressionFactor);
    // The width and height of PNG bytes; nothing when they are no PNG.
    static std::optional<std::pair<int, int>> dimensions(const Bytes& png);
    // The gdk-pixbuf loader of the bytes' format ("png", "ico", "gif",
    // "jpeg", "svg"); nothing for any other bytes.
    static std::optional<std::string> formatOf(const Bytes& data);
};

} // namespace cookies
