/*
 * Checks view layout by building small view trees, running layoutView on them inside a fixed space
 * and comparing what the resulting nodes hold with hand-worked values. Frames are read through
 * boxFrames, which sees only rounded rectangles, while text nodes are looked up with findAll or
 * findText and asked for lines, widths, truncation and environment. The numbers are in points,
 * with x growing to the right and y downwards from the top left corner. The tests share no mutable
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ui/layout.h"
#include "ui/shaped_text.h"
#include "ui/view.h"

namespace tessary::ui {
namespace {

// Content smaller than this is centred in it, which is where most expected origins come from: a
// 100 by 20 box alone would sit at x (338 - 100) / 2 = 119 and y (158 - 20) / 2 = 69.
constexpr SizePoints kCanvas{338, 158};

}  // namespace

// Lets a failed comparison show a rectangle as numbers. GoogleTest finds it by argument-dependent
// lookup, which does not search unnamed namespaces, so it has to stand outside the ones around it.
void PrintTo(const Rect& rect, std::ostream* out) {
  *out << "{" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << "}";
}

namespace {

// A shape alone fills whatever it is offered; the frame pins it to one size, which makes it a
// rigid child with a node that boxFrames can find.
View box(double width, double height) {
  return RoundedRectangle(0).frame(width, height);
}

// Frames come in tree order, not in the order the stack sized its children. Stacks, spacers and
// frame wrappers leave no entry, so expected lists name the rectangles only.
std::vector<Rect> boxFrames(const LayoutNode& root) {
  std::vector<Rect> frames;
  for (const LayoutNode* node : findAll(root, ViewKind::roundedRectangle)) {
    frames.push_back(node->frame);
  }
  return frames;
}

TEST(Layout, PlacesFixedTreesByTheStackRules) {
  struct Case {
    const char* label;
    View view;
    std::vector<Rect> expected;
  };
  // In the first case the stack is 100 wide and 20 + 8 + 30 = 58 high, so it starts at (119, 50);
  // the second box starts at y 50 + 20 + 8 = 78 and x 119 + (100 - 50) / 2 = 144. In the two cases
  // with a spacer before a shape, the spacer's default minimum of 8 puts the shape at x 108 with
  // 230 left, while Spacer(0) puts it at 100 with 238.
  const Case cases[] = {
      {"vstack centres itself and its children, default spacing 8",
       VStack({box(100, 20), box(50, 30)}),
       {{119, 50, 100, 20}, {144, 78, 50, 30}}},
      {"vstack leading with explicit spacing",
       VStack(HorizontalAlignment::leading, 2, {box(100, 20), box(50, 30)}),
       {{119, 53, 100, 20}, {119, 75, 50, 30}}},
      {"vstack trailing",
       VStack(HorizontalAlignment::trailing, {box(100, 20), box(50, 30)}),
       {{119, 50, 100, 20}, {169, 78, 50, 30}}},
      {"spacer takes the height that is left",
       VStack({box(10, 20), Spacer(), box(10, 30)}),
       {{164, 0, 10, 20}, {164, 128, 10, 30}}},
      {"spacer in an hstack pushes to the edges",
       HStack(VerticalAlignment::top, {box(10, 20), Spacer(), box(10, 30)}),
       {{0, 64, 10, 20}, {328, 64, 10, 30}}},
      {"hstack bottom alignment",
       HStack(VerticalAlignment::bottom, {box(10, 20), box(10, 30)}),
       {{155, 74, 10, 20}, {173, 64, 10, 30}}},
      {"default padding insets the content",
       VStack({HStack({box(10, 10), Spacer()}), Spacer()}).padding(),
       {{16, 16, 10, 10}}},
      {"edge padding applies in call order",
       HStack({box(10, 10), Spacer()}).padding(Edge::horizontal, 10).padding(Edge::vertical, 5),
       {{10, 74, 10, 10}}},
      {"spacer does not grow across its stack's axis",
       VStack({HStack({Spacer()}), box(10, 10)}),
       {{164, 78, 10, 10}}},
      {"zstack aligns children inside the largest",
       ZStack(Alignment{HorizontalAlignment::leading, VerticalAlignment::bottom},
              {box(100, 50), box(20, 10)}),
       {{119, 54, 100, 50}, {119, 94, 20, 10}}},
      {"shapes fill the offered space",
       VStack({RoundedRectangle(4)}).padding(8),
       {{8, 8, 322, 142}}},
      {"frame centres a smaller child", box(10, 10).frame(40, 40), {{164, 74, 10, 10}}},
      {"a spacer keeps its default minimum length and no spacing beside it",
       HStack({box(100, 10), Spacer(), RoundedRectangle(1)}),
       {{0, 74, 100, 10}, {108, 0, 230, 158}}},
      {"a spacer of no minimum length lets its neighbours touch",
       HStack({box(100, 10), Spacer(0), RoundedRectangle(1)}),
       {{0, 74, 100, 10}, {100, 0, 238, 158}}},
      {"equally flexible children share the room",
       HStack(VerticalAlignment::center, 0, {RoundedRectangle(1), RoundedRectangle(1)}),
       {{0, 0, 169, 158}, {169, 0, 169, 158}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(boxFrames(layoutView(c.view, kCanvas)), c.expected);
  }
}

// Being sized last does not move a child: the shape is listed first, so it still lies at x 0, with
// the box after it at 338 - 100 = 238.
TEST(Layout, LeastFlexibleChildIsServedFirst) {
  // The fixed box gets its 100 points; the shape, offered what is left, takes all of it.
  const LayoutNode root = layoutView(
      HStack(VerticalAlignment::center, 0, {RoundedRectangle(1), box(100, 10)}), kCanvas);
  EXPECT_EQ(boxFrames(root), (std::vector<Rect>{{0, 0, 238, 158}, {238, 74, 100, 10}}));
}

TEST(Layout, TextHeightsFollowTheStyleLineHeightAndLineLimit) {
  const std::string longText =
      "A text long enough to need several lines at this width, with words that wrap nicely "
      "and then some more words so that a third and a fourth line are needed as well.";
  struct Case {
    const char* label;
    View text;
    double width;
    // Whole lines times the style's line height: body text is 22 a line, so a limit of two gives
    // 44 and five wrapped lines give 110. A carriage return with its line feed is one break, and
    // empty text counts no line at all.
    double height;
    bool truncated;
  };
  const Case cases[] = {
      {"body one line", Text::verbatim("Hi").font(Font::body), 300, 22, false},
      {"headline", Text::verbatim("Hi").font(Font::headline), 300, 22, false},
      {"subheadline", Text::verbatim("Hi").font(Font::subheadline), 300, 20, false},
      {"title3", Text::verbatim("Hi").font(Font::title3).bold(), 300, 25, false},
      {"limit two", Text::verbatim(longText).lineLimit(2), 300, 44, true},
      {"limit one", Text::verbatim(longText).lineLimit(1), 300, 22, true},
      {"no limit wraps on", Text::verbatim(longText), 300, 5 * 22, false},
      // Line feeds count against the limit like wrapped lines do; what follows the last
      // visible line is hidden behind an ellipsis.
      {"line feeds under a limit", Text::verbatim("one\ntwo\nthree\nfour").lineLimit(2), 300, 44,
       true},
      {"line feeds without a limit", Text::verbatim("one\r\ntwo\nthree"), 300, 66, false},
      {"unbreakable word wraps inside the width", Text::verbatim(std::string(80, 'w')).lineLimit(3),
       100, 66, true},
      {"empty text takes no room", Text::verbatim(""), 300, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The spacer takes the width the text leaves, and 400 points of height exceed what any case
    // needs, so only the line limit can cut the text.
    const LayoutNode root =
        layoutView(HStack({c.text, Spacer()}).frame(c.width, std::nullopt), {c.width, 400});
    const std::vector<const LayoutNode*> texts = findAll(root, ViewKind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_DOUBLE_EQ(texts[0]->frame.height, c.height);
    // The exact width depends on the shaped glyphs, so only the upper bound is checked.
    EXPECT_LE(texts[0]->frame.width, c.width);
    EXPECT_EQ(texts[0]->isTruncated(), c.truncated);
  }
}

// Regression: the last visible line ran the following lines into itself ("are still out
// there  Line one Line t…"), so text from later lines moved up.
TEST(Layout, ACutTextKeepsItsLinesAsTheyBrokeAndEndsInAnEllipsis) {
  struct Case {
    const char* label;
    std::string text;
    int limit;
    double width;
    // The exact lines expected, without line-end characters or the spaces before a cut: "one   "
    // followed by a hidden line becomes "one" and the ellipsis.
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"windows line endings",
       "Windows line endings\r\nare still out there\r\nLine one\r\nLine two",
       2,
       300,
       {"Windows line endings", "are still out there\u2026"}},
      {"unix line feeds", "one\ntwo\nthree", 2, 300, {"one", "two\u2026"}},
      {"a blank line after the limit", "one\n\nthree", 1, 300, {"one\u2026"}},
      {"trailing spaces before the cut", "one   \ntwo", 1, 300, {"one\u2026"}},
      {"fits exactly: no ellipsis", "one\ntwo", 2, 300, {"one", "two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const LayoutNode root = layoutView(
        HStack({Text::verbatim(c.text).lineLimit(c.limit), Spacer()}).frame(c.width, std::nullopt),
        {c.width, 400});
    const std::vector<const LayoutNode*> texts = findAll(root, ViewKind::text);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_NE(texts[0]->text, nullptr);
    EXPECT_EQ(texts[0]->text->lineTexts(), c.lines);
    // The flag is derived from the expected lines, so a case must list at least one line, and must
    // end in an ellipsis exactly when text is hidden.
    EXPECT_EQ(texts[0]->isTruncated(), c.lines.back().ends_with("\u2026"));
  }
}

TEST(Layout, AWrappedLineCutByTheLimitEndsInAnEllipsisWithinTheWidth) {
  const std::string text =
      "A text long enough to need several lines at this width, with words that wrap nicely";
  const LayoutNode root = layoutView(
      HStack({Text::verbatim(text).lineLimit(2), Spacer()}).frame(150, std::nullopt), {150, 400});
  // at() throws when there is no text node, which fails the test instead of reading past the end.
  const LayoutNode* node = findAll(root, ViewKind::text).at(0);
  const std::vector<std::string> lines = node->text->lineTexts();
  ASSERT_EQ(lines.size(), 2u);
  // The second line is the second line of the wrapped text, not the rest of the text.
  EXPECT_TRUE(lines[1].ends_with("\u2026")) << lines[1];
  // Sizes are bytes, and the ellipsis takes three in UTF-8. Had the second line kept all the
  // remaining text, the sum would lose about one space and gain three bytes, so a smaller sum
  // shows that words were really dropped.
  EXPECT_LT(lines[0].size() + lines[1].size(), text.size());
  for (double width : node->text->lineWidths())
    EXPECT_LE(width, 150);
}

TEST(Layout, TextBesideASpacerGetsTheWholeRowFirst) {
  // A name longer than half the row must not be cut at half the row.
  const std::string name = "A rather long display name here";
  const LayoutNode root =
      layoutView(HStack({Text::verbatim(name).lineLimit(1), Spacer()}), {338, 100});
  const LayoutNode* text = findText(root, name);
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->isTruncated());
  // 169 is half of 338. This also guards the test itself: a name that fitted in half the row would
  // prove nothing.
  EXPECT_GT(text->frame.width, 169);
  EXPECT_EQ(text->frame.x, 0);
}

// The painter draws with what layout stored on each node, and tests read the tree through
// collectTexts: both must see the same modifiers apply, through every kind of wrapper.
TEST(Layout, LaidOutNodesCarryTheEnvironmentTheTreeReports) {
  const View view =
      ZStack(
          {
              RoundedRectangle(4).foregroundColor(Color::named("CellColor")).padding(2),
              VStack(
                  {
                      Text::verbatim("outer"),
                      Link("https://l", Text::verbatim("linked").bold().frame(120, 20)),
                      HStack({Text::verbatim("inner").font(Font::headline).lineLimit(1), Spacer()})
                          .shadow(Color::named("ShadowColor"), 4, 0, 2)
                          .clipShape(RoundedRectangle(3)),
                      Group({Text::verbatim("grouped").redacted(RedactionReason::placeholder)}),
                  })
                  .foregroundColor(Color::secondaryLabel())
                  .padding(),
          })
          .font(Font::subheadline)
          .lineLimit(2)
          .widgetURL("https://w");
  const LayoutNode root = layoutView(view, kCanvas);

  // One list comes from the view tree and the other from the laid-out tree. They are compared by
  // index, so both walks must visit texts in the same order, and the sizes are asserted first to
  // keep the index in range.
  const std::vector<TextInfo> reported = collectTexts(view);
  const std::vector<const LayoutNode*> laidOut = findAll(root, ViewKind::text);
  ASSERT_EQ(laidOut.size(), reported.size());
  for (std::size_t i = 0; i < reported.size(); ++i) {
    SCOPED_TRACE(reported[i].shown);
    EXPECT_EQ(laidOut[i]->view.as<TextNode>()->shownText(), reported[i].shown);
    EXPECT_EQ(laidOut[i]->environment, reported[i].environment);
  }
  const LayoutNode* inner = findText(root, "inner");
  ASSERT_NE(inner, nullptr);
  // Fixed values catch a mistake that both walks share. The text's own headline font and limit of
  // 1 win over the outer subheadline and 2, while the colour is inherited from the stack.
  EXPECT_EQ(inner->environment,
            (TextEnvironment{Font::headline, false, 1, Color::secondaryLabel(), false}));

  const std::vector<const LayoutNode*> shapes = findAll(root, ViewKind::roundedRectangle);
  ASSERT_FALSE(shapes.empty());
  // The first shape is the padded one beside the stack, so it keeps its own colour and the stack's
  // secondary label colour must not reach it.
  EXPECT_EQ(shapes.front()->environment.color, Color::named("CellColor"));
}

TEST(Layout, TapTargetsAreTheLinksFramesAndTheWidgetURL) {
  const View view =
      VStack(HorizontalAlignment::leading, 0,
             {Link("https://one", box(100, 40)), Link("https://two", box(200, 30).padding(5))})
          .widgetURL("https://widget");
  const LayoutNode root = layoutView(view, kCanvas);
  EXPECT_EQ(widgetURLOf(root), "https://widget");
  // The second link includes its padding, 200 + 10 by 30 + 10, so the stack is 210 by 80 and
  // starts at ((338 - 210) / 2, (158 - 80) / 2) = (64, 39); the second link follows at y 39 + 40 =
  // 79. The widget's own address is not among the link targets.
  EXPECT_EQ(linkTargets(root), (std::vector<TapTarget>{{"https://one", {64, 39, 100, 40}},
                                                       {"https://two", {64, 79, 210, 40}}}));
}

}  // namespace
}  // namespace tessary::ui
