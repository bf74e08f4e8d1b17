// The widget's one gateway to the signed-in account: reads the user's token from the shared
// defaults suite, owns the API client and the response cache, runs the four fetches and
// publishes their results as observable values; saveCache() writes the cache file.
//
//   auto service = TwitterService::create(TwitterService::Dependencies::standard(settings));
//   service->getFeed([](FeedResult feed) { ... });   // now (fresh cache) or on the main queue
//
// Thread rules: every member may be called from any thread. One mutex guards the cache, the
// client handle and the published values (marked below for clang's analysis); it is never
// held while the service calls out (completions, will-change observers, the client, the
// output), so observers and completions may call back into the service. Publications after a
// reply run on the main queue; a start-up refresh is scheduled there at creation and holds
// the service weakly. Diagnostic lines go out whole through the process's line writer.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/line_writer.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "model/list.h"
#include "model/tweet.h"
#include "model/user.h"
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
  std::string description;

  const std::string& message() const { return description; }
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
    std::ostream* output = nullptr;  // diagnostic lines; nullptr means standard output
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
  std::optional<RequestAccessTokenResponse> credential() const EXCLUDES(mutex_);
  std::optional<User> currentUser() const EXCLUDES(mutex_);
  std::vector<TweetPtr> Feed() const EXCLUDES(mutex_);
  std::vector<TweetPtr> Mentions() const EXCLUDES(mutex_);
  std::vector<ListPtr> Lists() const EXCLUDES(mutex_);

  // The in-memory cache: a copy, or a change made under the lock (`change` must not call
  // back into the service). A change prints nothing: the cache reports, the service prints.
  TwitterCache cache() const EXCLUDES(mutex_);
  void modifyCache(const std::function<void(TwitterCache&)>& change) EXCLUDES(mutex_);

  // The client requests go through now.
  std::shared_ptr<api::TwitterClient> client() const EXCLUDES(mutex_);

  // Fetches return at once. A fresh cached feed is published and handed to `completion`
  // before getFeed returns; otherwise the completion runs on the main queue after a reply,
  // or on the client's thread after a failure. Each follows its rule in the fetch table
  // (twitter_service.cpp).
  void getFeed(FeedCompletion completion = {}) EXCLUDES(mutex_);
  void getMentions() EXCLUDES(mutex_);
  void getCurrentUser() EXCLUDES(mutex_);
  void getLists() EXCLUDES(mutex_);

  // Writes the cache file atomically on the calling thread, with its three diagnostic lines.
  void saveCache() EXCLUDES(mutex_);

 private:
  template <class Value>
  struct FetchRule;
  struct FetchTable;
  class Holder;
  struct Private {};

 public:
  TwitterService(Private, Dependencies dependencies);

 private:
  void scheduleStartupRefresh();
  void runStartupRefresh() EXCLUDES(mutex_);
  std::filesystem::path cacheFilePath() const;
  std::optional<std::string> accountId() const EXCLUDES(mutex_);

  // The one procedure behind the four fetches.
  template <class Value>
  void fetch(const FetchRule<Value>& rule,
             std::function<void(std::expected<Value, FeedError>)> completion) EXCLUDES(mutex_);

  // Emits on the will-change channel without the lock, then assigns under it.
  template <class T>
  void publish(Published<T> TwitterService::*property, T value) EXCLUDES(mutex_);
  // The extra will-change notification some fetches send after their assignments.
  void notifyWillChange() { objectWillChange().send(); }

  Dependencies dependencies_;
  MainQueue& mainQueue_;
  LineWriter lines_;

  mutable Mutex mutex_;
  Published<std::optional<RequestAccessTokenResponse>> credential_ GUARDED_BY(mutex_){*this};
  Published<std::optional<User>> currentUser_ GUARDED_BY(mutex_){*this};
  Published<std::vector<TweetPtr>> feed_ GUARDED_BY(mutex_){*this};
  Published<std::vector<TweetPtr>> mentions_ GUARDED_BY(mutex_){*this};
  Published<std::vector<ListPtr>> lists_ GUARDED_BY(mutex_){*this};
  TwitterCache cache_ GUARDED_BY(mutex_);
  std::shared_ptr<api::TwitterClient> client_ GUARDED_BY(mutex_);
};

}  // namespace tessary
