// Draws a view on the widget's own rounded background with Cairo and Pango, at a scale, light
// or dark, and reports every tap target; the picture encodes to PNG.
//
//   RenderResult result = render(view, {338, 158}, {.scale = 2});
//   result.writePng("/tmp/widget.png");  // result.widgetURL, result.links
//
// Each call works on its own surface; calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"
#include "ui/layout.h"
#include "ui/png_encoding.h"
#include "ui/render_error.h"
#include "ui/view.h"

namespace tessary::ui {

// The corner radius of the widget's own background, continuous corners.
inline constexpr double kWidgetCornerRadius = 22;

struct RenderOptions {
  double scale = 2;  // pixels per point
  ColorScheme colorScheme = ColorScheme::light;
};

struct RenderResult {
  tessary::Image pixels;  // premultiplied ARGB32, the canvas at the scale
  LayoutNode layout;
  std::optional<std::string> widgetURL;
  std::vector<TapTarget> links;  // rectangles in points

  // PNG bytes (8-bit RGBA, fast compression).
  std::expected<std::vector<std::uint8_t>, RenderError> encodePng() const;
  std::expected<void, RenderError> writePng(const std::filesystem::path& path) const;
};

// Lays the view out in the canvas and draws it on the widget background. Fails only when the
// font set or the surface cannot be had.
std::expected<RenderResult, RenderError> render(const View& view, SizePoints canvas,
                                                RenderOptions options = {});

}  // namespace tessary::ui
