// The stale mark: a small amber disc with a dark ring and an exclamation mark, the one
// drawing both the X11 windows (in the mark's own widget) and the Wayland layer surfaces
// (into the picture they send) show when the entry is not up to date.
//
//   drawStaleMark(cr, size.width - kStaleMarkCentre, kStaleMarkCentre);
//
// Draws in points on the given context (its scale is the caller's); any thread with its own
// context may call it.
#pragma once

#include <cairo.h>

namespace tessary::widgetkit::desktop {

inline constexpr double kStaleMarkRadius = 7;   // points: the amber disc
inline constexpr double kStaleMarkCentre = 18;  // points from the top and the right edge

// The mark centred at (x, y), in points.
void drawStaleMark(cairo_t* cr, double x, double y);

}  // namespace tessary::widgetkit::desktop
