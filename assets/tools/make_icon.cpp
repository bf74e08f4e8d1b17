// Draws the widget's "Icon" asset: a rounded square in a teal-to-indigo gradient holding a
// mosaic of four tiles, one of them raised. Rebuild the asset with
//
//   g++ -std=c++20 assets/tools/make_icon.cpp $(pkg-config --cflags --libs cairo) -o /tmp/make_icon
//   /tmp/make_icon assets/Icon.png
//
// The asset is drawn at three pixels per point: 180 pixels for 60 points.
#include <cairo.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kSize = 180;

void roundedSquare(cairo_t* cr, double x, double y, double size, double radius) {
  const double k = 0.5522847498 * radius;  // circle-like corners are enough at this size
  cairo_new_path(cr);
  cairo_move_to(cr, x + radius, y);
  cairo_line_to(cr, x + size - radius, y);
  cairo_curve_to(cr, x + size - radius + k, y, x + size, y + radius - k, x + size, y + radius);
  cairo_line_to(cr, x + size, y + size - radius);
  cairo_curve_to(cr, x + size, y + size - radius + k, x + size - radius + k, y + size,
                 x + size - radius, y + size);
  cairo_line_to(cr, x + radius, y + size);
  cairo_curve_to(cr, x + radius - k, y + size, x, y + size - radius + k, x, y + size - radius);
  cairo_line_to(cr, x, y + radius);
  cairo_curve_to(cr, x, y + radius - k, x + radius - k, y, x + radius, y);
  cairo_close_path(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUT.png\n");
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);

  cairo_pattern_t* background = cairo_pattern_create_linear(0, 0, kSize, kSize);
  cairo_pattern_add_color_stop_rgb(background, 0, 0.16, 0.78, 0.76);
  cairo_pattern_add_color_stop_rgb(background, 1, 0.29, 0.27, 0.86);
  roundedSquare(cr, 0, 0, kSize, kSize * 0.225);
  cairo_set_source(cr, background);
  cairo_fill(cr);
  cairo_pattern_destroy(background);

  // Four tiles in a 2 by 2 mosaic; the top-right one is lifted and solid.
  const double tile = kSize * 0.27;
  const double gap = kSize * 0.06;
  const double origin = (kSize - 2 * tile - gap) / 2;
  const double opacities[4] = {0.55, 1.0, 0.8, 0.55};
  for (int i = 0; i < 4; ++i) {
    const double x = origin + (i % 2) * (tile + gap);
    double y = origin + (i / 2) * (tile + gap);
    if (i == 1) {
      y -= kSize * 0.035;
      roundedSquare(cr, x, y + kSize * 0.03, tile, tile * 0.28);
      cairo_set_source_rgba(cr, 0.05, 0.05, 0.25, 0.25);
      cairo_fill(cr);
    }
    roundedSquare(cr, x, y, tile, tile * 0.28);
    cairo_set_source_rgba(cr, 1, 1, 1, opacities[i]);
    cairo_fill(cr);
  }

  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "make_icon: %s\n", cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
