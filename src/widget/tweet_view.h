// One tweet as a view: the author's picture, name and username, the posting client and the
// text, in the full layout (medium widget) or the compact list layout (large widget's cards).
// Missing data is drawn as redacted placeholders of the same shape, so the widget keeps its
// layout while data is missing.
//
//   ui::View view = TweetView(tweet, picture, /*isList=*/false).body();
//
// A plain value over immutable records; body() is a pure function and any thread may call it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/tweet.h"
#include "platform/image.h"
#include "ui/view.h"

namespace tessary {

// The placeholder keys, shown redacted in place of missing data.
inline constexpr const char* kNamePlaceholderKey = "This is a name";
inline constexpr const char* kUsernamePlaceholderKey = "Username";
inline constexpr const char* kSourcePlaceholderKey = "Source";
inline constexpr const char* kTextPlaceholderKey =
    "This is a text for a tweet that will be invisible because it doesn't exist.";
// The username as "@" followed by the name, through the localizable key.
inline constexpr const char* kUsernameKey = "@%@";
// The side of the square the author's picture is drawn in, in points.
inline constexpr double kProfilePictureSide = 60;

// The client's label from a tweet's `source` anchor: the text between the first ">" and the
// next one (or the end), with every "</a" removed. Nothing when the source holds no ">".
std::optional<std::string> sourceLabel(std::string_view source);

struct TweetView {
  TweetView(TweetPtr tweet, std::optional<Image> profilePicture, bool isList)
      : tweet(std::move(tweet)), profilePicture(std::move(profilePicture)), isList(isList) {}

  TweetPtr tweet;  // null: no tweet
  std::optional<Image> profilePicture;
  bool isList = false;

  ui::View body() const;

  // The retweeted tweet for a retweet, else the tweet itself (null when there is none).
  const Tweet* shownTweet() const;
};

}  // namespace tessary
