// How the home feed is assembled from a new reply and the previously cached feed: repeats
// removed by id (the first copy wins), newest first by creation time, at most 500 tweets.
//
//   auto feed = mergeFeed(std::move(replyTweets), cachedTweets);
//
// Pure functions of their inputs; tweets are shared, never copied or changed.
#pragma once

#include <cstddef>
#include <vector>

#include "model/tweet.h"

namespace tessary {

inline constexpr std::size_t kFeedLimit = 500;

// Keeps the first tweet of each id, in the given order.
std::vector<TweetPtr> withoutRepeatedTweets(std::vector<TweetPtr> tweets);

// Newest first; tweets posted at the same moment keep their relative order.
void sortNewestFirst(std::vector<TweetPtr>& tweets);

// The reply's tweets followed by the cached ones, without repeats (so a reply's copy replaces
// the cached copy of the same tweet), newest first, cut to the `limit` newest.
std::vector<TweetPtr> mergeFeed(std::vector<TweetPtr> reply, const std::vector<TweetPtr>& cached,
                                std::size_t limit = kFeedLimit);

}  // namespace tessary
