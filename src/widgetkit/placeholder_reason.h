// The reason the widget shows no tweets, written on the placeholder itself: a rounded panel
// in the window's colour scheme over the redacted cards, so that a signed-out or refused
// widget says why without the pointer over it. The desktop windows draw it over the
// placeholder's picture; the space at the bottom is left to what stands there (the Sign in
// button).
//
//   const PlaceholderReason note = drawPlaceholderReason(cr, size, reason, scheme, 56);
//   // note.lines: the lines as drawn, note.panel: where, in points
//
// Draws in points on the given context (its scale is the caller's) and holds the text
// engine's lock while it shapes and draws; any thread with its own context may call it.
#pragma once

#include <cairo.h>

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

// Draws the reason centred in the canvas above bottomReserve points; nothing for an empty
// reason or a canvas too small to hold a line.
PlaceholderReason drawPlaceholderReason(cairo_t* cr, SizePoints canvas, const std::string& reason,
                                        ui::ColorScheme scheme, double bottomReserve);

}  // namespace tessary::widgetkit
