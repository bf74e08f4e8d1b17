#include "ui/shape_geometry.h"

#include <algorithm>
#include <cmath>

namespace tessary::ui {
namespace {

// The three-curves-per-corner outline of a continuous ("squircle") corner, for radius 1: each
// entry is a point as (distance back along the edge entering the corner, distance along the
// edge leaving it). Curves start 1.528 radii before the corner.
constexpr double kContinuousStart = 1.52866483;
constexpr double kContinuousCurves[3][3][2] = {
    {{1.08849299, 0}, {0.86840701, 0}, {0.63149399, 0.07491100}},
    {{0.37282401, 0.16905001}, {0.16905001, 0.37282401}, {0.07491100, 0.63149399}},
    {{0, 0.86840701}, {0, 1.08849299}, {0, kContinuousStart}},
};

struct Vector {
  double x;
  double y;
};

}  // namespace

void roundedRectanglePath(cairo_t* cr, const Rect& rect, double radius, RoundedCornerStyle style) {
  cairo_new_path(cr);
  if (rect.width <= 0 || rect.height <= 0)
    return;
  const double shortSide = std::min(rect.width, rect.height);
  if (radius <= 0) {
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    return;
  }
  const double left = rect.x;
  const double top = rect.y;
  const double right = rect.x + rect.width;
  const double bottom = rect.y + rect.height;
  if (style == RoundedCornerStyle::circular) {
    const double r = std::min(radius, shortSide / 2);
    cairo_arc(cr, right - r, top + r, r, -M_PI / 2, 0);
    cairo_arc(cr, right - r, bottom - r, r, 0, M_PI / 2);
    cairo_arc(cr, left + r, bottom - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, left + r, top + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    return;
  }
  const double r = std::min(radius, shortSide / 2 / kContinuousStart);
  struct Corner {
    Vector at;
    Vector in;   // direction of the edge arriving at the corner
    Vector out;  // direction of the edge leaving it
  };
  const Corner corners[4] = {
      {{right, top}, {1, 0}, {0, 1}},
      {{right, bottom}, {0, 1}, {-1, 0}},
      {{left, bottom}, {-1, 0}, {0, -1}},
      {{left, top}, {0, -1}, {1, 0}},
  };
  auto point = [&](const Corner& c, double back, double along) {
    return Vector{c.at.x - back * r * c.in.x + along * r * c.out.x,
                  c.at.y - back * r * c.in.y + along * r * c.out.y};
  };
  for (int i = 0; i < 4; ++i) {
    const Corner& corner = corners[i];
    const Vector start = point(corner, kContinuousStart, 0);
    if (i == 0) {
      cairo_move_to(cr, start.x, start.y);
    } else {
      cairo_line_to(cr, start.x, start.y);
    }
    for (const auto& curve : kContinuousCurves) {
      const Vector a = point(corner, curve[0][0], curve[0][1]);
      const Vector b = point(corner, curve[1][0], curve[1][1]);
      const Vector c = point(corner, curve[2][0], curve[2][1]);
      cairo_curve_to(cr, a.x, a.y, b.x, b.y, c.x, c.y);
    }
  }
  cairo_close_path(cr);
}

}  // namespace tessary::ui
