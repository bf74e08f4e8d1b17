#include "twitter_service/feed_merge.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tessary {
namespace {

// The ids met so far, by open addressing over a table sized once: a feed's de-duplication
// inserts every id exactly once, and a node-based set spent more on its nodes and bucket
// arithmetic than on hashing. Holds pointers to ids that must outlive it.
class IdSet {
 public:
  explicit IdSet(std::size_t count) : slots_(std::bit_ceil(std::max<std::size_t>(2 * count, 8))) {}

  // True when the id was not there yet.
  bool insert(const std::string& id) {
    const std::size_t hash = std::hash<std::string_view>{}(id);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.id == nullptr) {
        slot = {hash, &id};
        return true;
      }
      if (slot.hash == hash && *slot.id == id)
        return false;
    }
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    const std::string* id = nullptr;
  };
  std::vector<Slot> slots_;
};

}  // namespace

std::vector<TweetPtr> withoutRepeatedTweets(std::vector<TweetPtr> tweets) {
  IdSet seen(tweets.size());
  std::vector<TweetPtr> kept;
  kept.reserve(tweets.size());
  for (auto& tweet : tweets) {
    if (seen.insert(tweet->id))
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
  // Sorted by their times taken out once: a comparison that reaches into every tweet misses the
  // cache for large feeds. Only the tweets that survive the cut are copied.
  struct Dated {
    TimePoint createdAt;
    const TweetPtr* tweet;
  };
  std::vector<Dated> dated;
  dated.reserve(reply.size() + cached.size());
  IdSet seen(reply.size() + cached.size());
  auto keepFirstCopies = [&](const std::vector<TweetPtr>& tweets) {
    for (const TweetPtr& tweet : tweets) {
      if (seen.insert(tweet->id))
        dated.push_back({tweet->createdAt, &tweet});
    }
  };
  keepFirstCopies(reply);
  keepFirstCopies(cached);
  std::ranges::stable_sort(dated, std::ranges::greater{}, &Dated::createdAt);
  if (dated.size() > limit)
    dated.resize(limit);
  std::vector<TweetPtr> feed;
  feed.reserve(dated.size());
  for (const Dated& entry : dated)
    feed.push_back(*entry.tweet);
  return feed;
}

}  // namespace tessary
