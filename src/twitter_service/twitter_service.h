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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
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
#include "twitter_service/credential_issuer.h"

namespace tessary {

struct Settings;

// A failed feed carries the client's error as it came (no reply, a failure status, a body
// that is not JSON) or the reading failure of its reply (Error::Kind::reading).
using FeedResult = std::expected<std::vector<TweetPtr>, Error>;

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
    // The sign-in's address in the settings: with the API address, the service a stored
    // credential must have been issued by to be used.
    std::string oauthBaseAddress;
    Clock clock = systemClock();  // cache ages and the moment of reading replies
    MainQueue* mainQueue = &MainQueue::main();
    std::ostream* output = nullptr;  // diagnostic lines; nullptr means standard output
    // The shared suite named by the app group; empty when it cannot be opened.
    std::optional<UserDefaults> groupDefaults;
    // The widget's own standard defaults, which hold "currentAccountID"; empty keeps none.
    std::optional<UserDefaults> standardDefaults;
    // The cache file; empty means cacheFileURL(), worked out each time it is needed (without a
    // container the cache starts empty and is not saved).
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

  // Reads the shared suite again. A changed credential replaces the client (a user-token client
  // while it may be used, else the consumer-only one); a credential of another account, or
  // none, also empties the in-memory cache, which held the previous account's responses.
  void refreshCredential() EXCLUDES(mutex_);

  // Why no request may go out signed with the stored credential: nobody is signed in
  // (nobodySignedInLine; known only with a shared suite to read), or the credential was issued by
  // another service than the settings name (issuerMismatchLine); nothing when it may be used.
  std::optional<std::string> signInProblem() const EXCLUDES(mutex_);

  // Published values (copies taken under the lock): the credential, and what each row of the
  // fetch table publishes, by the names the service publishes them under (the lists of
  // records capitalised: Feed, Mentions, Lists).
  std::optional<RequestAccessTokenResponse> credential() const EXCLUDES(mutex_);
  std::vector<TweetPtr> Feed() const EXCLUDES(mutex_);
  std::vector<TweetPtr> Mentions() const EXCLUDES(mutex_);
  std::optional<User> currentUser() const EXCLUDES(mutex_);
  std::vector<ListPtr> Lists() const EXCLUDES(mutex_);

  // The in-memory cache: a copy, or a change made under the lock (`change` must not call
  // back into the service). A change prints nothing: the cache reports, the service prints.
  TwitterCache cache() const EXCLUDES(mutex_);
  void modifyCache(const std::function<void(TwitterCache&)>& change) EXCLUDES(mutex_);

  // The client requests go through now.
  std::shared_ptr<api::TwitterClient> client() const EXCLUDES(mutex_);

  // A fetch as its row in the fetch table (twitter_service.cpp) shows it outside the service:
  // a label, the cache key its replies are filed under and the request it sends. The rest of
  // the row (how the reply reads, what it publishes, how a failure is reported) stays inside.
  struct Fetch {
    std::string_view name = {};  // a short label: "home", "mentions", "user", "lists"
    std::string_view key = {};   // the request key in the cache
    api::Request request = {};   // the path and the parameters that never change
    // The parameter that names the signed-in account, added after the others; empty: none.
    // A fetch that needs one sends nothing while the account is unknown.
    std::string_view accountParameter = {};

    // The request as sent for `accountId` (which only a fetch with an account parameter uses).
    api::Request requestFor(const std::string& accountId) const;
  };

  // Every fetch, in the order the start-up refresh runs them.
  static const std::vector<const Fetch*>& fetches();

  // Fetches return at once. A fresh cached feed is published and handed to `completion`
  // before getFeed returns; otherwise the completion runs on the main queue after a reply,
  // or on the client's thread after a failure. Each follows its row in the fetch table.
  void getFeed(FeedCompletion completion = {}) EXCLUDES(mutex_);
  void getMentions() EXCLUDES(mutex_);
  void getCurrentUser() EXCLUDES(mutex_);
  void getLists() EXCLUDES(mutex_);
  // Runs any row of fetches() as its own get call does (the feed without a completion).
  void runFetch(const Fetch& fetch) EXCLUDES(mutex_);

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
  // Gives every row of the fetch table its published value, empty; then empties them again
  // (the credential of another account, or none).
  void addPublishedValues();
  void forgetPublishedValues() EXCLUDES(mutex_);
  void runStartupRefresh() EXCLUDES(mutex_);
  // Dependencies::cacheFile, or cacheFileURL() (an error without a container).
  std::expected<std::filesystem::path, Error> cacheFilePath() const;
  std::optional<std::string> accountId() const EXCLUDES(mutex_);
  std::optional<std::string> signInProblemLocked() const REQUIRES(mutex_);
  // publish, when a request tagged `signer` was signed with the sign-in in use now (checked
  // under the lock of the assignment); false, and nothing assigned, when not.
  template <class Value>
  bool publishIfSignedBy(std::uint64_t signer, const FetchRule<Value>& rule, Value value)
      EXCLUDES(mutex_);

  // The one procedure behind every fetch.
  template <class Value>
  void run(const FetchRule<Value>& rule,
           std::function<void(std::expected<Value, Error>)> completion) EXCLUDES(mutex_);

  // Emits on the will-change channel without the lock, then assigns under it.
  template <class T>
  void publish(Published<T> TwitterService::*property, T value) EXCLUDES(mutex_);
  // The same for a fetch's published value, and the value as it stands.
  template <class Value>
  void publish(const FetchRule<Value>& rule, Value value) EXCLUDES(mutex_);
  template <class Value>
  const Value& publishedLocked(const FetchRule<Value>& rule) const REQUIRES(mutex_);
  template <class Value>
  Value published(const FetchRule<Value>& rule) const EXCLUDES(mutex_);
  // The extra will-change notification some fetches send after their assignments.
  void notifyWillChange() { objectWillChange().send(); }

  Dependencies dependencies_;
  MainQueue& mainQueue_;
  LineWriter lines_;

  mutable Mutex mutex_;
  Published<std::optional<RequestAccessTokenResponse>> credential_ GUARDED_BY(mutex_){*this};
  std::optional<CredentialIssuer> issuer_ GUARDED_BY(mutex_);
  // What the fetches publish, one value per row of the fetch table under the row's key, each
  // holding the row's type (an empty one until its first publication).
  using PublishedValue =
      std::variant<std::vector<TweetPtr>, std::optional<User>, std::vector<ListPtr>>;
  std::map<std::string_view, Published<PublishedValue>> published_ GUARDED_BY(mutex_);
  TwitterCache cache_ GUARDED_BY(mutex_);
  std::shared_ptr<api::TwitterClient> client_ GUARDED_BY(mutex_);
  // Which sign-in client_ signs with: counted up whenever client_ is replaced. Every request
  // is tagged with it, and a reply whose tag is not the current one (signed with a credential
  // since replaced: another account's, or nobody's after a sign-out) is dropped, never
  // published or cached.
  std::uint64_t signer_ GUARDED_BY(mutex_) = 0;
};

}  // namespace tessary
