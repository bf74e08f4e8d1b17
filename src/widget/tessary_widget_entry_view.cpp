/*
 * Turns an entry into a view tree whose shape depends on the widget family. body() picks the
 * content: one tweet for medium, a header and linked cards for large, nothing for small, and wraps
 * it in a padded column. The tweets themselves are drawn by TweetView, in its full layout for
 * medium and its list layout for cards. Randomness enters only when a medium entry has no tweet
 * but does have a feed.
 */
#include "widget/tessary_widget_entry_view.h"

#include <random>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "widget/tweet_view.h"

namespace tessary {
namespace {

using ui::Alignment;
using ui::Color;
using ui::Edge;
using ui::Font;
using ui::HorizontalAlignment;
using ui::RoundedCornerStyle;
using ui::VerticalAlignment;
using ui::View;
using widgetkit::WidgetFamily;

constexpr double kIconSide = 33;
constexpr double kShadowRadius = 4;
constexpr double kShadowOffsetY = 4;
constexpr double kCardCornerRadius = 12;
constexpr double kCardHorizontalPadding = 10;
constexpr double kCardVerticalPadding = 5;

View header() {
  return ui::HStack(VerticalAlignment::center,
                    {
                        ui::Text::localized("Tessary").font(Font::title3).bold(),
                        ui::Spacer(),
                        ui::Image::asset("Icon")
                            .resizable()
                            .frame(kIconSide, kIconSide)
                            .shadow(Color::named("ShadowColor"), kShadowRadius, 0, kShadowOffsetY),
                    });
}

// The tweet must not be null, since its url() is read at once. The rectangle comes first in the
// stack so that it lies behind the text. Passing no picture leaves the card with text rows only.
View card(const TweetPtr& tweet) {
  return ui::Link(tweet->url(),
                  ui::ZStack(Alignment{}, {
                                              ui::RoundedRectangle(kCardCornerRadius,
                                                                   RoundedCornerStyle::continuous)
                                                  .foregroundColor(Color::named("CellColor")),
                                              TweetView(tweet, std::nullopt, /*isList=*/true)
                                                  .body()
                                                  .padding(Edge::horizontal, kCardHorizontalPadding)
                                                  .padding(Edge::vertical, kCardVerticalPadding),
                                          }));
}

}  // namespace

TessaryWidgetEntryView::RandomIndex TessaryWidgetEntryView::systemRandomIndex() {
  // The returned function keeps no state of its own: the generator is static, shared by callers on
  // different threads, and changes with each draw, hence the lock. A count of 5 gives 0 to 4; a
  // count of 0 would make count - 1 wrap round to the largest size_t.
  return [](std::size_t count) {
    static Mutex mutex;
    static std::mt19937_64 generator GUARDED_BY(mutex){std::random_device{}()};
    MutexLock lock(mutex);
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
  };
}

TessaryWidgetEntryView::TessaryWidgetEntryView(SimpleEntry entry,
                                               const widgetkit::EnvironmentValues& environment,
                                               RandomIndex randomIndex)
    : entry_(std::move(entry)),
      widgetFamily_(environment.widgetFamily),
      randomIndex_(std::move(randomIndex)) {}

View TessaryWidgetEntryView::mediumContent() const {
  TweetPtr shown = entry_.tweet;
  // The empty test guards both the draw, which needs a positive count, and the division by the
  // feed's size. The remainder keeps an index from a caller's own source in range: 7 with 5 tweets
  // picks index 2.
  if (shown == nullptr && !entry_.feed.empty())
    shown = entry_.feed[randomIndex_(entry_.feed.size()) % entry_.feed.size()];

  // The tap address follows the entry's own tweet: a tweet drawn from the feed opens nothing.
  std::optional<std::string> address;
  if (entry_.tweet != nullptr)
    address = entry_.tweet->url();
  return TweetView(std::move(shown), entry_.profilePicture, /*isList=*/false)
      .body()
      .widgetURL(std::move(address));
}

std::vector<View> TessaryWidgetEntryView::largeContent() const {
  // The tweet's id identifies its row, and card builds the row's view.
  View rows = ui::ForEach(
      entry_.feed, [](const TweetPtr& tweet) { return tweet->id; }, card);
  return {header(), std::move(rows)};
}

View TessaryWidgetEntryView::body() const {
  std::vector<View> content;
  switch (widgetFamily_) {
    case WidgetFamily::systemMedium:
      content.push_back(mediumContent());
      break;
    case WidgetFamily::systemLarge:
      content = largeContent();
      break;
    // Small adds no content, so the result is an empty padded column.
    case WidgetFamily::systemSmall:
      break;
  }
  return ui::VStack(HorizontalAlignment::center, std::move(content))
      .padding(Edge::vertical | Edge::horizontal);
}

}  // namespace tessary
