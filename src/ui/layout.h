// The layout pass: gives every node of a view tree its frame in points inside a canvas, with
// the usual stack rules (children offered space, least flexible first; spacers take what is
// left along their stack's axis; frames fix sizes; padding insets; default spacing 8).
//
//   LayoutNode root = layoutView(view, {338, 158});
//   const LayoutNode* name = findText(root, "Jack");  // name->frame
//
// Pure apart from text shaping, which uses the calling thread's Pango context; the result is
// drawn on the thread that made it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/size_points.h"
#include "ui/environment.h"
#include "ui/inspect.h"
#include "ui/view.h"

namespace tessary::ui {

class ShapedText;

using tessary::SizePoints;

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct LayoutNode {
  View view;   // the node laid out, modifier wrappers included
  Rect frame;  // in points, canvas coordinates
  // What applies at this node from the modifiers around it (texts and shapes use it).
  TextEnvironment environment;
  std::vector<LayoutNode> children;
  // Texts only: the shaped lines that were measured, drawn as they are.
  std::shared_ptr<const ShapedText> text;

  // Texts only: the widths of the visible lines, in points.
  std::vector<double> lineWidths() const;
  // Texts only: the last visible line ends in an ellipsis.
  bool isTruncated() const;
};

// Lays the view out in a canvas of the given size; the root is offered the whole canvas and
// centred in it.
LayoutNode layoutView(const View& view, SizePoints canvas);

// The first text whose shown string equals `shown`, depth first.
const LayoutNode* findText(const LayoutNode& root, std::string_view shown);
// Every laid-out node of the kind, depth first.
std::vector<const LayoutNode*> findAll(const LayoutNode& root, ViewKind kind);

struct TapTarget {
  std::string url;
  Rect rect;  // in points
  friend bool operator==(const TapTarget&, const TapTarget&) = default;
};

// The outermost widgetURL of the tree (covering the whole canvas), or none.
std::optional<std::string> widgetURLOf(const LayoutNode& root);
// Every link with its frame, in drawing order.
std::vector<TapTarget> linkTargets(const LayoutNode& root);

}  // namespace tessary::ui
