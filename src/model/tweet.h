// One tweet as the widget holds it: read from an API status object or from its own cache
// form, then shared immutably (TweetPtr) by the service, the cache and the widget entries.
//
//   Decoded<TweetPtr> tweet = readTweet(element, ReadContext::apiReply());
//   std::string page = (*tweet)->url();
//
// Fields are never changed once a tweet is shared. url() may be called from any thread;
// it is computed once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json_writer.h"
#include "model/entities.h"
#include "model/json_reader.h"
#include "model/user.h"

namespace tessary {

struct Tweet;
using TweetPtr = std::shared_ptr<const Tweet>;

struct Tweet {
  // Every field at its default: a fresh UUID as id, createdAt now.
  Tweet();
  // For a reader that fills id and createdAt itself: neither is made here.
  struct Unfilled {};
  static constexpr Unfilled unfilled{};
  explicit Tweet(Unfilled) {}
  Tweet(const Tweet&) = delete;
  Tweet& operator=(const Tweet&) = delete;

  std::string id;
  std::string text;
  std::optional<User> user;
  bool isNSFW = false;
  std::int64_t favorites = 0;
  std::int64_t retweets = 0;
  TweetPtr retweet;  // null when absent
  bool isFavorited = false;
  bool isRetweeted = false;
  TimePoint createdAt;
  std::string source;
  // The record keeps the quoted and replied-to tweets for its callers, though nothing here
  // fills them: only their ids come with a status, and the cache form leaves them out.
  TweetPtr quote;
  std::optional<std::string> quoteID;
  TweetPtr reply;
  std::optional<std::string> replyID;
  std::optional<std::string> replyUser;
  std::string language = "en";
  std::string translation;
  std::optional<Entities> entities;
  std::optional<Entities> extendedEntities;
  std::optional<std::vector<Permalink>> permalinks;

  // The tweet's page: <service>/<username>/status/<id>, or the service's address alone when
  // there is no author or the result is not a valid web address. Computed on first call.
  const std::string& url() const;

 private:
  mutable std::once_flag urlOnce_;
  mutable std::string url_;
};

// The service's web address used by Tweet::url(); a process setting, default
// "https://twitter.com". Set it before tweets are asked for their url.
void setServiceWebAddress(std::string address);
std::string serviceWebAddress();

// An API status object or the cache form, from text, a tree or a forward pass (JsonInput).
Decoded<TweetPtr> readTweet(JsonInput input, const ReadContext& context);
// The cache form: eighteen keys, absent values as null; "full_text" with every "&" written
// as "&amp;" so that reading it back gives the same text.
Encoded writeTweet(JsonWriter& writer, const Tweet& tweet);

// A fresh random UUID in canonical text form (upper-case hex).
std::string makeUUID();

}  // namespace tessary
