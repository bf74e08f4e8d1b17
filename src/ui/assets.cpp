#include "ui/assets.h"

#include "ui/asset_location.h"

#include <cairo.h>

#include <cstring>
#include <map>
#include <mutex>

namespace tessary::ui {
namespace {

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
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  std::optional<tessary::Image> image;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_t* argb = surface;
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
      argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
      cairo_t* cr = cairo_create(argb);
      cairo_set_source_surface(cr, surface, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
    }
    cairo_surface_flush(argb);
    const unsigned char* data = cairo_image_surface_get_data(argb);
    const int stride = cairo_image_surface_get_stride(argb);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
      std::memcpy(pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
                  data + static_cast<std::ptrdiff_t>(row) * stride,
                  static_cast<std::size_t>(width) * 4);
    }
    image = tessary::Image(width, height, std::move(pixels));
    if (argb != surface)
      cairo_surface_destroy(argb);
  }
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace

std::optional<tessary::Image> assetImage(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<tessary::Image>> cache;
  std::lock_guard lock(mutex);
  auto found = cache.find(name);
  if (found == cache.end())
    found = cache.emplace(name, decode(name)).first;
  return found->second;
}

}  // namespace tessary::ui
