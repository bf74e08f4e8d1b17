/*
 * Checks TweetView without drawing it: a test builds a tweet, takes the view tree from body() and
 * inspects its texts, stacks and modifiers, or lays it out at a given size and measures the lines.
 * Most cases are tables run over the full and the list layout, which differ in rows, fonts and
 * whether the source is shown. The cutting of the source label from its anchor is tested directly
 * as well as through the view.
 */
#include "widget/tweet_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/inspect.h"
#include "ui/layout.h"

namespace tessary {
namespace {

using ui::Color;
using ui::Font;
using ui::TextInfo;
using ui::View;
using ui::ViewKind;

constexpr const char* kAnchor = R"(<a href="https://x.example" rel="nofollow">Client</a>)";

// Without a username the tweet has no user at all, which is what brings up the name placeholders.
// With one, the display name is derived from it ("jack" becomes "Name of jack"), so a mix-up of
// the two shows in the expected texts.
std::shared_ptr<Tweet> makeTweet(std::string id, std::optional<std::string> username,
                                 std::string text, std::string source = kAnchor) {
  auto tweet = std::make_shared<Tweet>();
  tweet->id = std::move(id);
  tweet->text = std::move(text);
  tweet->source = std::move(source);
  if (username) {
    User user;
    user.name = "Name of " + *username;
    user.username = *username;
    tweet->user = user;
  }
  return tweet;
}

// What a text is expected to look like; a key is expected unless `verbatim`.
struct ExpectedText {
  // The text after arguments are filled in: "@jack", not its key "@%@".
  std::string shown;
  bool verbatim;
  Font font;
  bool bold;
  int lineLimit;
  Color color;
  bool redacted;
};

// Texts are matched by position, so their order in the tree is part of the expectation. The size
// check guards the indexing below, but a failed ASSERT leaves only this function: the calling test
// goes on.
void expectTexts(const View& view, const std::vector<ExpectedText>& expected) {
  const std::vector<TextInfo> texts = ui::collectTexts(view);
  ASSERT_EQ(texts.size(), expected.size()) << ui::describe(view);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(expected[i].shown);
    EXPECT_EQ(texts[i].shown, expected[i].shown);
    EXPECT_EQ(texts[i].node->isVerbatim, expected[i].verbatim);
    EXPECT_EQ(texts[i].environment.font, expected[i].font);
    EXPECT_EQ(texts[i].environment.isBold, expected[i].bold);
    EXPECT_EQ(texts[i].environment.lineLimit, expected[i].lineLimit);
    EXPECT_EQ(texts[i].environment.color, expected[i].color);
    EXPECT_EQ(texts[i].environment.isRedacted, expected[i].redacted);
  }
}

// Both layouts use the same name and text placeholders, so these are shared; the username
// placeholder changes font and weight with the layout and is spelled out in each case.
const ExpectedText kNamePlaceholder{kNamePlaceholderKey, false, Font::body, true, 1,
                                    Color::label(),      true};
const ExpectedText kTextPlaceholder{kTextPlaceholderKey, false, Font::body, false, 2,
                                    Color::label(),      true};

// Placeholders are chosen piece by piece. The orphan has no user, so its name and username are
// redacted keys, while its source and text are real, verbatim and not redacted. The list layout
// leaves the source out even when the tweet has one.
TEST(TweetViewTest, PlaceholdersStandInForMissingData) {
  auto orphan = makeTweet("7", std::nullopt, "Text without an author");
  struct Case {
    const char* label;
    TweetPtr tweet;
    bool isList;
    std::vector<ExpectedText> texts;
  };
  const std::vector<Case> cases = {
      {"no tweet, full layout",
       nullptr,
       false,
       {kNamePlaceholder,
        {"Username", false, Font::headline, false, 1, Color::label(), true},
        {"Source", false, Font::subheadline, false, 1, Color::tertiaryLabel(), true},
        kTextPlaceholder}},
      {"no tweet, list layout",
       nullptr,
       true,
       {kNamePlaceholder,
        {"Username", false, Font::body, true, 1, Color::label(), true},
        kTextPlaceholder}},
      {"tweet without user, full layout: real source and text",
       orphan,
       false,
       {kNamePlaceholder,
        {"Username", false, Font::headline, false, 1, Color::label(), true},
        {"Client", true, Font::subheadline, false, 1, Color::tertiaryLabel(), false},
        {"Text without an author", true, Font::body, false, 2, Color::label(), false}}},
      {"tweet without user, list layout",
       orphan,
       true,
       {kNamePlaceholder,
        {"Username", false, Font::body, true, 1, Color::label(), true},
        {"Text without an author", true, Font::body, false, 2, Color::label(), false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const View view = TweetView(c.tweet, std::nullopt, c.isList).body();
    expectTexts(view, c.texts);
    EXPECT_TRUE(ui::findAll(view, ViewKind::image).empty());
  }
}

// The list layout gives the username the name's body font and bold weight, where the full layout
// has a plain headline. Real usernames use the secondary label colour, unlike the placeholder.
// Text that comes from the tweet is verbatim, so it is not looked up as a key.
TEST(TweetViewTest, ShowsAuthorClientAndTextInBothLayouts) {
  auto tweet = makeTweet("1", "jack", "just setting up my twttr");
  struct Case {
    const char* label;
    bool isList;
    std::vector<ExpectedText> texts;
  };
  const std::vector<Case> cases = {
      {"full",
       false,
       {{"Name of jack", true, Font::body, true, 1, Color::label(), false},
        {"@jack", false, Font::headline, false, 1, Color::secondaryLabel(), false},
        {"Client", true, Font::subheadline, false, 1, Color::tertiaryLabel(), false},
        {"just setting up my twttr", true, Font::body, false, 2, Color::label(), false}}},
      {"list",
       true,
       {{"Name of jack", true, Font::body, true, 1, Color::label(), false},
        {"@jack", false, Font::body, true, 1, Color::secondaryLabel(), false},
        {"just setting up my twttr", true, Font::body, false, 2, Color::label(), false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const View view = TweetView(tweet, std::nullopt, c.isList).body();
    expectTexts(view, c.texts);
    // The "@" form is the localizable key with the username as its argument.
    const TextInfo username = ui::collectTexts(view).at(1);
    // Only the pattern is looked up; the username travels as an argument and never becomes part of
    // the key.
    EXPECT_EQ(username.node->string, "@%@");
    EXPECT_EQ(username.node->arguments, std::vector<std::string>{"jack"});
  }
}

// Author, source and text must all come from the inner tweet. The outer one has a different value
// for each, including the "RT @author:" prefix, so any leak from it shows in the lists.
TEST(TweetViewTest, RetweetShowsTheRetweetedTweet) {
  auto original = makeTweet("1", "author", "the original words",
                            R"(<a href="https://o.example">Original Client</a>)");
  auto retweet = makeTweet("2", "retweeter", "RT @author: the original words",
                           R"(<a href="https://r.example">Retweeter Client</a>)");
  retweet->retweet = original;
  EXPECT_EQ(TweetView(retweet, std::nullopt, false).shownTweet(), original.get());
  EXPECT_EQ(ui::shownTexts(TweetView(retweet, std::nullopt, false).body()),
            (std::vector<std::string>{"Name of author", "@author", "Original Client",
                                      "the original words"}));
  EXPECT_EQ(ui::shownTexts(TweetView(retweet, std::nullopt, true).body()),
            (std::vector<std::string>{"Name of author", "@author", "the original words"}));

  // A retweeted tweet without an author: the retweeter's author is not borrowed.
  original->user.reset();
  // The retweet shares the original object, so removing its user takes effect here without
  // rebuilding anything. The profile picture follows another rule: Provider does fall back to the
  // retweeter's.
  EXPECT_EQ(ui::shownTexts(TweetView(retweet, std::nullopt, false).body()),
            (std::vector<std::string>{kNamePlaceholderKey, "Username", "Original Client",
                                      "the original words"}));
}

// The label is what stands between the first ">" and the next one, or the end, with each "</a"
// taken out. For "<a>A</a</a" that piece is "A</a</a", which leaves "A". Spaces are kept, as in
// "Tom & Jerry ". Without any ">" there is no label, while ">" alone gives an empty one.
TEST(TweetViewTest, SourceLabelIsTheAnchorText) {
  struct Case {
    const char* source;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      {R"(<a href="https://x.example" rel="nofollow">Client</a>)", "Client"},
      {"<a>Client</a>", "Client"},
      {R"(<a href="1">First</a><a href="2">Second</a>)", "First"},
      {"<a href=\"x\"></a>", ""},
      {"<a href=\"x\">Unclosed", "Unclosed"},
      {"<a>A</a</a", "A"},
      {"<a>Tom & Jerry </a", "Tom & Jerry "},
      {"<a>日本語クライアント</a>", "日本語クライアント"},
      {">", ""},
      {"Plain client name", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(sourceLabel(c.source), c.label);
  }
}

// "Plain client name" has no ">", so there is no label. No redacted "Source" may appear either:
// that placeholder is for a missing tweet, not for a source that gives no label.
TEST(TweetViewTest, SourceWithoutLabelPieceShowsNothingInItsRow) {
  auto tweet = makeTweet("1", "jack", "hello", "Plain client name");
  const View view = TweetView(tweet, std::nullopt, false).body();
  EXPECT_EQ(ui::shownTexts(view), (std::vector<std::string>{"Name of jack", "@jack", "hello"}));
  // The row itself stays, so the layout keeps its three rows.
  const View header = ui::layoutChildren(view).at(0);
  // The rows are the header's last child, after the picture if there is one, so back() finds them
  // either way.
  const View rows = ui::layoutChildren(header).back();
  ASSERT_EQ(ui::layoutChildren(rows).size(), 3u);
  EXPECT_EQ(ui::layoutChildren(ui::layoutChildren(rows)[2]).size(), 1u);  // the spacer only
}

// Both layouts share the outer structure and differ only in the rows. The list layout puts name
// and username in one row; the full layout gives name, username and source a row each.
TEST(TweetViewTest, LayoutIsAHeaderASpaceAndTheText) {
  auto tweet = makeTweet("1", "jack", "hello");
  for (bool isList : {false, true}) {
    SCOPED_TRACE(isList ? "list" : "full");
    const View view = TweetView(tweet, std::nullopt, isList).body();
    const auto* root = view.as<ui::StackNode>();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->axis, ui::Axis::vertical);
    EXPECT_EQ(root->horizontalAlignment, ui::HorizontalAlignment::leading);
    EXPECT_FALSE(root->spacing.has_value());
    const std::vector<View> children = ui::layoutChildren(view);
    ASSERT_EQ(children.size(), 3u);
    const auto* header = children[0].as<ui::StackNode>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->axis, ui::Axis::horizontal);
    EXPECT_EQ(header->verticalAlignment, ui::VerticalAlignment::top);
    EXPECT_EQ(children[1].node().kind(), ViewKind::spacer);
    EXPECT_EQ(ui::shownTexts(children[2]), std::vector<std::string>{"hello"});

    // Without a picture the rows are the header's only child; each row ends in a spacer.
    const std::vector<View> headerChildren = ui::layoutChildren(children[0]);
    ASSERT_EQ(headerChildren.size(), 1u);
    const std::vector<View> rows = ui::layoutChildren(headerChildren[0]);
    ASSERT_EQ(rows.size(), isList ? 1u : 3u);
    for (const View& row : rows) {
      const auto* stack = row.as<ui::StackNode>();
      ASSERT_NE(stack, nullptr);
      EXPECT_EQ(stack->axis, ui::Axis::horizontal);
      EXPECT_EQ(ui::layoutChildren(row).back().node().kind(), ViewKind::spacer);
    }
    const std::vector<std::string> names = isList
                                               ? std::vector<std::string>{"Name of jack", "@jack"}
                                               : std::vector<std::string>{"Name of jack"};
    EXPECT_EQ(ui::shownTexts(rows[0]), names);
  }
}

// The tweet is null on purpose: a picture is shown even when all the texts are placeholders. It
// comes before the rows, so the header has two children here instead of one.
TEST(TweetViewTest, PictureIsFramedClippedAndShadowed) {
  const Image picture(2, 2, std::vector<std::uint32_t>(4, 0xFF336699));
  for (bool isList : {false, true}) {
    SCOPED_TRACE(isList ? "list" : "full");
    const View view = TweetView(nullptr, picture, isList).body();
    const std::vector<View> header = ui::layoutChildren(ui::layoutChildren(view).at(0));
    ASSERT_EQ(header.size(), 2u);
    const auto* image = ui::unwrapped(header[0]).as<ui::ImageNode>();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->isResizable);
    ASSERT_NE(image->picture(), nullptr);
    // Still the picture's own width: the 60-point size comes from the frame, not from resampling
    // the pixels.
    EXPECT_EQ(image->picture()->width(), 2);

    const std::vector<ui::Modifier> modifiers = ui::modifiersOf(header[0]);
    // The modifiers are checked by index, so their order counts: frame, then clip, then shadow. A
    // std::get_if that finds another kind gives null and stops the test.
    ASSERT_EQ(modifiers.size(), 3u);
    const auto* frame = std::get_if<ui::FrameModifier>(&modifiers[0]);
    ASSERT_NE(frame, nullptr);
    // Provider limits stored pictures to this size times the drawing scale, 60 pixels at scale 1,
    // so the two values have to change together.
    EXPECT_EQ(frame->width, 60);
    EXPECT_EQ(frame->height, 60);
    EXPECT_EQ(frame->alignment, ui::Alignment{});
    const auto* clip = std::get_if<ui::ClipShapeModifier>(&modifiers[1]);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->shape, (ui::RoundedRectangleNode{12, ui::RoundedCornerStyle::continuous}));
    const auto* shadow = std::get_if<ui::ShadowModifier>(&modifiers[2]);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->color, Color::named("ShadowColor"));
    EXPECT_EQ(shadow->radius, 4);
    EXPECT_EQ(shadow->x, 0);
    EXPECT_EQ(shadow->y, 4);
  }
}

}  // namespace
}  // namespace tessary

namespace tessary {
namespace {

// The name may take one line and the text two. Line feeds use up lines like wrapping does:
// "one\ntwo\nthree\n" is over the limit before the long words begin. A run of 120 letters without
// a space must break inside the word, and still does not fit in two lines.
TEST(TweetViewLayoutTest, LongTextsAreCutAtTheirLineLimits) {
  const std::string longWords =
      "a text that goes on and on, far longer than two lines of the widget could ever hold, "
      "with more words after that and still more after those";
  struct Case {
    const char* label;
    std::string name;
    std::string text;
    std::size_t nameLines;
    std::size_t textLines;
    bool textTruncated;
  };
  const std::vector<Case> cases = {
      {"short", "Ada", "hello", 1, 1, false},
      {"long name and text", "A display name far too long to fit in a single row of the card",
       longWords, 1, 2, true},
      {"line feeds count as lines", "Ada", "one\ntwo\nthree\n" + longWords, 1, 2, true},
      {"unbreakable word wraps", "Ada", std::string(120, 'w'), 1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto tweet = makeTweet("1", "ada", c.text);
    // Replaces the name derived by makeTweet. The user exists because a username was passed.
    tweet->user->name = c.name;
    const ui::LayoutNode root =
        ui::layoutView(TweetView(tweet, std::nullopt, false).body(), {306, 126});
    // The lookup uses the full string, so a truncated text still carries its whole content and
    // only its measured lines are cut.
    const ui::LayoutNode* name = ui::findText(root, c.name);
    const ui::LayoutNode* text = ui::findText(root, c.text);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(name->lineWidths().size(), c.nameLines);
    EXPECT_EQ(text->lineWidths().size(), c.textLines);
    EXPECT_EQ(text->isTruncated(), c.textTruncated);
    EXPECT_LE(name->frame.width, 306);
    EXPECT_LE(text->frame.width, 306);
  }
}

}  // namespace
}  // namespace tessary
