/*
 * Checks the view tree as data, without drawing it: views are built with ordinary calls and read
 * back through their node types and the inspection helpers. Modifiers such as font, frame and
 * padding wrap the view they are called on, so the nesting decides which setting applies to a
 * text, which address belongs to the widget and how the outline is indented. The filling of
 * placeholders in text keys is checked on its own as well as through the texts that use it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/inspect.h"
#include "ui/localization.h"
#include "ui/view.h"

namespace tessary::ui {
namespace {

TEST(ViewTree, InterpolatesArgumentsIntoKeys) {
  struct Case {
    const char* label;
    const char* format;
    std::vector<std::string> arguments;
    const char* expected;
  };
  // Positions count from one, so %1$@ is the first argument. A placeholder that has no argument
  // stays as written, and inserted text is not scanned again: "%@" and "b" put into "%@ %@" give
  // "%@ b".
  const Case cases[] = {
      {"one argument", "@%@", {"jack"}, "@jack"},
      {"two in order", "%@ and %@", {"a", "b"}, "a and b"},
      {"positional", "%2$@ before %1$@", {"a", "b"}, "b before a"},
      {"percent sign", "100%% %@", {"x"}, "100% x"},
      {"missing argument stays", "@%@", {}, "@%@"},
      {"position out of range stays", "%3$@", {"a"}, "%3$@"},
      {"trailing percent", "50%", {}, "50%"},
      {"argument holding a placeholder is not expanded", "%@ %@", {"%@", "b"}, "%@ b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(interpolate(c.format, c.arguments), c.expected);
  }
}

TEST(ViewTree, KeysWithoutTranslationShowThemselvesAndVerbatimIsNeverLookedUp) {
  EXPECT_EQ(Text::localized("This is a name").as<TextNode>()->shownText(), "This is a name");
  // The same characters go through both makers: the localized text fills the placeholder, the
  // verbatim one on the next line keeps it as plain text.
  EXPECT_EQ(Text::localized("@%@", {"jack"}).as<TextNode>()->shownText(), "@jack");
  EXPECT_EQ(Text::verbatim("@%@").as<TextNode>()->shownText(), "@%@");
  EXPECT_EQ(Text::localized("").as<TextNode>()->shownText(), "");
}

TEST(ViewTree, InnermostEnvironmentModifierWinsForEachText) {
  // Font and line limit are set both on the second text and on the stack around it; bold and
  // redaction are set on the stack only and have to reach all three texts.
  const View view = VStack({
                               Text::verbatim("plain"),
                               Text::verbatim("inner").font(Font::headline).lineLimit(1),
                               Text::verbatim("coloured").foregroundColor(Color::tertiaryLabel()),
                           })
                        .font(Font::subheadline)
                        .lineLimit(3)
                        .bold()
                        .redacted(RedactionReason::placeholder);
  const std::vector<TextInfo> texts = collectTexts(view);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].environment,
            (TextEnvironment{Font::subheadline, true, 3, Color::label(), true}));
  // The text's own headline font and limit of 1 win over the stack's subheadline and 3, while bold
  // and redaction still come from outside.
  EXPECT_EQ(texts[1].environment, (TextEnvironment{Font::headline, true, 1, Color::label(), true}));
  EXPECT_EQ(texts[2].environment.color, Color::tertiaryLabel());
  EXPECT_EQ(texts[2].environment.font, Font::subheadline);
}

TEST(ViewTree, StacksLayOutForEachAndGroupChildrenInPlaceAndSkipEmptyViews) {
  const std::vector<int> items{1, 2, 3};
  // The first function gives each item its id, the second its view.
  const View each = ForEach(
      items, [](int i) { return std::to_string(i); },
      [](int i) { return Text::verbatim("row " + std::to_string(i)); });
  ASSERT_NE(each.as<ForEachNode>(), nullptr);
  EXPECT_EQ(each.as<ForEachNode>()->ids, (std::vector<std::string>{"1", "2", "3"}));

  const View stack = VStack(
      {Text::verbatim("head"), EmptyView(), each, Group({Text::verbatim("tail"), EmptyView()})});
  std::vector<std::string> shown;
  // Four arguments become five children: the rows and the group's content take their container's
  // place, and both empty views vanish, the one inside the group included.
  for (const View& child : layoutChildren(stack)) {
    shown.push_back(child.as<TextNode>()->shownText());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"head", "row 1", "row 2", "row 3", "tail"}));
  // Texts collected from the whole tree must come in the same order as the children laid out.
  EXPECT_EQ(shownTexts(stack), shown);
}

TEST(ViewTree, ModifiersWrapInCallOrder) {
  const View picture = Image::decoded(tessary::Image(2, 2, std::vector<std::uint32_t>(4)))
                           .resizable()
                           .frame(60, 60)
                           .clipShape(RoundedRectangle(12))
                           .shadow(Color::named("ShadowColor"), 4, 0, 4);
  // The list runs from the innermost modifier outwards, so the frame, applied first, is at index
  // 0.
  const std::vector<Modifier> modifiers = modifiersOf(picture);
  ASSERT_EQ(modifiers.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<FrameModifier>(modifiers[0]));
  ASSERT_TRUE(std::holds_alternative<ClipShapeModifier>(modifiers[1]));
  // The clip shape was made without naming a corner style, so this also fixes continuous as the
  // default.
  EXPECT_EQ(std::get<ClipShapeModifier>(modifiers[1]).shape,
            (RoundedRectangleNode{12, RoundedCornerStyle::continuous}));
  EXPECT_TRUE(std::holds_alternative<ShadowModifier>(modifiers[2]));
  const View core = unwrapped(picture);
  ASSERT_NE(core.as<ImageNode>(), nullptr);
  EXPECT_TRUE(core.as<ImageNode>()->isResizable);
  EXPECT_NE(core.as<ImageNode>()->picture(), nullptr);

  // resizable() reaches an image through modifiers; clipping to a non-shape changes nothing.
  const View late = Image::asset("Icon").frame(33, 33).resizable();
  EXPECT_TRUE(unwrapped(late).as<ImageNode>()->isResizable);
  const View text = Text::verbatim("x");
  // Node addresses are compared: the call has to hand back the very same node, with no wrapper
  // around it.
  EXPECT_EQ(&text.clipShape(Text::verbatim("y")).node(), &text.node());
}

TEST(ViewTree, PaddingEdgesTakeTheDefaultOrTheGivenLength) {
  struct Case {
    const char* label;
    View view;
    EdgeInsets expected;
  };
  const View base = Text::verbatim("x");
  // Insets are listed top, leading, bottom, trailing, so top and trailing fill the first and last
  // places. Edges that are not named get 0, and leaving out the length means 16.
  const Case cases[] = {
      {"default", base.padding(), {16, 16, 16, 16}},
      {"all with length", base.padding(4), {4, 4, 4, 4}},
      {"horizontal", base.padding(Edge::horizontal, 10), {0, 10, 0, 10}},
      {"vertical default", base.padding(Edge::vertical), {16, 0, 16, 0}},
      {"top and trailing", base.padding(Edge::top | Edge::trailing, 3), {3, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto* modified = c.view.as<ModifiedNode>();
    ASSERT_NE(modified, nullptr);
    EXPECT_EQ(std::get<PaddingModifier>(modified->modifier).insets, c.expected);
  }
}

TEST(ViewTree, TapAddressesAreReadFromTheTree) {
  const View linked = VStack(
      {Link("https://a", Text::verbatim("a")), HStack({Link("https://b", Text::verbatim("b"))})});
  // Links are found at any depth and listed in tree order, here one directly in the stack and one
  // inside a nested row.
  EXPECT_EQ(linkDestinations(linked), (std::vector<std::string>{"https://a", "https://b"}));
  EXPECT_EQ(widgetURLOf(linked), std::nullopt);
  EXPECT_EQ(widgetURLOf(linked.widgetURL("https://w")), "https://w");
  // Passing no address has the same outcome as never setting one.
  EXPECT_EQ(widgetURLOf(linked.widgetURL(std::nullopt)), std::nullopt);
  // The outermost address is the widget's.
  EXPECT_EQ(widgetURLOf(linked.widgetURL("https://inner").padding().widgetURL("https://outer")),
            "https://outer");
}

TEST(ViewTree, DescribeOutlinesTheTree) {
  const View view = VStack(HorizontalAlignment::leading,
                           {HStack({Text::localized("@%@", {"jack"}).bold(), Spacer()}),
                            RoundedRectangle(12).foregroundColor(Color::named("CellColor"))})
                        .padding();
  // A modifier is printed as the parent of the view it wraps, and each level is indented by two
  // more spaces. The text shows its key with the argument already filled in.
  EXPECT_EQ(describe(view),
            ".padding(16, 16, 16, 16)\n"
            "  VStack(leading, spacing default)\n"
            "    HStack(center, spacing default)\n"
            "      .bold()\n"
            "        Text(key \"@jack\")\n"
            "      Spacer(minLength default)\n"
            "    .foregroundColor(CellColor)\n"
            "      RoundedRectangle(12, continuous)\n");
}

}  // namespace
}  // namespace tessary::ui
