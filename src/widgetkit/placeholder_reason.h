// The reason the widget shows no tweets, written on the placeholder itself: a rounded panel
// in the window's colour scheme over the redacted cards, so that a signed-out or refused
// widget says why without the pointer over it. The desktop windows draw it over the
// placeholder's picture; the space at the bottom is left to what stands there (the Sign in
// button), and what a reader can make out on the placeholder (the large size's title) stays
// in sight: the panel goes under it, else over it, and covers it only when neither holds it.
//
//   const PlaceholderReason note =
//       drawPlaceholderReason(cr, size, reason, scheme, 56, legibleBounds(drawn.layout));
//   // note.lines: the lines as drawn, note.panel: where, in points
//
// Draws in points on the given context (its scale is the caller's) and holds the text
// engine's lock while it shapes and draws; any thread with its own context may call it.
#pragma once

#include <cairo.h>

#include <optional>
#include <string>
#include <vector>

#include "base/size_points.h"
#include "ui/color.h"
#include "ui/layout.h"

namespace tessary::widgetkit {

struct PlaceholderReason {
  ui::Rect panel;                  // points; empty when nothing was drawn
  std::vector<std::string> lines;  // the visible lines, before a cut line's ellipsis
  bool isTruncated = false;        // the reason did not fit and its last line was cut
  ui::Rgba text;                   // the colours drawn, for the scheme
  ui::Rgba fill;
};

// Where a laid-out view shows something legible: the bounds of its texts and images that are
// not redacted; nothing when all of it is redacted (the redacted cards).
std::optional<ui::Rect> legibleBounds(const ui::LayoutNode& root);

// Draws the reason in the canvas above bottomReserve points: centred in the room under
// keepClear (or else over it) when it fits there, else centred in the whole room; nothing for
// an empty reason or a canvas too small to hold a line.
PlaceholderReason drawPlaceholderReason(cairo_t* cr, SizePoints canvas, const std::string& reason,
                                        ui::ColorScheme scheme, double bottomReserve,
                                        std::optional<ui::Rect> keepClear = std::nullopt);

}  // namespace tessary::widgetkit
