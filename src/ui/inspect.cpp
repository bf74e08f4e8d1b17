/*
 * Reads a view tree without drawing it: lists its texts with the environment in force, finds nodes
 * by kind, peels modifiers, flattens groups and writes an indented description. The recursive
 * helpers go depth first, children in order, so results come out in tree order. collect and
 * findAllInto descend through forEachInside, while describeInto and flattenInto handle the node
 * kinds themselves. The public functions at the end start these helpers with an empty result.
 */
#include "ui/inspect.h"

#include <sstream>

#include "ui/text_style.h"

namespace tessary::ui {
namespace {

using Views = std::vector<View>;

// Null means "not a container", which differs from a container with an empty list. Modifiers are
// not looked through, so a stack wrapped in padding answers null as well.
const Views* childrenOf(const View& view) {
  return visitNode(
      view, [](const GroupNode& n) -> const Views* { return &n.children; },
      [](const ForEachNode& n) -> const Views* { return &n.children; },
      [](const StackNode& n) -> const Views* { return &n.children; },
      [](const ZStackNode& n) -> const Views* { return &n.children; },
      [](const auto&) -> const Views* { return nullptr; });
}

// Calls `each` on every view directly inside: a container's children, a link's label, a
// modifier's content.
template <class F>
void forEachInside(const View& view, F&& each) {
  const auto all = [&](const Views& views) {
    for (const View& child : views)
      each(child);
  };
  visitNode(
      view, [&](const GroupNode& n) { all(n.children); },
      [&](const ForEachNode& n) { all(n.children); }, [&](const StackNode& n) { all(n.children); },
      [&](const ZStackNode& n) { all(n.children); },
      [&](const ModifiedNode& n) { each(n.content); }, [&](const LinkNode& n) { each(n.label); },
      [](const auto&) {});
}

void collect(const View& view, const TextEnvironment& environment, std::vector<TextInfo>& out) {
  visitNode(
      view,
      [&](const ModifiedNode& n) {
        // Only the content gets the changed environment; siblings still see the outer one. With
        // one font set around another, the outer is applied first and the inner then replaces it,
        // so the text reports the inner font.
        collect(n.content, environmentInside(environment, n.modifier), out);
      },
      [&](const TextNode& n) {
        // This is the address of a node inside the tree, so the tree must outlive whatever keeps
        // it.
        out.push_back({&n, n.shownText(), environment});
      },
      [&](const auto&) {
        // Other nodes pass the environment on unchanged; those with nothing inside, such as
        // spacers, add nothing.
        forEachInside(view, [&](const View& inside) { collect(inside, environment, out); });
      });
}

void findAllInto(const View& view, ViewKind kind, std::vector<View>& out) {
  // A match does not end the descent, so a link nested within a matching link is found too, after
  // the outer one.
  if (view.node().kind() == kind)
    out.push_back(view);
  forEachInside(view, [&](const View& inside) { findAllInto(inside, kind, out); });
}

// Default stream formatting keeps six significant digits and drops trailing zeros: 3.0 gives "3",
// 1.0 / 3 gives "0.333333" and 1234567 gives "1.23457e+06".
std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string_view nameOf(HorizontalAlignment a) {
  switch (a) {
    case HorizontalAlignment::leading:
      return "leading";
    case HorizontalAlignment::center:
      return "center";
    case HorizontalAlignment::trailing:
      return "trailing";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::string_view nameOf(VerticalAlignment a) {
  switch (a) {
    case VerticalAlignment::top:
      return "top";
    case VerticalAlignment::center:
      return "center";
    case VerticalAlignment::bottom:
      return "bottom";
  }
  return "";
}

std::string describeColor(const Color& color) {
  if (color.isNamed())
    return color.name();
  // The scheme has no effect here, since a fixed colour resolves to the same value in both.
  const Rgba value = color.resolve(ColorScheme::light);
  return "rgba(" + number(value.red) + ", " + number(value.green) + ", " + number(value.blue) +
         ", " + number(value.alpha) + ")";
}

std::string optionalNumber(const std::optional<double>& value) {
  return value ? number(*value) : "nil";
}

// std::visit needs one return type from all the lambdas, which is why the bare literals are
// wrapped in std::string. Padding prints its insets as top, leading, bottom, trailing.
std::string describeModifier(const Modifier& modifier) {
  return std::visit(
      Overloaded{
          [](const FontModifier& m) { return ".font(" + std::string(nameOf(m.font)) + ")"; },
          [](const BoldModifier&) { return std::string(".bold()"); },
          [](const LineLimitModifier& m) { return ".lineLimit(" + number(m.lines) + ")"; },
          [](const ForegroundColorModifier& m) {
            return ".foregroundColor(" + describeColor(m.color) + ")";
          },
          [](const RedactedModifier&) { return std::string(".redacted(placeholder)"); },
          [](const FrameModifier& m) {
            return ".frame(" + optionalNumber(m.width) + ", " + optionalNumber(m.height) + ")";
          },
          [](const PaddingModifier& m) {
            return ".padding(" + number(m.insets.top) + ", " + number(m.insets.leading) + ", " +
                   number(m.insets.bottom) + ", " + number(m.insets.trailing) + ")";
          },
          [](const ClipShapeModifier& m) {
            return ".clipShape(RoundedRectangle " + number(m.shape.cornerRadius) + ")";
          },
          [](const ShadowModifier& m) {
            return ".shadow(" + describeColor(m.color) + ", " + number(m.radius) + ", " +
                   number(m.x) + ", " + number(m.y) + ")";
          },
          [](const WidgetURLModifier& m) {
            return ".widgetURL(" + (m.url ? *m.url : std::string("nil")) + ")";
          },
      },
      modifier);
}

void describeInto(const View& view, int depth, std::string& out) {
  // Two spaces per level, and a modifier takes a level of its own: a bold text at the root prints
  // ".bold()" first and its "Text(" line below, indented by two.
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  auto children = [&](const std::vector<View>& views) {
    for (const View& child : views)
      describeInto(child, depth + 1, out);
  };
  std::visit(Overloaded{
                 [&](const EmptyNode&) { out += indent + "EmptyView\n"; },
                 [&](const GroupNode& n) {
                   out += indent + "Group\n";
                   children(n.children);
                 },
                 [&](const ForEachNode& n) {
                   out += indent + "ForEach\n";
                   children(n.children);
                 },
                 [&](const StackNode& n) {
                   // An unset spacing prints as "default", which keeps it distinct from an
                   // explicit 0.
                   const std::string spacing = n.spacing ? number(*n.spacing) : "default";
                   // Only the alignment across the stack's axis is printed: the horizontal one for
                   // a VStack, the vertical one for an HStack.
                   const std::string alignment = n.axis == Axis::vertical
                                                     ? std::string(nameOf(n.horizontalAlignment))
                                                     : std::string(nameOf(n.verticalAlignment));
                   out += indent + (n.axis == Axis::vertical ? "VStack(" : "HStack(") + alignment +
                          ", spacing " + spacing + ")\n";
                   children(n.children);
                 },
                 [&](const ZStackNode& n) {
                   out += indent + "ZStack(" + std::string(nameOf(n.alignment.horizontal)) + " " +
                          std::string(nameOf(n.alignment.vertical)) + ")\n";
                   children(n.children);
                 },
                 [&](const SpacerNode& n) {
                   out += indent + "Spacer(minLength " +
                          (n.minLength ? number(*n.minLength) : std::string("default")) + ")\n";
                 },
                 [&](const TextNode& n) {
                   out += indent + "Text(" + (n.isVerbatim ? "verbatim" : "key") + " \"" +
                          n.shownText() + "\")\n";
                 },
                 [&](const ImageNode& n) {
                   // The picture is dereferenced whenever there is no asset name, so an image node
                   // must carry one or the other.
                   const std::string what = n.assetName()
                                                ? "\"" + *n.assetName() + "\""
                                                : "picture " + number(n.picture()->width()) + "x" +
                                                      number(n.picture()->height());
                   out += indent + "Image(" + what + (n.isResizable ? ", resizable" : "") + ")\n";
                 },
                 [&](const RoundedRectangleNode& n) {
                   out += indent + "RoundedRectangle(" + number(n.cornerRadius) +
                          (n.style == RoundedCornerStyle::continuous ? ", continuous" : "") + ")\n";
                 },
                 [&](const LinkNode& n) {
                   out += indent + "Link(" + n.destination + ")\n";
                   describeInto(n.label, depth + 1, out);
                 },
                 [&](const ModifiedNode& n) {
                   out += indent + describeModifier(n.modifier) + "\n";
                   describeInto(n.content, depth + 1, out);
                 },
             },
             view.node().value);
}

// Groups and ForEach dissolve at any depth and empty views vanish: Group(A, ForEach(B, EmptyView),
// C) adds A, B, C. Everything else stays whole, including a nested stack or a group wrapped in a
// modifier, which counts as one item.
void flattenInto(const View& view, std::vector<View>& out) {
  const auto flattenEach = [&](const Views& children) {
    for (const View& child : children)
      flattenInto(child, out);
  };
  visitNode(
      view, [](const EmptyNode&) {}, [&](const GroupNode& n) { flattenEach(n.children); },
      [&](const ForEachNode& n) { flattenEach(n.children); },
      [&](const auto&) { out.push_back(view); });
}

}  // namespace

std::vector<TextInfo> collectTexts(const View& view) {
  std::vector<TextInfo> out;
  collect(view, TextEnvironment{}, out);
  return out;
}

std::vector<std::string> shownTexts(const View& view) {
  std::vector<std::string> out;
  for (TextInfo& info : collectTexts(view))
    out.push_back(std::move(info.shown));
  return out;
}

std::vector<View> findAll(const View& view, ViewKind kind) {
  std::vector<View> out;
  findAllInto(view, kind, out);
  return out;
}

std::vector<Modifier> modifiersOf(const View& view) {
  std::vector<Modifier> outsideIn;
  View current = view;
  while (const auto* modified = current.as<ModifiedNode>()) {
    outsideIn.push_back(modified->modifier);
    current = modified->content;
  }
  // The walk meets the outermost modifier first, so the reversed list starts with the innermost.
  // For a text made bold and then padded, the walk collects padding, bold and the result is bold,
  // padding.
  return {outsideIn.rbegin(), outsideIn.rend()};
}

// Stops at the first node that is not a modifier; modifiers deeper in the tree stay in place.
View unwrapped(const View& view) {
  View current = view;
  while (const auto* modified = current.as<ModifiedNode>())
    current = modified->content;
  return current;
}

std::vector<View> layoutChildren(const View& stackOrGroup) {
  std::vector<View> out;
  // The argument must be the bare container: a modified stack has no children here and gives an
  // empty list, so peel it with unwrapped() first. The container itself is always opened, even a
  // stack, whereas stacks among its children are kept as single items.
  if (const auto* children = childrenOf(stackOrGroup)) {
    for (const View& child : *children)
      flattenInto(child, out);
  }
  return out;
}

std::optional<std::string> widgetURLOf(const View& view) {
  for (const View& found : findAll(view, ViewKind::modified)) {
    // findAll returned only modified nodes, so as<ModifiedNode>() cannot be null here.
    if (const auto* url = std::get_if<WidgetURLModifier>(&found.as<ModifiedNode>()->modifier)) {
      // The first address in tree order wins, so an outer one beats any inside it. One set to nil
      // also ends the search, and the caller cannot tell that from finding none.
      return url->url;
    }
  }
  return std::nullopt;
}

std::vector<std::string> linkDestinations(const View& view) {
  std::vector<std::string> out;
  // Destinations keep tree order, and repeated ones are listed each time they occur.
  for (const View& link : findAll(view, ViewKind::link)) {
    out.push_back(link.as<LinkNode>()->destination);
  }
  return out;
}

std::string describe(const View& view) {
  std::string out;
  describeInto(view, 0, out);
  return out;
}

}  // namespace tessary::ui
