#include "widgetkit/placeholder_reason.h"

#include <algorithm>
#include <cmath>

#include "base/mutex.h"
#include "ui/fonts.h"
#include "ui/shaped_text.h"
#include "ui/text_style.h"

namespace tessary::widgetkit {
namespace {

// Points from the canvas's edges to the panel and from the panel's edges to the text; a
// narrow canvas (the small family) gives the text what it can.
struct Spacing {
  double inset;
  double padX;
  double padY;
};
constexpr Spacing kRoomy{14, 12, 9};
constexpr Spacing kCompact{8, 7, 5};
constexpr double kNarrow = 200;     // points: below this width the spacing is compact
constexpr double kLeastWidth = 60;  // points of text width: less holds hardly a word
constexpr double kRadius = 12;
constexpr ui::Font kFont = ui::Font::subheadline;
constexpr double kClearGap = 8;  // points between the panel and what it keeps clear of

// The panel's edge in the stale mark's amber, which says the two belong together.
constexpr ui::Rgba kEdge{1.0, 0.72, 0.0, 0.9};

void roundedRect(cairo_t* cr, const ui::Rect& r, double radius) {
  const double right = r.x + r.width;
  const double bottom = r.y + r.height;
  cairo_new_sub_path(cr);
  cairo_arc(cr, right - radius, r.y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, right - radius, bottom - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, r.x + radius, bottom - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void setSource(cairo_t* cr, const ui::Rgba& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void addLegible(const ui::LayoutNode& node, std::optional<ui::Rect>& bounds) {
  const ui::ViewKind kind = node.view.node().kind();
  const bool leaf = kind == ui::ViewKind::text || kind == ui::ViewKind::image;
  if (leaf && !node.environment.isRedacted && node.frame.width > 0 && node.frame.height > 0) {
    if (!bounds) {
      bounds = node.frame;
    } else {
      const double right = std::max(bounds->x + bounds->width, node.frame.x + node.frame.width);
      const double bottom = std::max(bounds->y + bounds->height, node.frame.y + node.frame.height);
      bounds->x = std::min(bounds->x, node.frame.x);
      bounds->y = std::min(bounds->y, node.frame.y);
      bounds->width = right - bounds->x;
      bounds->height = bottom - bounds->y;
    }
  }
  for (const ui::LayoutNode& child : node.children)
    addLegible(child, bounds);
}

// The top of a panel of the given height: centred in the room under keepClear, else in the
// room over it, else in the whole room from top to bottom.
double panelTop(double top, double bottom, double height,
                const std::optional<ui::Rect>& keepClear) {
  if (keepClear) {
    const double under = keepClear->y + keepClear->height + kClearGap;
    if (bottom - under >= height)
      return under + (bottom - under - height) / 2;
    const double over = keepClear->y - kClearGap;
    if (over - top >= height)
      return top + (over - top - height) / 2;
  }
  return top + (bottom - top - height) / 2;
}

}  // namespace

std::optional<ui::Rect> legibleBounds(const ui::LayoutNode& root) {
  std::optional<ui::Rect> bounds;
  addLegible(root, bounds);
  return bounds;
}

PlaceholderReason drawPlaceholderReason(cairo_t* cr, SizePoints canvas, const std::string& reason,
                                        ui::ColorScheme scheme, double bottomReserve,
                                        std::optional<ui::Rect> keepClear) {
  PlaceholderReason note;
  // The panel is nearly opaque: the redacted bars under it would cross the letters.
  note.fill = ui::Color::named("systemBackground").resolve(scheme);
  note.fill.alpha = 0.96;
  note.text = ui::Color::label().resolve(scheme);
  if (reason.empty())
    return note;
  const Spacing space = canvas.width < kNarrow ? kCompact : kRoomy;
  const double padX = space.padX;
  const double padY = space.padY;
  const double maxWidth = canvas.width - 2 * space.inset - 2 * padX;
  const double top = space.inset;
  const double bottom = canvas.height - std::max(space.inset, bottomReserve);
  const double lineHeight = ui::metricsOf(kFont).lineHeight;
  const int lineLimit = static_cast<int>(std::floor((bottom - top - 2 * padY) / lineHeight));
  if (maxWidth < kLeastWidth || lineLimit < 1 || !ui::installPrivateFonts())
    return note;

  RecursiveMutexLock lock(ui::textEngineMutex());
  const auto shaped = ui::ShapedText::shape(reason, {kFont, false, lineLimit}, maxWidth);
  if (!shaped)
    return note;
  note.lines = shaped->lineTexts();
  note.isTruncated = shaped->isTruncated();
  const double width = std::min(maxWidth, std::ceil(shaped->width())) + 2 * padX;
  const double height = shaped->height() + 2 * padY;
  note.panel = {std::round((canvas.width - width) / 2),
                std::round(panelTop(top, bottom, height, keepClear)), width, height};

  cairo_save(cr);
  roundedRect(cr, note.panel, kRadius);
  setSource(cr, note.fill);
  cairo_fill_preserve(cr);
  setSource(cr, kEdge);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  setSource(cr, note.text);
  shaped->draw(cr, note.panel.x + padX, note.panel.y + padY);
  cairo_restore(cr);
  return note;
}

}  // namespace tessary::widgetkit
