// The widget's one gateway to the signed-in account: reads the user's token from the shared
// defaults suite, owns the API client and the response cache, runs the four fetches and
// publishes their results as observable values; saveCache() writes the cache file.
//
//   auto service = TwitterService::create(TwitterService::Dependencies::standard(settings));
//   service->getFeed([](FeedResult feed) { ... });   // now (fresh cache) or on the main queue
//
// Thread rules: every member may be called from any thread. One mutex guards the cache, the
// client handle and the published values; it is never held while the service calls out
// (completions, will-change observers, the client), so observers and completions may call
// back into the service. Publications after a reply run on the main queue; a start-up
// refresh is scheduled there at creation and holds the service weakly.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/list.h"
#include "model/tweet.h"
#include "model/user.h"
#include "base/clock.h"
#include "platform/defaults.h"
#include "platform/dispatch.h"
#include "platform/observable.h"
#include "twitter_service/api/twitter_client.h"
#include "twitter_service/cache/twitter_cache.h"

namespace tessary {

struct Settings;

// Why a feed could not be had: the request failed (the client's error text) or its reply did
// not read as tweets (the reading error's text).
struct FeedError {
  enum class Source { request, decoding };

  Source source = Source::request;
  std::string message;

  const std::string& text() const { return message; }
};

using FeedResult = std::expected<std::vector<TweetPtr>, FeedError>;
using FeedCompletion = std::function<void(FeedResult)>;

class TwitterService final : public ObservableObject,
                             public std::enable_shared_from_this<TwitterService> {
 public:
  // The user's OAuth token as the companion application stores it.
  struct RequestAccessTokenResponse {
    std::string accessToken;
    std::string accessTokenSecret;  // never printed
    std::string userId;
    std::string screenName;

    bool operator==(const RequestAccessTokenResponse&) const = default;
  };

  // Makes a client: consumer-only without a token, user-token form with one.
  using ClientFactory = std::function<std::shared_ptr<api::TwitterClient>(
      const api::ClientConfig& config, const std::optional<api::UserToken>& token)>;

  // Everything the service reaches outside itself, so that tests can pin each piece.
  struct Dependencies {
    api::ClientConfig clientConfig;  // consumer key and secret, base address, time limit
    Clock clock = systemClock();     // cache ages and the moment of reading replies
    MainQueue* mainQueue = &MainQueue::main();
    std::ostream* output = nullptr;  // diagnostics; nullptr means standard output
    // The shared suite named by the app group; empty when it cannot be opened.
    std::optional<UserDefaults> groupDefaults;
    // The widget's own standard defaults, which hold "currentAccountID"; empty keeps none.
    std::optional<UserDefaults> standardDefaults;
    // The cache file; empty means cacheFileURL(), worked out each time it is needed.
    std::filesystem::path cacheFile;
    ClientFactory makeClient = realClientFactory();

    // The process's own: the shared app-group suite and standard defaults, the real client.
    static Dependencies standard(const Settings& settings);
  };

  static inline const std::string feedKey = "tessary://feed";
  static inline const std::string mentionsKey = "tessary://mentions";
  static inline const std::string currentUserKey = "tessary://user/current";
  static inline const std::string ownedListsKey = "tessary://ownedLists";
  static inline const std::string currentAccountIDKey = "currentAccountID";
  static inline const std::string credentialKey = "debugUser";

  static ClientFactory realClientFactory();

  // Reads the credential and the cache file, makes the consumer-only client and schedules
  // the start-up refresh on the main queue.
  static std::shared_ptr<TwitterService> create(Dependencies dependencies);

  ~TwitterService();
  TwitterService(const TwitterService&) = delete;
  TwitterService& operator=(const TwitterService&) = delete;

  // Published values (copies taken under the lock).
  std::optional<RequestAccessTokenResponse> credential() const;
  std::optional<User> currentUser() const;
  std::vector<TweetPtr> Feed() const;
  std::vector<TweetPtr> Mentions() const;
  std::vector<ListPtr> Lists() const;

  // The in-memory cache: a copy, or a change made under the lock (`change` must not call
  // back into the service). A copy prints its capture lines through the service's output,
  // so it is for reading, or for one thread while the service lives.
  TwitterCache cache() const;
  void modifyCache(const std::function<void(TwitterCache&)>& change);

  // The client requests go through now.
  std::shared_ptr<api::TwitterClient> client() const;

  // Fetches return at once. A fresh cached feed is published and handed to `completion`
  // before getFeed returns; otherwise the completion runs on the main queue after a reply,
  // or on the client's thread after a failure.
  void getFeed(FeedCompletion completion = {});
  void getMentions();
  void getCurrentUser();
  void getLists();

  // Writes the cache file atomically on the calling thread, with its three diagnostic lines.
  void saveCache();

 private:
  class Diagnostics;
  struct Private {};

 public:
  TwitterService(Private, Dependencies dependencies);

 private:
  void scheduleStartupRefresh();
  void runStartupRefresh();
  std::filesystem::path cacheFilePath() const;
  std::optional<std::string> accountId() const;

  // Emits on the will-change channel without the lock, then assigns under it.
  template <class T>
  void publish(Published<T>& property, T value);
  // The extra will-change notification some fetches send after their assignments.
  void notifyWillChange() { objectWillChange().send(); }

  Dependencies dependencies_;
  MainQueue& mainQueue_;
  std::shared_ptr<Diagnostics> diagnostics_;

  mutable std::mutex mutex_;  // guards everything below
  Published<std::optional<RequestAccessTokenResponse>> credential_{*this};
  Published<std::optional<User>> currentUser_{*this};
  Published<std::vector<TweetPtr>> feed_{*this};
  Published<std::vector<TweetPtr>> mentions_{*this};
  Published<std::vector<ListPtr>> lists_{*this};
  TwitterCache cache_;
  std::shared_ptr<api::TwitterClient> client_;
};

}  // namespace tessary
