// Owning handles for the Cairo, Pango and GLib objects the view code makes, so that each is
// released exactly once on every path, early returns included.
//
//   CairoSurface mask{cairo_image_surface_create(CAIRO_FORMAT_A8, width, height)};
//
// Plain unique_ptrs: one owner, moved and never copied; the wrapped object's own thread rules
// apply (a Cairo context or a Pango object stays on the thread that uses it).
#pragma once

#include <cairo.h>
#include <glib-object.h>
#include <pango/pango.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tessary::ui {

// Calls the library's own release function on destruction.
template <auto release>
struct Releaser {
  template <class T>
  void operator()(T* object) const {
    release(object);
  }
};

using CairoSurface = std::unique_ptr<cairo_surface_t, Releaser<cairo_surface_destroy>>;
using CairoContext = std::unique_ptr<cairo_t, Releaser<cairo_destroy>>;
using CairoFontOptions =
    std::unique_ptr<cairo_font_options_t, Releaser<cairo_font_options_destroy>>;

// An ARGB32 surface drawing straight into `pixels` (width * height of them: ARGB32 rows need
// no padding); the pixels must outlive it. Check cairo_surface_status before drawing.
inline CairoSurface argbSurfaceOver(std::vector<std::uint32_t>& pixels, int width, int height) {
  return CairoSurface(
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                          CAIRO_FORMAT_ARGB32, width, height, width * 4));
}

using PangoFontDescriptionHandle =
    std::unique_ptr<PangoFontDescription, Releaser<pango_font_description_free>>;
using PangoAttrListHandle = std::unique_ptr<PangoAttrList, Releaser<pango_attr_list_unref>>;
using PangoLayoutIterHandle = std::unique_ptr<PangoLayoutIter, Releaser<pango_layout_iter_free>>;
using PangoFontMetricsHandle =
    std::unique_ptr<PangoFontMetrics, Releaser<pango_font_metrics_unref>>;

// A GObject reference (a font, a font map, a Pango context) released with g_object_unref.
template <class T>
using GObjectHandle = std::unique_ptr<T, Releaser<g_object_unref>>;
// A string GLib allocated, released with g_free.
using GlibString = std::unique_ptr<char, Releaser<g_free>>;

}  // namespace tessary::ui
