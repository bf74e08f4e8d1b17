/*
 * Turns a catalogue name into decoded pixels. assetImage looks in a process-wide cache under a
 * lock; on a miss, decode checks the name, loads the PNG through Cairo and copies it into a
 * tightly packed image. Failures are cached too, so a missing file is tried once and stays missing
 * until restart.
 */
#include "ui/assets.h"

#include "base/mutex.h"
#include "ui/asset_location.h"
#include "ui/cairo_handles.h"

#include <cairo.h>

#include <cstring>
#include <map>

namespace tessary::ui {
namespace {

// Dots and slashes are outside the accepted set, so "../x" fails at its first character.
bool isCatalogName(const std::string& name) {
  if (name.empty())
    return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed)
      return false;
  }
  return true;
}

std::optional<tessary::Image> decode(const std::string& name) {
  // Names come from the program, but a name must never reach outside the catalogue.
  if (!isCatalogName(name))
    return std::nullopt;
  const std::string path = (assetsFolder() / (std::string(name) + ".png")).string();
  const CairoSurface surface(cairo_image_surface_create_from_png(path.c_str()));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::nullopt;
  const int width = cairo_image_surface_get_width(surface.get());
  const int height = cairo_image_surface_get_height(surface.get());
  // Grey or opaque files load in other formats; the picture is premultiplied ARGB32 throughout.
  CairoSurface converted;
  if (cairo_image_surface_get_format(surface.get()) != CAIRO_FORMAT_ARGB32) {
    converted.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    const CairoContext cr(cairo_create(converted.get()));
    cairo_set_source_surface(cr.get(), surface.get(), 0, 0);
    cairo_paint(cr.get());
  }
  cairo_surface_t* argb = converted ? converted.get() : surface.get();
  // Cairo may hold drawing back; the flush completes it before the bytes are read directly.
  cairo_surface_flush(argb);
  const unsigned char* data = cairo_image_surface_get_data(argb);
  const int stride = cairo_image_surface_get_stride(argb);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  // Source rows step by stride bytes, destination rows by width pixels: at width 10, row 2 starts
  // at pixel 20.
  for (int row = 0; row < height; ++row) {
    std::memcpy(pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
                data + static_cast<std::ptrdiff_t>(row) * stride,
                static_cast<std::size_t>(width) * 4);
  }
  return tessary::Image(width, height, std::move(pixels));
}

}  // namespace

std::optional<tessary::Image> assetImage(const std::string& name) {
  static Mutex mutex;
  static std::map<std::string, std::optional<tessary::Image>> cache GUARDED_BY(mutex);
  // Held through decoding as well, so two threads asking for one new name cannot both decode it;
  // requests for other names wait meanwhile.
  MutexLock lock(mutex);
  auto found = cache.find(name);
  if (found == cache.end())
    found = cache.emplace(name, decode(name)).first;
  return found->second;
}

}  // namespace tessary::ui
