// What a view's modifiers hand down to the texts and shapes inside it: font, weight, line
// limit, colour and redaction. The one rule for it lives here, so layout (which stores it on
// every laid-out node for the painter) and the tree's inspection cannot disagree.
//
//   TextEnvironment inner = environmentInside(outer, modified.modifier);
//
// Plain values and a pure function; any thread.
#pragma once

#include <optional>

#include "ui/color.h"
#include "ui/view.h"

namespace tessary::ui {

struct TextEnvironment {
  Font font = Font::body;
  bool isBold = false;
  std::optional<int> lineLimit;
  Color color = Color::label();
  bool isRedacted = false;
  friend bool operator==(const TextEnvironment&, const TextEnvironment&) = default;
};

// The environment inside `modifier` when `outside` applies around it. Modifiers are met outside
// in, so each one overrides what an outer one set: the innermost setting wins. Layout and
// drawing modifiers (frame, padding, clip, shadow, address) leave it as it is.
TextEnvironment environmentInside(TextEnvironment outside, const Modifier& modifier);

}  // namespace tessary::ui
