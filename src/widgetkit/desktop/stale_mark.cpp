/*
 * Paints the mark from back to front, since each fill covers part of the one before.
 */
#include "widgetkit/desktop/stale_mark.h"

#include <cmath>

namespace tessary::widgetkit::desktop {

void drawStaleMark(cairo_t* cr, double x, double y) {
  // Radius 7 + 1.5 = 8.5, so 1.5 points of dark ring stay visible round the amber disc.
  cairo_arc(cr, x, y, kStaleMarkRadius + 1.5, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_fill(cr);
  cairo_arc(cr, x, y, kStaleMarkRadius, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 1.0, 0.72, 0.0);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_set_line_width(cr, 1.8);
  cairo_move_to(cr, x, y - 4);
  cairo_line_to(cr, x, y + 1);
  cairo_stroke(cr);
  cairo_arc(cr, x, y + 3.6, 1.1, 0, 2 * M_PI);
  cairo_fill(cr);
}

}  // namespace tessary::widgetkit::desktop
