// The widget's timeline entry: a date, the tweet picked for it, that tweet's author's
// picture and the first tweets of the feed.
//
//   SimpleEntry entry{.date = now, .tweet = tweet, .profilePicture = picture, .feed = feed};
//
// A plain value: copies share the tweets and the picture's pixels, all immutable, so any
// thread may read a copy.
#pragma once

#include <optional>
#include <vector>

#include "base/clock.h"
#include "model/tweet.h"
#include "platform/image.h"

namespace tessary {

struct SimpleEntry {
  TimePoint date;
  TweetPtr tweet;  // null: no tweet
  // Absent only in the placeholder entry; the empty image draws nothing.
  std::optional<Image> profilePicture;
  std::vector<TweetPtr> feed;
};

}  // namespace tessary
