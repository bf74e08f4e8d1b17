/*
 * Lays out one tweet, or a placeholder of it, as a header above the text. body() first settles
 * which tweet to show and who wrote it, then passes these as borrowed pointers to the element
 * helpers, where null means that a redacted placeholder is drawn. The list layout puts name and
 * username in one row; the full layout gives name, username and source a row each.
 */
#include "widget/tweet_view.h"

#include <utility>
#include <vector>

namespace tessary {
namespace {

using ui::Color;
using ui::Font;
using ui::HorizontalAlignment;
using ui::RedactionReason;
using ui::RoundedCornerStyle;
using ui::Text;
using ui::VerticalAlignment;
using ui::View;

constexpr double kPictureCornerRadius = 12;
constexpr double kShadowRadius = 4;
constexpr double kShadowOffsetY = 4;

// A row: its texts at the leading edge, pushed there by the trailing space.
View row(std::vector<View> elements) {
  elements.push_back(ui::Spacer());
  return ui::HStack(VerticalAlignment::center, std::move(elements));
}

View placeholder(const char* key) {
  return Text::localized(key);
}

View redacted(View view) {
  return view.redacted(RedactionReason::placeholder);
}

// Both branches use the same font, weight and line limit, so a missing author does not change the
// row's style. Keep them in step when changing either.
View nameElement(const User* author) {
  if (author == nullptr)
    return redacted(placeholder(kNamePlaceholderKey).font(Font::body).bold().lineLimit(1));
  return Text::verbatim(author->name).font(Font::body).bold().lineLimit(1);
}

View inlineUsernameElement(const User* author) {
  if (author == nullptr)
    return redacted(placeholder(kUsernamePlaceholderKey).font(Font::body).bold().lineLimit(1));
  return Text::localized(kUsernameKey, {author->username})
      .font(Font::body)
      .bold()
      .lineLimit(1)
      .foregroundColor(Color::secondaryLabel());
}

View usernameElement(const User* author) {
  if (author == nullptr)
    return redacted(placeholder(kUsernamePlaceholderKey).font(Font::headline).lineLimit(1));
  return Text::localized(kUsernameKey, {author->username})
      .font(Font::headline)
      .lineLimit(1)
      .foregroundColor(Color::secondaryLabel());
}

// The source row's elements: the label, its placeholder, or nothing for a source without a
// label piece (showing the raw anchor would put markup on screen).
std::vector<View> sourceElements(const Tweet* shown) {
  // A missing tweet and a missing label differ: the first draws a redacted placeholder, the second
  // draws nothing. A label that is present but empty still yields a text element.
  if (shown == nullptr) {
    return {redacted(placeholder(kSourcePlaceholderKey)
                         .font(Font::subheadline)
                         .lineLimit(1)
                         .foregroundColor(Color::tertiaryLabel()))};
  }
  std::optional<std::string> label = sourceLabel(shown->source);
  if (!label)
    return {};
  return {Text::verbatim(std::move(*label))
              .font(Font::subheadline)
              .lineLimit(1)
              .foregroundColor(Color::tertiaryLabel())};
}

View textElement(const Tweet* shown) {
  if (shown == nullptr)
    return redacted(placeholder(kTextPlaceholderKey).font(Font::body).lineLimit(2));
  return Text::verbatim(shown->text).font(Font::body).lineLimit(2);
}

View pictureElement(const Image& picture) {
  return ui::Image::decoded(picture)
      .resizable()
      .frame(kProfilePictureSide, kProfilePictureSide)
      .clipShape(ui::RoundedRectangle(kPictureCornerRadius, RoundedCornerStyle::continuous))
      .shadow(Color::named("ShadowColor"), kShadowRadius, 0, kShadowOffsetY);
}

}  // namespace

std::optional<std::string> sourceLabel(std::string_view source) {
  // For <a href="x">Web</a> the first ">" ends the opening tag, the cut at the next one leaves
  // "Web</a", and removing "</a" gives "Web".
  const std::size_t first = source.find('>');
  if (first == std::string_view::npos)
    return std::nullopt;
  std::string_view piece = source.substr(first + 1);
  // Without a second ">" find returns npos, and substr then keeps the whole remainder.
  piece = piece.substr(0, piece.find('>'));

  static constexpr std::string_view kClosing = "</a";
  std::string label;
  label.reserve(piece.size());
  // A single pass: text that only becomes "</a" through a removal is kept, so "<</a/a" ends as
  // "</a". Near the end substr returns fewer than three characters, which cannot match.
  for (std::size_t at = 0; at < piece.size();) {
    if (piece.substr(at, kClosing.size()) == kClosing) {
      at += kClosing.size();
    } else {
      label.push_back(piece[at]);
      ++at;
    }
  }
  return label;
}

// Follows one retweet level only. The result is borrowed from the tweet this view holds, so it
// must not be kept beyond that tweet's lifetime.
const Tweet* TweetView::shownTweet() const {
  if (tweet == nullptr)
    return nullptr;
  return tweet->retweet != nullptr ? tweet->retweet.get() : tweet.get();
}

View TweetView::body() const {
  const Tweet* shown = shownTweet();
  // A shown tweet without a user also gives a null author, so its text can be real while the name
  // and username are placeholders.
  const User* author = shown != nullptr && shown->user ? &*shown->user : nullptr;

  std::vector<View> rows;
  if (isList) {
    rows.push_back(row({nameElement(author), inlineUsernameElement(author)}));
  } else {
    rows.push_back(row({nameElement(author)}));
    rows.push_back(row({usernameElement(author)}));
    // With no label this row holds just the spacer that row() appends, so the full layout still
    // has three rows.
    rows.push_back(row(sourceElements(shown)));
  }

  std::vector<View> header;
  // Without a picture the header starts directly with the text rows; no placeholder takes its
  // place.
  if (profilePicture)
    header.push_back(pictureElement(*profilePicture));
  header.push_back(ui::VStack(HorizontalAlignment::center, std::move(rows)));

  return ui::VStack(HorizontalAlignment::leading,
                    {
                        ui::HStack(VerticalAlignment::top, std::move(header)),
                        ui::Spacer(),
                        textElement(shown),
                    });
}

}  // namespace tessary
