#include "DAFaviconImage.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace cookies {

namespace {

struct ObjectRelease {
    void operator()(void* object) const { g_object_unref(object); }
};
using Loader = std::unique_ptr<GdkPixbufLoader, ObjectRelease>;
using Pixbuf = std::unique_ptr<GdkPixbuf, ObjectRelease>;

// Renders the image straight at the icon's size, whatever size it declares.
void atIconSize(GdkPixbufLoader* loader, int, int, gpointer) {
    gdk_pixbuf_loader_set_size(loader, DAFaviconImage::kSide, DAFaviconImage::kSide);
}

Pixbuf decode(const DAFaviconImage::Bytes& data) {
    if (data.empty()) {
        return nullptr;
    }
    Loader loader(gdk_pixbuf_loader_new());
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(atIconSize), nullptr);
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader.get(), data.data(), data.size(), &error);
    g_clear_error(&error);
    const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    g_clear_error(&error);
    if (!written || !closed) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf == nullptr) {
        return nullptr;
    }
    return Pixbuf(GDK_PIXBUF(g_object_ref(pixbuf)));
}

} // namespace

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
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (pixbuf == nullptr) {
        return std::nullopt;
    }
    return std::pair{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
}

} // namespace cookies
