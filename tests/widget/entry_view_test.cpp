/*
 * Checks the widget's entry view in three ways: as a view tree, as rectangles laid out at the
 * host's sizes, and as spoken text. Small makers build tweets and entries, bodyOf() builds the
 * view once with a scripted random source, and the inspection helpers read the outcome. The medium
 * size shows a single tweet, which may be drawn at random from the feed, while the large size
 * shows a header and one linked card for each feed tweet. The counts recorded by the random source
 * tell whether a draw took place.
 */
#include "widget/tessary_widget_entry_view.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/inspect.h"
#include "ui/layout.h"
#include "widget/tweet_view.h"
#include "widgetkit/host_settings.h"
#include "widgetkit/spoken_text.h"

namespace tessary {
namespace {

using ui::Color;
using ui::View;
using ui::ViewKind;
using widgetkit::EnvironmentValues;
using widgetkit::WidgetFamily;

TweetPtr makeTweet(std::string id, std::string username, std::string text) {
  auto tweet = std::make_shared<Tweet>();
  tweet->id = std::move(id);
  tweet->text = std::move(text);
  // The source is an HTML link, so the tests that expect "Client" also cover its reduction to the
  // link's text.
  tweet->source = "<a href=\"https://x.example\">Client</a>";
  User user;
  // The display name has to be built before username is moved from on the next line.
  user.name = "Name of " + username;
  user.username = std::move(username);
  tweet->user = user;
  return tweet;
}

// Each call makes new tweet objects, so two calls give equal content but different pointers.
std::vector<TweetPtr> threeTweets() {
  return {makeTweet("101", "ada", "first"), makeTweet("102", "bob", "second"),
          makeTweet("103", "cy", "third")};
}

// The colour is of no importance: the tests only look at whether and where the picture is shown.
const Image kPicture(2, 2, std::vector<std::uint32_t>(4, 0xFF336699));

// A null tweet, a missing picture and an empty feed are all valid input; together they make the
// placeholder entry.
SimpleEntry makeEntry(TweetPtr tweet, std::optional<Image> picture, std::vector<TweetPtr> feed) {
  SimpleEntry entry;
  entry.tweet = std::move(tweet);
  entry.profilePicture = std::move(picture);
  entry.feed = std::move(feed);
  return entry;
}

// A random source that answers a script of indexes and records every count it was asked for.
struct ScriptedRandom {
  // Script and log are held through shared pointers, so that copies of this struct and the
  // functions made from it work on the same data and a test can read the counts after the view was
  // built.
  std::shared_ptr<std::deque<std::size_t>> answers = std::make_shared<std::deque<std::size_t>>();
  std::shared_ptr<std::vector<std::size_t>> counts = std::make_shared<std::vector<std::size_t>>();

  TessaryWidgetEntryView::RandomIndex source() const {
    // The shared pointers are captured by value, so the function may outlive the ScriptedRandom it
    // came from.
    return [answers = answers, counts = counts](std::size_t count) {
      counts->push_back(count);
      std::size_t answer = 0;
      // A script that has run out answers 0, the first index. Scripted answers are not checked
      // against the count, so a test has to give indexes below it.
      if (!answers->empty()) {
        answer = answers->front();
        answers->pop_front();
      }
      return answer;
    };
  }
};

// The default source answers 0 and its log is dropped, which suits tests that do not look at
// draws.
View bodyOf(const SimpleEntry& entry, WidgetFamily family, const ScriptedRandom& random = {}) {
  return TessaryWidgetEntryView(entry, EnvironmentValues{.widgetFamily = family}, random.source())
      .body();
}

// The outer stack's own children, under its padding.
std::vector<View> contentOf(const View& body) {
  // The modifiers are taken off first, so that the stack itself is asked for its children and not
  // the padding around it.
  return ui::layoutChildren(ui::unwrapped(body));
}

TEST(EntryViewTest, OuterStackIsCentredAndPaddedInEveryFamily) {
  const SimpleEntry entry = makeEntry(threeTweets()[0], kPicture, threeTweets());
  struct Case {
    const char* label;
    WidgetFamily family;
    std::size_t children;
  };
  // Large counts four children because the header is followed by three cards, which the stack
  // takes in place as its own.
  for (const Case& c : std::vector<Case>{{"medium", WidgetFamily::systemMedium, 1},
                                         {"large", WidgetFamily::systemLarge, 4},
                                         {"small: nothing inside", WidgetFamily::systemSmall, 0}}) {
    SCOPED_TRACE(c.label);
    const View body = bodyOf(entry, c.family);
    const auto* stack = ui::unwrapped(body).as<ui::StackNode>();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->axis, ui::Axis::vertical);
    EXPECT_EQ(stack->horizontalAlignment, ui::HorizontalAlignment::center);
    EXPECT_FALSE(stack->spacing.has_value());
    EXPECT_EQ(contentOf(body).size(), c.children);

    // All padding modifiers are added up, so only the total of 16 on each edge matters, not
    // whether one call or several produced it.
    ui::EdgeInsets insets;
    for (const ui::Modifier& modifier : ui::modifiersOf(body)) {
      if (const auto* padding = std::get_if<ui::PaddingModifier>(&modifier)) {
        insets.top += padding->insets.top;
        insets.leading += padding->insets.leading;
        insets.bottom += padding->insets.bottom;
        insets.trailing += padding->insets.trailing;
      }
    }
    EXPECT_EQ(insets, (ui::EdgeInsets{16, 16, 16, 16}));
  }
}

TEST(EntryViewTest, MediumShowsOneTweetAndOpensOnlyTheEntrysOwnTweet) {
  const std::vector<TweetPtr> feed = threeTweets();
  // The id lies outside the feed's 101 to 103, so the address of this tweet cannot be mistaken for
  // that of a feed tweet.
  const TweetPtr own = makeTweet("55", "own", "the entry's tweet");
  // The outer tweet gets no text or source of its own, so "Client" and "first" can only come from
  // the tweet inside it. Its id differs from the inner one, which tells the two addresses apart.
  auto retweet = std::make_shared<Tweet>();
  retweet->id = "56";
  retweet->user = own->user;
  retweet->retweet = feed[0];
  // randomAnswers is the script put in, randomCounts what the view must have asked for: {3} means
  // a single draw among three tweets, an empty list no draw at all.
  struct Case {
    const char* label;
    SimpleEntry entry;
    std::vector<std::size_t> randomAnswers;
    std::vector<std::string> texts;
    std::optional<std::string> widgetURL;
    std::vector<std::size_t> randomCounts;
    bool hasPicture;
  };
  // In the feed case the scripted answer 2 picks the third tweet, cy. An entry that has its own
  // tweet must not draw, even when a feed is there too.
  const std::vector<Case> cases = {
      {"placeholder entry: redacted layout, no address",
       makeEntry(nullptr, std::nullopt, {}),
       {},
       {kNamePlaceholderKey, "Username", "Source", kTextPlaceholderKey},
       std::nullopt,
       {},
       false},
      {"entry with a tweet: that tweet and its address; the feed is not drawn from",
       makeEntry(own, kPicture, feed),
       {},
       {"Name of own", "@own", "Client", "the entry's tweet"},
       own->url(),
       {},
       true},
      {"a retweet: the retweeted tweet is shown, the retweet's own page opens",
       makeEntry(retweet, kPicture, {}),
       {},
       {"Name of ada", "@ada", "Client", "first"},
       retweet->url(),
       {},
       true},
      {"no tweet but a feed: a drawn feed tweet, no address",
       makeEntry(nullptr, kPicture, feed),
       {2},
       {"Name of cy", "@cy", "Client", "third"},
       std::nullopt,
       {3},
       true},
      {"no tweet and an empty feed, with a picture: placeholders beside the picture",
       makeEntry(nullptr, kPicture, {}),
       {},
       {kNamePlaceholderKey, "Username", "Source", kTextPlaceholderKey},
       std::nullopt,
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedRandom random;
    random.answers->assign(c.randomAnswers.begin(), c.randomAnswers.end());
    const View body = bodyOf(c.entry, WidgetFamily::systemMedium, random);
    EXPECT_EQ(ui::shownTexts(body), c.texts);
    EXPECT_EQ(ui::widgetURLOf(body), c.widgetURL);
    // The medium size has at most one address, for the widget as a whole, and neither inner links
    // nor card backgrounds.
    EXPECT_TRUE(ui::linkDestinations(body).empty());
    EXPECT_EQ(*random.counts, c.randomCounts);
    // The image depends on the entry's picture alone, so it is also shown beside placeholder
    // texts.
    EXPECT_EQ(ui::findAll(body, ViewKind::image).size(), c.hasPicture ? 1u : 0u);
    EXPECT_TRUE(ui::findAll(body, ViewKind::roundedRectangle).empty());
  }
}

TEST(EntryViewTest, MediumDrawsAnewOnEachBuild) {
  const SimpleEntry entry = makeEntry(nullptr, kPicture, threeTweets());
  ScriptedRandom random;
  random.answers->assign({1, 0, 2});
  // One view object is built three times below. Each body() call draws afresh and keeps no earlier
  // choice, so the answers 1, 0, 2 give bob, ada and cy.
  const TessaryWidgetEntryView view(entry, {.widgetFamily = WidgetFamily::systemMedium},
                                    random.source());
  std::vector<std::string> shownNames;
  for (int build = 0; build < 3; ++build)
    shownNames.push_back(ui::shownTexts(view.body()).at(0));
  EXPECT_EQ(shownNames, (std::vector<std::string>{"Name of bob", "Name of ada", "Name of cy"}));
  EXPECT_EQ(*random.counts, (std::vector<std::size_t>{3, 3, 3}));
}

// Expects title, spacer and icon, in that order. A failed ASSERT leaves only this function, so the
// calling test goes on to its cards.
void expectHeader(const View& header) {
  const std::vector<View> parts = ui::layoutChildren(header);
  ASSERT_EQ(parts.size(), 3u);
  const auto* stack = header.as<ui::StackNode>();
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->axis, ui::Axis::horizontal);
  EXPECT_EQ(stack->verticalAlignment, ui::VerticalAlignment::center);

  const std::vector<ui::TextInfo> title = ui::collectTexts(parts[0]);
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(title[0].shown, "Tessary");
  // The title is a key that can be translated, unlike the tweets' own words.
  EXPECT_FALSE(title[0].node->isVerbatim);
  EXPECT_EQ(title[0].environment.font, ui::Font::title3);
  EXPECT_TRUE(title[0].environment.isBold);

  EXPECT_EQ(parts[1].node().kind(), ViewKind::spacer);

  const auto* icon = ui::unwrapped(parts[2]).as<ui::ImageNode>();
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(icon->assetName(), nullptr);
  EXPECT_EQ(*icon->assetName(), "Icon");
  EXPECT_TRUE(icon->isResizable);
  // Modifiers are listed from the inside out: the icon is first given its size, then its shadow.
  const std::vector<ui::Modifier> modifiers = ui::modifiersOf(parts[2]);
  ASSERT_EQ(modifiers.size(), 2u);
  const auto* frame = std::get_if<ui::FrameModifier>(&modifiers[0]);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 33);
  EXPECT_EQ(frame->height, 33);
  const auto* shadow = std::get_if<ui::ShadowModifier>(&modifiers[1]);
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->color, Color::named("ShadowColor"));
  EXPECT_EQ((std::vector<double>{shadow->radius, shadow->x, shadow->y}),
            (std::vector<double>{4, 0, 4}));
}

// A card is a link around two layers, the coloured cell first and the tweet second. The link has
// to lead to the tweet's own page.
void expectCard(const View& row, const TweetPtr& tweet) {
  const auto* link = row.as<ui::LinkNode>();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->destination, tweet->url());
  const auto* zstack = link->label.as<ui::ZStackNode>();
  ASSERT_NE(zstack, nullptr);
  EXPECT_EQ(zstack->alignment, ui::Alignment{});
  ASSERT_EQ(zstack->children.size(), 2u);

  const View& cell = zstack->children[0];
  // The whole node is compared, so both the radius of 12 and the corner style have to match.
  EXPECT_EQ(*ui::unwrapped(cell).as<ui::RoundedRectangleNode>(),
            (ui::RoundedRectangleNode{12, ui::RoundedCornerStyle::continuous}));
  const std::vector<ui::Modifier> cellModifiers = ui::modifiersOf(cell);
  ASSERT_EQ(cellModifiers.size(), 1u);
  EXPECT_EQ(std::get<ui::ForegroundColorModifier>(cellModifiers[0]).color,
            Color::named("CellColor"));

  // The tweet in its list layout, 10 points in horizontally, then 5 vertically.
  const View& content = zstack->children[1];
  const std::vector<ui::Modifier> padding = ui::modifiersOf(content);
  ASSERT_EQ(padding.size(), 2u);
  EXPECT_EQ(std::get<ui::PaddingModifier>(padding[0]).insets, (ui::EdgeInsets{0, 10, 0, 10}));
  EXPECT_EQ(std::get<ui::PaddingModifier>(padding[1]).insets, (ui::EdgeInsets{5, 0, 5, 0}));
  // Comparing the printed outlines checks the entire content at once: it has to print the same as
  // a list-layout TweetView without a picture.
  EXPECT_EQ(ui::describe(ui::unwrapped(content)),
            ui::describe(TweetView(tweet, std::nullopt, true).body()));
}

TEST(EntryViewTest, LargeShowsHeaderAndOneLinkedCardPerFeedTweet) {
  const std::vector<TweetPtr> feed = threeTweets();
  // A count of 0 covers the header standing alone.
  for (std::size_t count : {0u, 1u, 3u}) {
    SCOPED_TRACE(count);
    // Takes the first count tweets: none, ada alone, or all three. The entry's own tweet is the
    // third, so with a shorter feed it would stand out if it were shown.
    const std::vector<TweetPtr> shown(feed.begin(), feed.begin() + static_cast<long>(count));
    ScriptedRandom random;
    // The entry's own tweet and picture belong to the medium size only.
    const View body =
        bodyOf(makeEntry(feed[2], kPicture, shown), WidgetFamily::systemLarge, random);
    const std::vector<View> content = contentOf(body);
    ASSERT_EQ(content.size(), 1 + count);
    expectHeader(content[0]);
    for (std::size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      // The header takes index 0, so card i is child 1 + i.
      expectCard(content[1 + i], shown[i]);
    }

    std::vector<std::string> urls;
    for (const TweetPtr& tweet : shown)
      urls.push_back(tweet->url());
    EXPECT_EQ(ui::linkDestinations(body), urls);
    EXPECT_EQ(ui::widgetURLOf(body), std::nullopt);
    // The large size shows the feed as it is and never asks for a random index.
    EXPECT_TRUE(random.counts->empty());
    EXPECT_EQ(ui::findAll(body, ViewKind::image).size(), 1u);  // the icon alone

    const std::vector<View> rows = ui::findAll(body, ViewKind::forEach);
    // There is one ForEach even when the feed is empty, and its rows are identified by the tweets'
    // ids.
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::string> ids;
    for (const TweetPtr& tweet : shown)
      ids.push_back(tweet->id);
    EXPECT_EQ(rows[0].as<ui::ForEachNode>()->ids, ids);
  }
}

}  // namespace
}  // namespace tessary

namespace tessary {
namespace {

// The host's sizes, as the entry is drawn at.
const SizePoints kMedium = widgetkit::WidgetSizes{}.medium;
// Taken from the host settings rather than written out, so the positions computed from it below
// follow the sizes in use there.
const SizePoints kLarge = widgetkit::WidgetSizes{}.large;

// A tolerance is needed because some positions come from divisions, such as a height shared by
// three cards. EXPECT is used throughout, so a mismatch reports each wrong side and not just the
// first.
void expectRect(const ui::Rect& actual, const ui::Rect& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6);
  EXPECT_NEAR(actual.y, expected.y, 1e-6);
  EXPECT_NEAR(actual.width, expected.width, 1e-6);
  EXPECT_NEAR(actual.height, expected.height, 1e-6);
}

TEST(EntryViewLayoutTest, MediumPutsThePictureTopLeftAndTheTextAtTheBottom) {
  const TweetPtr tweet = makeTweet("9", "ada", "hello there");
  struct Case {
    const char* label;
    std::optional<Image> picture;
    double rowsX;
  };
  // With a picture the name starts at 16 of padding + 60 of picture + 8 of gap = 84. Without one
  // it moves back to the padding at 16.
  for (const Case& c : std::vector<Case>{{"with picture", kPicture, 16 + 60 + 8},
                                         {"without picture: no space held", std::nullopt, 16}}) {
    SCOPED_TRACE(c.label);
    const ui::LayoutNode root = ui::layoutView(
        bodyOf(makeEntry(tweet, c.picture, {}), WidgetFamily::systemMedium), kMedium);
    const std::vector<const ui::LayoutNode*> images = ui::findAll(root, ViewKind::image);
    ASSERT_EQ(images.size(), c.picture ? 1u : 0u);
    if (c.picture)
      expectRect(images[0]->frame, {16, 16, 60, 60});

    const ui::LayoutNode* name = ui::findText(root, "Name of ada");
    ASSERT_NE(name, nullptr);
    EXPECT_NEAR(name->frame.x, c.rowsX, 1e-6);
    EXPECT_NEAR(name->frame.y, 16, 1e-6);
    const ui::LayoutNode* text = ui::findText(root, "hello there");
    ASSERT_NE(text, nullptr);
    // The text starts at the left padding even when there is a picture, so it runs below the
    // picture and not beside it.
    EXPECT_NEAR(text->frame.x, 16, 1e-6);
    // The bottom edge is checked instead of the top, since the text's own height depends on the
    // font.
    EXPECT_NEAR(text->frame.y + text->frame.height, kMedium.height - 16, 1e-6);

    EXPECT_EQ(ui::widgetURLOf(root), tweet->url());
    EXPECT_TRUE(ui::linkTargets(root).empty());
  }
}

TEST(EntryViewLayoutTest, LargeCardsShareTheHeightBelowTheHeader) {
  const std::vector<TweetPtr> feed = threeTweets();
  const ui::LayoutNode root =
      ui::layoutView(bodyOf(makeEntry(feed[0], kPicture, feed), WidgetFamily::systemLarge), kLarge);
  // The entry does have a tweet of its own, but in this size only the cards can be opened.
  EXPECT_EQ(ui::widgetURLOf(root), std::nullopt);

  const std::vector<const ui::LayoutNode*> images = ui::findAll(root, ViewKind::image);
  ASSERT_EQ(images.size(), 1u);
  // The icon ends at the right padding: at a width of 338 its left edge is 338 - 16 - 33 = 289.
  expectRect(images[0]->frame, {kLarge.width - 16 - 33, 16, 33, 33});

  const std::vector<ui::TapTarget> links = ui::linkTargets(root);
  ASSERT_EQ(links.size(), 3u);
  // From the height come off the bottom padding, the header's part (16 of padding, 33 of icon, 8
  // of gap) and the two gaps between three cards. At a height of 354 that leaves 265, so each card
  // is about 88.33 high.
  const double cardHeight = (kLarge.height - 16 - (16 + 33 + 8) - 2 * 8) / 3;
  for (std::size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(links[i].url, feed[i]->url());
    // The first card starts at 16 + 33 + 8 = 57 and each further one a card height plus 8 lower.
    // The width of 306 is 338 less 16 on either side.
    expectRect(links[i].rect,
               {16, 16 + 33 + 8 + static_cast<double>(i) * (cardHeight + 8), 306, cardHeight});
    // Each card's name sits 10 points in and 5 down from its card's corner.
    const ui::LayoutNode* name = ui::findText(root, "Name of " + feed[i]->user->username);
    ASSERT_NE(name, nullptr);
    EXPECT_NEAR(name->frame.x, links[i].rect.x + 10, 1e-6);
    EXPECT_NEAR(name->frame.y, links[i].rect.y + 5, 1e-6);
  }
}

TEST(EntryViewLayoutTest, LargeWithEmptyFeedCentresTheHeader) {
  const ui::LayoutNode root = ui::layoutView(
      bodyOf(makeEntry(nullptr, std::nullopt, {}), WidgetFamily::systemLarge), kLarge);
  EXPECT_TRUE(ui::linkTargets(root).empty());
  const std::vector<const ui::LayoutNode*> images = ui::findAll(root, ViewKind::image);
  ASSERT_EQ(images.size(), 1u);
  // Without cards the header is the only child and moves to the middle. The equal paddings above
  // and below cancel out, so at a height of 354 the icon's top is (354 - 33) / 2 = 160.5.
  expectRect(images[0]->frame, {kLarge.width - 16 - 33, (kLarge.height - 33) / 2, 33, 33});
}

}  // namespace
}  // namespace tessary

namespace tessary {
namespace {

// What a screen reader says of each card and of the medium widget is what they show, read
// from the view tree: the author's name, the @handle and the text, in drawing order.
TEST(EntryViewSpokenTextTest, EachLinkSpeaksTheTweetItShows) {
  const std::vector<TweetPtr> feed = threeTweets();
  const View large = bodyOf(makeEntry(feed[0], kPicture, feed), WidgetFamily::systemLarge);
  const std::vector<std::string> spoken = widgetkit::spokenLinkTexts(large);
  // One text for each link and no more: the header is not part of a link, so its title must not
  // appear here.
  ASSERT_EQ(spoken.size(), feed.size());
  for (std::size_t i = 0; i < feed.size(); ++i) {
    SCOPED_TRACE(i);
    // The card has to speak just what its tweet would say when built alone in the list layout.
    EXPECT_EQ(spoken[i], widgetkit::spokenText(TweetView(feed[i], std::nullopt, true).body()));
    const std::string& user = feed[i]->user->username;
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix. The comma makes sure that the name is a part of its own.
    EXPECT_EQ(spoken[i].rfind("Name of " + user + ", ", 0), 0u) << spoken[i];
    EXPECT_NE(spoken[i].find(feed[i]->text), std::string::npos) << spoken[i];
  }
  // The entry has its own tweet and an empty feed, so no draw is involved and the words are known:
  // bob's tweet, "second".
  const std::string medium =
      widgetkit::spokenText(bodyOf(makeEntry(feed[1], kPicture, {}), WidgetFamily::systemMedium));
  EXPECT_NE(medium.find("second"), std::string::npos) << medium;
  EXPECT_NE(medium.find("bob"), std::string::npos) << medium;
}

}  // namespace
}  // namespace tessary
