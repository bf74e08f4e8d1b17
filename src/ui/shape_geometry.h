// The outline of a rounded rectangle as a Cairo path: circular corners, or the continuous
// ("squircle") corners the widget's own background and its cells use.
//
//   roundedRectanglePath(cr, node.frame, 12, RoundedCornerStyle::continuous); cairo_fill(cr);
//
// Only builds a path in the given context, in its current user space; the thread that owns the
// context calls it.
#pragma once

#include <cairo.h>

#include "ui/layout.h"
#include "ui/view.h"

namespace tessary::ui {

// Replaces the context's path with the outline; an empty rectangle leaves no path, a radius of
// zero a plain rectangle, and the radius shrinks to what the shorter side allows.
void roundedRectanglePath(cairo_t* cr, const Rect& rect, double radius, RoundedCornerStyle style);

}  // namespace tessary::ui
