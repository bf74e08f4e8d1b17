// Views as values: a tree of stacks, texts, images, shapes and links, wrapped by modifiers,
// built by plain functions and never drawn while it is built (layout.h lays it out,
// renderer.h draws it).
//
//   View row = HStack({Text::verbatim(name).font(Font::body).bold().lineLimit(1), Spacer()});
//
// A View is an immutable value sharing its nodes; copies are cheap and any thread may read it.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/image.h"
#include "ui/color.h"

namespace tessary::ui {

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;
  friend bool operator==(const Alignment&, const Alignment&) = default;
};

// The platform's text styles; point sizes and weights live in text_style.h.
enum class Font { title3, body, headline, subheadline };

enum class RoundedCornerStyle { circular, continuous };
enum class RedactionReason { placeholder };

// Edges of a padding, combinable with |.
enum class Edge : unsigned {
  top = 1,
  leading = 2,
  bottom = 4,
  trailing = 8,
  vertical = top | bottom,
  horizontal = leading | trailing,
  all = top | leading | bottom | trailing,
};
constexpr Edge operator|(Edge a, Edge b) {
  return static_cast<Edge>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasEdge(Edge set, Edge edge) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(edge)) == static_cast<unsigned>(edge);
}

struct EdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// The platform's default lengths, in points.
inline constexpr double kDefaultSpacing = 8;
inline constexpr double kDefaultPadding = 16;

struct Node;

class View {
 public:
  // An empty view: takes no space and is skipped by stacks.
  View();
  explicit View(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  const Node& node() const { return *node_; }
  // The node as the given kind (TextNode, StackNode, ...), or null.
  template <class T>
  const T* as() const;

  // Environment modifiers: they apply to every text (and, for the colour, shape) inside,
  // the innermost setting winning.
  View font(Font font) const;
  View bold() const;
  View lineLimit(int lines) const;
  View foregroundColor(Color color) const;
  View redacted(RedactionReason reason) const;

  // Layout and drawing modifiers, applied in call order from the inside out.
  // Images only: stretch to the offered size instead of keeping their own.
  View resizable() const;
  View frame(std::optional<double> width, std::optional<double> height,
             Alignment alignment = {}) const;
  View padding() const { return padding(Edge::all, kDefaultPadding); }
  View padding(double length) const { return padding(Edge::all, length); }
  View padding(Edge edges, std::optional<double> length = std::nullopt) const;
  // The shape must be a RoundedRectangle view; anything else leaves the view unclipped.
  View clipShape(const View& shape) const;
  View shadow(Color color, double radius, double x, double y) const;
  // The address the host opens when the widget is tapped outside any link; nothing sets none.
  View widgetURL(std::optional<std::string> url) const;

 private:
  std::shared_ptr<const Node> node_;
};

// ---- Nodes -------------------------------------------------------------------------------

struct EmptyNode {};

// A group's children stand in for it inside a stack (as do a ForEach's).
struct GroupNode {
  std::vector<View> children;
};

struct ForEachNode {
  std::vector<std::string> ids;  // parallel to children
  std::vector<View> children;
};

enum class Axis { horizontal, vertical };

struct StackNode {
  Axis axis = Axis::vertical;
  // VStacks align their children horizontally, HStacks vertically.
  HorizontalAlignment horizontalAlignment = HorizontalAlignment::center;
  VerticalAlignment verticalAlignment = VerticalAlignment::center;
  std::optional<double> spacing;  // none: the default spacing
  std::vector<View> children;
};

struct ZStackNode {
  Alignment alignment;
  std::vector<View> children;
};

// A stack puts no spacing next to a spacer; the spacer's own minimum length (the default
// spacing unless given) keeps its neighbours apart instead.
struct SpacerNode {
  std::optional<double> minLength;  // none: the default spacing

  double effectiveMinLength() const { return minLength.value_or(kDefaultSpacing); }
};

struct TextNode {
  // The verbatim string, or the localizable key.
  std::string string;
  bool isVerbatim = true;
  // Substituted for the key's "%@" (or "%1$@", "%2$@", ...) placeholders in order.
  std::vector<std::string> arguments;

  // What is shown: the verbatim string, or the key's translation in the "tessary" text domain
  // (the key itself when there is none) with the arguments substituted.
  std::string shownText() const;
};

struct ImageNode {
  // An asset catalogue name, or a decoded picture.
  std::variant<std::string, tessary::Image> source;
  bool isResizable = false;

  const std::string* assetName() const { return std::get_if<std::string>(&source); }
  const tessary::Image* picture() const { return std::get_if<tessary::Image>(&source); }
};

struct RoundedRectangleNode {
  double cornerRadius = 0;
  RoundedCornerStyle style = RoundedCornerStyle::continuous;
  friend bool operator==(const RoundedRectangleNode&, const RoundedRectangleNode&) = default;
};

struct LinkNode {
  std::string destination;
  View label;
};

// ---- Modifiers ---------------------------------------------------------------------------

struct FontModifier {
  Font font;
};
struct BoldModifier {};
struct LineLimitModifier {
  int lines;
};
struct ForegroundColorModifier {
  Color color;
};
struct RedactedModifier {
  RedactionReason reason;
};
struct FrameModifier {
  std::optional<double> width;
  std::optional<double> height;
  Alignment alignment;
};
struct PaddingModifier {
  EdgeInsets insets;
};
struct ClipShapeModifier {
  RoundedRectangleNode shape;
};
struct ShadowModifier {
  Color color;
  double radius;
  double x;
  double y;
};
struct WidgetURLModifier {
  std::optional<std::string> url;
};

using Modifier =
    std::variant<FontModifier, BoldModifier, LineLimitModifier, ForegroundColorModifier,
                 RedactedModifier, FrameModifier, PaddingModifier, ClipShapeModifier,
                 ShadowModifier, WidgetURLModifier>;

struct ModifiedNode {
  View content;
  Modifier modifier;
};

enum class ViewKind {
  empty,
  group,
  forEach,
  stack,
  zStack,
  spacer,
  text,
  image,
  roundedRectangle,
  link,
  modified,
};

struct Node {
  std::variant<EmptyNode, GroupNode, ForEachNode, StackNode, ZStackNode, SpacerNode, TextNode,
               ImageNode, RoundedRectangleNode, LinkNode, ModifiedNode>
      value;

  ViewKind kind() const { return static_cast<ViewKind>(value.index()); }
};

template <class T>
const T* View::as() const {
  return std::get_if<T>(&node_->value);
}

// ---- Dispatch ----------------------------------------------------------------------------

// Lambdas joined into one visitor for std::visit over a node or a modifier.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// C++20 deduces this for aggregates by itself; clang before 17 needs the guide spelled out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Calls the case that takes the view's node, e.g.
//   visitNode(view, [](const TextNode& text) { ... }, [](const auto&) { ... });
// A kind without a case of its own is a compile error unless a generic case takes it.
template <class... F>
decltype(auto) visitNode(const View& view, F&&... cases) {
  return std::visit(Overloaded{std::forward<F>(cases)...}, view.node().value);
}

// ---- Builders ----------------------------------------------------------------------------

View EmptyView();
View Group(std::vector<View> children);

View VStack(std::vector<View> children);
View VStack(HorizontalAlignment alignment, std::vector<View> children);
View VStack(HorizontalAlignment alignment, std::optional<double> spacing,
            std::vector<View> children);
View HStack(std::vector<View> children);
View HStack(VerticalAlignment alignment, std::vector<View> children);
View HStack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<View> children);
View ZStack(std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);

View Spacer(std::optional<double> minLength = std::nullopt);

struct Text {
  static View verbatim(std::string string);
  // A localizable key, e.g. localized("@%@", {username}).
  static View localized(std::string key, std::vector<std::string> arguments = {});
};

struct Image {
  // An image of the asset catalogue (assets/<name>.png).
  static View asset(std::string name);
  // A decoded picture; an empty picture draws nothing.
  static View decoded(tessary::Image picture);
};

View RoundedRectangle(double cornerRadius,
                      RoundedCornerStyle style = RoundedCornerStyle::continuous);

View Link(std::string destination, View label);

View makeForEach(std::vector<std::string> ids, std::vector<View> children);

// One child per item, in order, each identified by id(item) (a string).
template <class Range, class IdOf, class ContentOf>
View ForEach(const Range& items, IdOf id, ContentOf content) {
  std::vector<std::string> ids;
  std::vector<View> children;
  for (const auto& item : items) {
    ids.push_back(std::string(id(item)));
    children.push_back(content(item));
  }
  return makeForEach(std::move(ids), std::move(children));
}

}  // namespace tessary::ui
