// One text shaped by Pango for a width: its visible lines (at most the line limit, the last
// one ellipsized when text was cut), their widths, and the drawing of those lines. Lines have
// the fixed height of the text style, so layout does not depend on fallback fonts.
//
//   auto shaped = ShapedText::shape("Hello", {Font::body, false, 2}, 200);
//   shaped->draw(cr, x, y);  // in the cairo context's current source colour
//
// Shaping uses the calling thread's Pango context; a ShapedText is drawn on the thread that
// shaped it. Each thread keeps its recent shapings: the same texts recur in every render of a
// timeline (the feed's tweets, the names), and shaping is the largest part of laying one out.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/view.h"

namespace tessary::ui {

struct TextAttributes {
  Font font = Font::body;
  bool isBold = false;
  std::optional<int> lineLimit;
  friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

class ShapedText {
 public:
  // width: the width offered in points, or infinity for no wrapping.
  static std::shared_ptr<const ShapedText> shape(const std::string& text,
                                                 const TextAttributes& attributes, double width);

  double width() const { return width_; }
  double height() const { return static_cast<double>(lines_.size()) * lineHeight_; }
  double lineHeight() const { return lineHeight_; }
  std::vector<double> lineWidths() const;
  // Each visible line's text, before Pango shortens an ellipsized line to its width.
  std::vector<std::string> lineTexts() const;
  // Text was cut at the line limit: the visible lines stand as they broke, and the last one
  // ends in an ellipsis (nothing of a later line moves up into it).
  bool isTruncated() const { return isTruncated_; }

  // Draws the lines with their top-left corner at (x, y) in the current source.
  void draw(cairo_t* cr, double x, double y) const;

 private:
  static std::shared_ptr<const ShapedText> shapeAnew(const std::string& text,
                                                     const TextAttributes& attributes,
                                                     double width);

  struct Line {
    std::shared_ptr<PangoLayout> layout;
    int index = 0;
    double x = 0;  // from the text's left edge
    double width = 0;
  };
  std::vector<Line> lines_;
  double width_ = 0;
  double lineHeight_ = 0;
  double ascent_ = 0;
  double descent_ = 0;
  bool isTruncated_ = false;
};

}  // namespace tessary::ui
