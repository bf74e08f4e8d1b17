#include "twitter_service/feed_merge.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace tessary {

std::vector<TweetPtr> withoutRepeatedTweets(std::vector<TweetPtr> tweets) {
  // The views point into tweets that `tweets` keeps alive for the whole walk.
  std::unordered_set<std::string_view> seen;
  seen.reserve(tweets.size());
  std::vector<TweetPtr> kept;
  kept.reserve(tweets.size());
  for (auto& tweet : tweets) {
    if (seen.insert(tweet->id).second)
      kept.push_back(std::move(tweet));
  }
  return kept;
}

void sortNewestFirst(std::vector<TweetPtr>& tweets) {
  std::ranges::stable_sort(
      tweets, [](const TweetPtr& a, const TweetPtr& b) { return a->createdAt > b->createdAt; });
}

std::vector<TweetPtr> mergeFeed(std::vector<TweetPtr> reply, const std::vector<TweetPtr>& cached,
                                std::size_t limit) {
  reply.insert(reply.end(), cached.begin(), cached.end());
  auto feed = withoutRepeatedTweets(std::move(reply));
  sortNewestFirst(feed);
  if (feed.size() > limit)
    feed.resize(limit);
  return feed;
}

}  // namespace tessary
