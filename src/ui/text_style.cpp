/*
 * Looks up a text style's fixed metrics and its name in two parallel switches, so a new style
 * needs a case in both.
 */
#include "ui/text_style.h"

namespace tessary::ui {

TextStyleMetrics metricsOf(Font font) {
  switch (font) {
    case Font::title3:
      return {20, 400, 25};
    case Font::body:
      return {17, 400, 22};
    case Font::headline:
      return {17, 600, 22};
    case Font::subheadline:
      return {15, 400, 20};
  }
  // A value outside the enumerators gets body's metrics.
  return {17, 400, 22};
}

std::string_view nameOf(Font font) {
  switch (font) {
    case Font::title3:
      return "title3";
    case Font::body:
      return "body";
    case Font::headline:
      return "headline";
    case Font::subheadline:
      return "subheadline";
  }
  return "body";
}

}  // namespace tessary::ui
