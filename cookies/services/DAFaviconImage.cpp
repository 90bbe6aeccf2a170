/*
 * Turns downloaded icon bytes into 32 × 32 PNG bytes with gdk-pixbuf. formatOf chooses a loader
 * from the first bytes, and decode feeds the data only to that loader, which its size-prepared
 * handler tells to render at the icon side. scaledPNG scales any other size with nearest-neighbour
 * sampling, then saves PNG at a level derived from the compression factor. dimensions loads PNG
 * bytes again to read their size.
 */
#include "DAFaviconImage.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

namespace cookies {

namespace {

// Drops the GObject reference held by the loader and pixbuf pointers, so every early return frees
// them.
struct ObjectRelease {
    void operator()(void* object) const { g_object_unref(object); }
};
using Loader = std::unique_ptr<GdkPixbufLoader, ObjectRelease>;
using Pixbuf = std::unique_ptr<GdkPixbuf, ObjectRelease>;

// Renders the image straight at the icon's size, whatever size it declares.
void atIconSize(GdkPixbufLoader* loader, int, int, gpointer) {
    // The loader emits size-prepared before it allocates pixels, so the image is rendered at 32 ×
    // 32 and never at its declared size.
    gdk_pixbuf_loader_set_size(loader, DAFaviconImage::kSide, DAFaviconImage::kSide);
}

bool startsWith(const DAFaviconImage::Bytes& data, std::string_view magic) {
    // Each magic char is cast to uint8_t so that bytes above 0x7F compare equal; data shorter than
    // the magic never matches.
    return data.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), data.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// An SVG document: XML (after white space, a byte order mark, a declaration
// or comments) whose first element is <svg.
bool isSVG(const DAFaviconImage::Bytes& data) {
    // Only the first 4096 bytes are searched, so an <svg element that starts later is not
    // recognised.
    std::string_view text(reinterpret_cast<const char*>(data.data()),
                          std::min<std::size_t>(data.size(), 4096));
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    const auto element = text.find("<svg");
    if (element == std::string_view::npos) {
        return false;
    }
    const auto before = text.substr(0, element);
    const auto first = before.find_first_not_of(" \t\r\n");
    // Accepts only white space before <svg, or a prefix that starts with a declaration, comment or
    // doctype: "  <svg" and "<?xml ...?><svg" pass, "<html><svg" fails.
    return first == std::string_view::npos || before.substr(first).starts_with("<?xml") ||
           before.substr(first).starts_with("<!--") || before.substr(first).starts_with("<!DOCTYPE");
}

Pixbuf decode(const DAFaviconImage::Bytes& data) {
    const auto format = DAFaviconImage::formatOf(data);
    if (!format) {
        return nullptr;
    }
    Loader loader(gdk_pixbuf_loader_new_with_type(format->c_str(), nullptr));
    if (!loader) {
        return nullptr;
    }
    // Connected before the first write, because that write can already emit size-prepared.
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(atIconSize), nullptr);
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader.get(), data.data(), data.size(), &error);
    g_clear_error(&error);
    // Close runs even after a failed write so that the loader is finished; the error was cleared
    // first so its slot is null again.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    g_clear_error(&error);
    if (!written || !closed) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf == nullptr) {
        return nullptr;
    }
    // The pixbuf belongs to the loader; the extra reference keeps it alive after the loader is
    // released.
    return Pixbuf(GDK_PIXBUF(g_object_ref(pixbuf)));
}

} // namespace

std::optional<std::string> DAFaviconImage::formatOf(const Bytes& data) {
    if (startsWith(data, "\x89PNG\r\n\x1a\n")) {
        return "png";
    }
    // The explicit length of 4 keeps the embedded zero bytes; types 1 and 2 both go to the ico
    // loader.
    if (startsWith(data, std::string_view("\0\0\1\0", 4)) ||
        startsWith(data, std::string_view("\0\0\2\0", 4))) {
        return "ico";
    }
    if (startsWith(data, "GIF87a") || startsWith(data, "GIF89a")) {
        return "gif";
    }
    if (startsWith(data, "\xFF\xD8\xFF")) {
        return "jpeg";
    }
    if (isSVG(data)) {
        return "svg";
    }
    return std::nullopt;
}

std::optional<DAFaviconImage::Bytes> DAFaviconImage::scaledPNG(const Bytes& data, float compressionFactor) {
    const Pixbuf decoded = decode(data);
    if (!decoded) {
        return std::nullopt;
    }
    // Loaders without size support (or an icon file's own frame size) may
    // still deliver another size: scale with low-quality interpolation.
    Pixbuf scaled(gdk_pixbuf_get_width(decoded.get()) == kSide &&
                          gdk_pixbuf_get_height(decoded.get()) == kSide
                      ? GDK_PIXBUF(g_object_ref(decoded.get()))
                      : gdk_pixbuf_scale_simple(decoded.get(), kSide, kSide, GDK_INTERP_NEAREST));
    if (!scaled) {
        return std::nullopt;
    }
    // NaN or infinity falls back to 0.25. Example: 0.25 gives 9 × 0.75 = 6.75, rounded to level 7;
    // 1 gives 0 and 0 gives 9.
    const float factor = std::clamp(std::isfinite(compressionFactor) ? compressionFactor : 0.25f, 0.0f, 1.0f);
    const std::string level = std::to_string(static_cast<int>(std::lround(9.0f * (1.0f - factor))));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save_to_buffer(scaled.get(), &buffer, &size, "png", &error, "compression",
                                                 level.c_str(), nullptr);
    g_clear_error(&error);
    if (!saved) {
        return std::nullopt;
    }
    // The bytes are copied before g_free releases the buffer that gdk-pixbuf allocated.
    Bytes png(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return png;
}

std::optional<std::pair<int, int>> DAFaviconImage::dimensions(const Bytes& png) {
    Loader loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) {
        return std::nullopt;
    }
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error);
    g_clear_error(&error);
    const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    g_clear_error(&error);
    // The pixbuf is read only when both write and close succeeded, and only while the loader that
    // owns it is alive.
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (pixbuf == nullptr) {
        return std::nullopt;
    }
    return std::pair{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
}

} // namespace cookies
