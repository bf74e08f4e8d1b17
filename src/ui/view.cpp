/*
 * Builds the view tree: builders create the leaves and containers, and modifiers wrap an existing
 * view in one more node. No call changes a node that already exists; the result holds the old view
 * by shared pointer, so one subtree can stand in several trees. Call order becomes nesting:
 * text.bold().padding() is a padding node around a bold node around the text. The shorter stack
 * overloads pass their defaults on to the fullest one.
 */
#include "ui/view.h"

namespace tessary::ui {
namespace {

// The type of the value selects the variant alternative, and through its index the ViewKind, so
// the order of the alternatives must match that enum.
template <class T>
View make(T value) {
  return View(std::make_shared<const Node>(Node{std::move(value)}));
}

}  // namespace

// Holds a real node instead of a null pointer, because node() and as() dereference it without a
// check.
View::View() : node_(std::make_shared<const Node>(Node{EmptyNode{}})) {}

View View::font(Font font) const {
  return make(ModifiedNode{*this, FontModifier{font}});
}
View View::bold() const {
  return make(ModifiedNode{*this, BoldModifier{}});
}
View View::lineLimit(int lines) const {
  return make(ModifiedNode{*this, LineLimitModifier{lines}});
}
View View::foregroundColor(Color color) const {
  return make(ModifiedNode{*this, ForegroundColorModifier{std::move(color)}});
}
View View::redacted(RedactionReason reason) const {
  return make(ModifiedNode{*this, RedactedModifier{reason}});
}

// Unlike the other modifiers this adds no wrapper: it copies the image node with the flag set and
// rebuilds the modifiers around it. For image.padding().resizable() the recursion passes the
// padding node, changes the image and puts the same padding back.
View View::resizable() const {
  if (const auto* image = as<ImageNode>()) {
    ImageNode copy = *image;
    copy.isResizable = true;
    return make(std::move(copy));
  }
  if (const auto* modified = as<ModifiedNode>()) {
    return make(ModifiedNode{modified->content.resizable(), modified->modifier});
  }
  // Any other kind comes back as it was; the search does not enter stacks, groups or links.
  return *this;
}

View View::frame(std::optional<double> width, std::optional<double> height,
                 Alignment alignment) const {
  return make(ModifiedNode{*this, FrameModifier{width, height, alignment}});
}

View View::padding(Edge edges, std::optional<double> length) const {
  // With no length given, Edge::horizontal (2 | 8 = 10) yields leading 16 and trailing 16, while
  // top and bottom stay 0.
  const double value = length.value_or(kDefaultPadding);
  EdgeInsets insets{
      .top = hasEdge(edges, Edge::top) ? value : 0,
      .leading = hasEdge(edges, Edge::leading) ? value : 0,
      .bottom = hasEdge(edges, Edge::bottom) ? value : 0,
      .trailing = hasEdge(edges, Edge::trailing) ? value : 0,
  };
  return make(ModifiedNode{*this, PaddingModifier{insets}});
}

View View::clipShape(const View& shape) const {
  // Only the outermost node is looked at, so a rounded rectangle wrapped in a modifier does not
  // count as a shape here.
  if (const auto* rectangle = shape.as<RoundedRectangleNode>()) {
    return make(ModifiedNode{*this, ClipShapeModifier{*rectangle}});
  }
  return *this;
}

View View::shadow(Color color, double radius, double x, double y) const {
  return make(ModifiedNode{*this, ShadowModifier{std::move(color), radius, x, y}});
}

View View::widgetURL(std::optional<std::string> url) const {
  return make(ModifiedNode{*this, WidgetURLModifier{std::move(url)}});
}

View EmptyView() {
  return View();
}
View Group(std::vector<View> children) {
  return make(GroupNode{std::move(children)});
}

View VStack(std::vector<View> children) {
  return VStack(HorizontalAlignment::center, std::nullopt, std::move(children));
}
View VStack(HorizontalAlignment alignment, std::vector<View> children) {
  return VStack(alignment, std::nullopt, std::move(children));
}
View VStack(HorizontalAlignment alignment, std::optional<double> spacing,
            std::vector<View> children) {
  // Only the horizontal alignment is set; the vertical one keeps its default, as a vertical stack
  // does not use it.
  return make(StackNode{.axis = Axis::vertical,
                        .horizontalAlignment = alignment,
                        .spacing = spacing,
                        .children = std::move(children)});
}

View HStack(std::vector<View> children) {
  return HStack(VerticalAlignment::center, std::nullopt, std::move(children));
}
View HStack(VerticalAlignment alignment, std::vector<View> children) {
  return HStack(alignment, std::nullopt, std::move(children));
}
View HStack(VerticalAlignment alignment, std::optional<double> spacing,
            std::vector<View> children) {
  return make(StackNode{.axis = Axis::horizontal,
                        .verticalAlignment = alignment,
                        .spacing = spacing,
                        .children = std::move(children)});
}

View ZStack(std::vector<View> children) {
  return ZStack(Alignment{}, std::move(children));
}
View ZStack(Alignment alignment, std::vector<View> children) {
  return make(ZStackNode{alignment, std::move(children)});
}

View Spacer(std::optional<double> minLength) {
  return make(SpacerNode{minLength});
}

View Text::verbatim(std::string string) {
  return make(TextNode{.string = std::move(string), .isVerbatim = true, .arguments = {}});
}
View Text::localized(std::string key, std::vector<std::string> arguments) {
  return make(
      TextNode{.string = std::move(key), .isVerbatim = false, .arguments = std::move(arguments)});
}

View Image::asset(std::string name) {
  return make(ImageNode{std::move(name), false});
}
View Image::decoded(tessary::Image picture) {
  return make(ImageNode{std::move(picture), false});
}

View RoundedRectangle(double cornerRadius, RoundedCornerStyle style) {
  return make(RoundedRectangleNode{cornerRadius, style});
}

View Link(std::string destination, View label) {
  return make(LinkNode{std::move(destination), std::move(label)});
}

View makeForEach(std::vector<std::string> ids, std::vector<View> children) {
  // Both vectors must have the same length and order, since ids[i] identifies children[i].
  return make(ForEachNode{std::move(ids), std::move(children)});
}

}  // namespace tessary::ui
