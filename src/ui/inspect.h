// Reading a view tree back, for tests and debugging: the texts with the font, colour, line
// limit and redaction that apply to them, nodes of a kind, tap addresses, and a printable
// outline of the whole tree.
//
//   for (const TextInfo& text : collectTexts(view)) EXPECT_TRUE(text.isRedacted);
//
// Pure functions of the tree; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/environment.h"
#include "ui/view.h"

namespace tessary::ui {

struct TextInfo {
  const TextNode* node = nullptr;
  std::string shown;            // TextNode::shownText()
  TextEnvironment environment;  // what applies from the modifiers around it
};

// Every text in drawing order (depth first, children in order).
std::vector<TextInfo> collectTexts(const View& view);
// The shown strings of collectTexts, for compact expectations.
std::vector<std::string> shownTexts(const View& view);

// Every view of the kind, depth first (modifier wrappers are of kind `modified`).
std::vector<View> findAll(const View& view, ViewKind kind);
// The modifiers wrapped directly around the view's core node, innermost first.
std::vector<Modifier> modifiersOf(const View& view);
// The view with its modifier wrappers taken off.
View unwrapped(const View& view);
// The children a stack lays out: groups and ForEach flattened, empty views dropped.
std::vector<View> layoutChildren(const View& stackOrGroup);

// The outermost widgetURL modifier's address (nothing when none, or when it sets none).
std::optional<std::string> widgetURLOf(const View& view);
// Every link's destination, in order.
std::vector<std::string> linkDestinations(const View& view);

// An indented outline, one node per line, e.g.
//   VStack(leading, spacing 8)
//     .padding(16, 16, 16, 16)
//       Text "Hi" [body bold lines 1 label]
std::string describe(const View& view);

}  // namespace tessary::ui
