// The metrics of the platform's text styles: point size, weight and a fixed line height, so
// that lines keep their height whatever fallback font a script needs.
//
//   TextStyleMetrics m = metricsOf(Font::headline);  // 17 pt, semibold, 22 pt lines
//
// Constant data; any thread.
#pragma once

#include <string_view>

#include "ui/view.h"

namespace tessary::ui {

struct TextStyleMetrics {
  double pointSize;
  int weight;  // CSS weight: 400 regular, 600 semibold, 700 bold
  double lineHeight;
};

TextStyleMetrics metricsOf(Font font);
std::string_view nameOf(Font font);

// The weight of a bold() text, whatever its style's own weight.
inline constexpr int kBoldWeight = 700;

}  // namespace tessary::ui
