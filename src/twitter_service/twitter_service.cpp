#include "twitter_service/twitter_service.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/files.h"
#include "model/records.h"
#include "settings/settings.h"
#include "twitter_service/cache/store_url.h"
#include "twitter_service/feed_merge.h"

namespace tessary {

namespace {

// The companion application's "debugUser" dictionary. Without a text token and secret there
// is nothing to sign with, so that counts as no credential; a missing id or screen name is
// only informational and reads as empty.
std::optional<TwitterService::RequestAccessTokenResponse> readCredential(
    const std::optional<UserDefaults>& suite) {
  if (!suite)
    return std::nullopt;
  const auto dictionary = suite->dictionaryForKey(TwitterService::credentialKey);
  if (!dictionary)
    return std::nullopt;
  auto text = [&](std::string_view key) { return suiteText(*dictionary, key); };
  const std::string* token = text("token");
  const std::string* secret = text("secret");
  if (!token || !secret)
    return std::nullopt;
  const std::string* userId = text("userID");
  const std::string* screenName = text("screenName");
  return TwitterService::RequestAccessTokenResponse{
      .accessToken = *token,
      .accessTokenSecret = *secret,
      .userId = userId ? *userId : std::string(),
      .screenName = screenName ? *screenName : std::string(),
  };
}

std::optional<CredentialIssuer> readIssuer(const std::optional<UserDefaults>& suite) {
  return suite ? CredentialIssuer::read(*suite) : std::nullopt;
}

// A missing, unreadable or undecodable file (or no container to hold one) starts an empty
// cache, silently.
TwitterCache loadCache(const std::expected<std::filesystem::path, Error>& file,
                       const Clock& clock) {
  if (!file)
    return TwitterCache(clock);
  auto bytes = readRegularFile(*file, kCacheFileBound);
  if (!bytes)
    return TwitterCache(clock);
  auto cache = TwitterCache::read(*bytes, clock);
  if (!cache)
    return TwitterCache(clock);
  return std::move(*cache);
}

}  // namespace

// ---- construction ----

TwitterService::Dependencies TwitterService::Dependencies::standard(const Settings& settings) {
  Dependencies dependencies;
  dependencies.clientConfig.baseAddress = settings.apiBaseAddress;
  dependencies.clientConfig.consumerKey = settings.consumerKey;
  dependencies.clientConfig.consumerSecret = settings.consumerSecret;
  dependencies.clientConfig.timeLimit = settings.requestTimeLimit;
  dependencies.oauthBaseAddress = settings.oauthBaseAddress;
  dependencies.groupDefaults = UserDefaults::suite(kWidgetAppGroup, DefaultsAccess::readOnly);
  dependencies.standardDefaults = UserDefaults::standard();
  return dependencies;
}

TwitterService::ClientFactory TwitterService::realClientFactory() {
  return [](const api::ClientConfig& config, const std::optional<api::UserToken>& token) {
    return token ? api::TwitterClient::withUserToken(config, *token)
                 : api::TwitterClient::consumerOnly(config);
  };
}

std::shared_ptr<TwitterService> TwitterService::create(Dependencies dependencies) {
  auto service = std::make_shared<TwitterService>(Private{}, std::move(dependencies));
  service->scheduleStartupRefresh();
  return service;
}

// Members are initialised in declaration order: credential, the published values, cache,
// then the consumer-only client.
TwitterService::TwitterService(Private, Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      mainQueue_(dependencies_.mainQueue ? *dependencies_.mainQueue : MainQueue::main()),
      lines_(dependencies_.output),
      credential_(*this, readCredential(dependencies_.groupDefaults)),
      issuer_(readIssuer(dependencies_.groupDefaults)),
      cache_(loadCache(cacheFilePath(), dependencies_.clock)),
      client_(dependencies_.makeClient(dependencies_.clientConfig, std::nullopt)) {
  addPublishedValues();
}

TwitterService::~TwitterService() = default;

std::expected<std::filesystem::path, Error> TwitterService::cacheFilePath() const {
  if (dependencies_.cacheFile.empty())
    return tessary::cacheFileURL();
  return dependencies_.cacheFile;
}

void TwitterService::scheduleStartupRefresh() {
  mainQueue_.async([weak = weak_from_this()] {
    if (auto service = weak.lock())
      service->runStartupRefresh();
  });
}

void TwitterService::runStartupRefresh() {
  std::optional<RequestAccessTokenResponse> credential;
  {
    MutexLock lock(mutex_);
    if (!credential_->has_value() || signInProblemLocked())
      return;
    credential = *credential_;
  }
  auto userClient = dependencies_.makeClient(
      dependencies_.clientConfig,
      api::UserToken{.token = credential->accessToken, .secret = credential->accessTokenSecret});
  std::shared_ptr<api::TwitterClient> previous;
  {
    MutexLock lock(mutex_);
    previous = std::exchange(client_, std::move(userClient));
    ++signer_;
  }
  // Dropping the consumer-only client may wait for its requests in flight, whose handlers
  // take the lock; so it goes here, outside it.
  previous.reset();

  for (const Fetch* fetch : fetches())
    runFetch(*fetch);
}

// ---- sign-in changes ----

std::optional<std::string> TwitterService::signInProblemLocked() const {
  // Without a shared suite to read (no container for the app group) nobody is known to be
  // signed out: requests go out as they always did, unsigned by a user.
  if (!credential_->has_value())
    return dependencies_.groupDefaults ? std::optional(nobodySignedInLine()) : std::nullopt;
  // A credential stored without its issuer (the companion application's) is taken as issued
  // by the service the settings name, as before the issuer was kept.
  if (!issuer_)
    return std::nullopt;
  return issuerMismatchLine(
      *issuer_, {dependencies_.clientConfig.baseAddress, dependencies_.oauthBaseAddress});
}

std::optional<std::string> TwitterService::signInProblem() const {
  MutexLock lock(mutex_);
  return signInProblemLocked();
}

void TwitterService::refreshCredential() {
  auto credential = readCredential(dependencies_.groupDefaults);
  auto issuer = readIssuer(dependencies_.groupDefaults);
  bool otherAccount = false;
  {
    MutexLock lock(mutex_);
    if (*credential_ == credential && issuer_ == issuer)
      return;
    otherAccount = *credential_ != credential;
    issuer_ = issuer;
  }
  publish(&TwitterService::credential_, credential);
  bool usable = false;
  {
    MutexLock lock(mutex_);
    usable = credential.has_value() && !signInProblemLocked();
  }
  auto client =
      usable ? dependencies_.makeClient(dependencies_.clientConfig,
                                        api::UserToken{.token = credential->accessToken,
                                                       .secret = credential->accessTokenSecret})
             : dependencies_.makeClient(dependencies_.clientConfig, std::nullopt);
  std::shared_ptr<api::TwitterClient> previous;
  {
    MutexLock lock(mutex_);
    previous = std::exchange(client_, std::move(client));
    ++signer_;
    if (otherAccount)
      cache_ = TwitterCache(dependencies_.clock);
  }
  // As at start-up: the old client may wait for its requests in flight, outside the lock.
  previous.reset();
  if (otherAccount) {
    forgetPublishedValues();
    if (dependencies_.standardDefaults)
      (void)dependencies_.standardDefaults->remove(currentAccountIDKey);
  }
}

// ---- published values and the cache ----

template <class T>
void TwitterService::publish(Published<T> TwitterService::*property, T value) {
  objectWillChange().send();
  MutexLock lock(mutex_);
  (this->*property).assignAfterNotice(std::move(value));
}

std::optional<TwitterService::RequestAccessTokenResponse> TwitterService::credential() const {
  MutexLock lock(mutex_);
  return *credential_;
}

TwitterCache TwitterService::cache() const {
  MutexLock lock(mutex_);
  return cache_;
}

void TwitterService::modifyCache(const std::function<void(TwitterCache&)>& change) {
  MutexLock lock(mutex_);
  change(cache_);
}

std::shared_ptr<api::TwitterClient> TwitterService::client() const {
  MutexLock lock(mutex_);
  return client_;
}

// ---- fetches ----

namespace {

// Which cached response a fetch starts from.
enum class CachedResponse {
  fresh,  // a fresh entry answers the fetch, and no request goes out
  last,   // the entry of any age is published at once, and the request goes out all the same
};

// How a reply's handler holds the service while the request is out: weakly, so that a
// service dropped meanwhile publishes nothing, or strongly, so that the reply always lands.
enum class Hold { weak, strong };

// Where a fetch's failure goes: to the caller's completion only (nothing printed), or as one
// printed line (a reading failure's text as it is; a request failure's after the rule's
// prefix).
enum class FailureReport { completion, line };

}  // namespace

api::Request TwitterService::Fetch::requestFor(const std::string& accountId) const {
  api::Request sent = request;
  if (!accountParameter.empty())
    sent.parameters.push_back({std::string(accountParameter), accountId});
  return sent;
}

// One row of the fetch table. What it publishes is a value of its type kept under its key
// (published_), read through published(row). The default row is what a fetch does unless its
// row says
// otherwise: a fresh cached response answers it and no request goes out; the reply reads as
// it is (no afterRead) and is published, not captured in the cache; nothing is purged and no
// extra will-change notice is sent; a failure is printed as one line, a request failure with
// no prefix; the reply's handler holds the service weakly. A row names its fetch (label, key,
// request), how its reply and its cached response read, where it publishes, and only what
// differs from the default row.
template <class Value>
struct TwitterService::FetchRule {
  using ValueType = Value;
  Fetch fetch = {};
  // How the reply reads, and how a cached response reads, as the published value.
  Decoded<Value> (*read)(std::string_view body, const ReadContext& context) = nullptr;
  Value (*fromCache)(TwitterDataResponse response) = nullptr;

  CachedResponse cached = CachedResponse::fresh;
  // On the client's thread once the reply reads (nullptr: nothing); `service` is empty when a
  // weakly held service is gone.
  Value (*afterRead)(TwitterService* service, Value value) = nullptr;
  // Stores the published value in the cache (nullptr: not stored).
  CapturedResponse (*capture)(TwitterCache& cache, const std::string& key, Value value) = nullptr;
  bool purgesOutdated = false;  // drops outdated cache entries once the caller has its answer
  bool extraNotice = false;     // one more will-change notice after everything else
  FailureReport failureReport = FailureReport::line;
  const char* requestFailurePrefix = "";
  Hold hold = Hold::weak;
};

// The fetches side by side; every difference between them is a column here, and a new fetch
// is one more row (and its line in `all`).
struct TwitterService::FetchTable {
  using Tweets = std::vector<TweetPtr>;
  using Lists = std::vector<ListPtr>;

  static Decoded<Tweets> tweetsReply(std::string_view body, const ReadContext& context) {
    return readTweets(body, context);
  }
  static Tweets cachedTweets(TwitterDataResponse response) {
    return std::move(response.tweets).value_or(Tweets{});
  }
  template <class Value>
  static CapturedResponse captureValue(TwitterCache& cache, const std::string& key, Value value) {
    return cache.captureResponse(key, std::move(value));
  }

  static inline const FetchRule<Tweets> feed{
      .fetch = {.name = "home",
                .key = feedKey,
                .request = {"statuses/home_timeline.json",
                            {{"count", "200"},
                             {"include_entities", "true"},
                             {"tweet_mode", "extended"}}}},
      .read = tweetsReply,
      // The same tweet twice in the file is shown once.
      .fromCache =
          [](TwitterDataResponse response) {
            return withoutRepeatedTweets(cachedTweets(std::move(response)));
          },
      // New tweets join the last cached feed, whatever its age.
      .afterRead =
          [](TwitterService* service, Tweets tweets) {
            Tweets cached;
            if (service) {
              MutexLock lock(service->mutex_);
              if (auto last = service->cache_.lastResponse(feedKey); last && last->tweets)
                cached = std::move(*last->tweets);
            }
            return mergeFeed(std::move(tweets), cached);
          },
      .capture = captureValue<Tweets>,
      .purgesOutdated = true,
      .extraNotice = true,
      .failureReport = FailureReport::completion,
  };

  static inline const FetchRule<Tweets> mentions{
      .fetch = {.name = "mentions",
                .key = mentionsKey,
                .request = {"statuses/mentions_timeline.json",
                            {{"count", "50"}, {"tweet_mode", "extended"}}}},
      .read = tweetsReply,
      .fromCache = cachedTweets,
      .capture = captureValue<Tweets>,
  };

  static inline const FetchRule<std::optional<User>> currentUser{
      .fetch = {.name = "user",
                .key = currentUserKey,
                .request = {"account/verify_credentials.json", {}}},
      .read = [](std::string_view body,
                 const ReadContext& context) -> Decoded<std::optional<User>> {
        auto user = readUser(body, context);
        if (!user)
          return std::unexpected(std::move(user.error()));
        return std::optional<User>(std::move(*user));
      },
      .fromCache = [](TwitterDataResponse response) -> std::optional<User> {
        if (response.users && !response.users->empty())
          return response.users->front();
        return std::nullopt;
      },
      .cached = CachedResponse::last,
      // Remembers the account for the lists request; a defaults file that cannot be saved
      // only costs that request its account id.
      .afterRead =
          [](TwitterService* service, std::optional<User> user) {
            if (service && user && service->dependencies_.standardDefaults) {
              (void)service->dependencies_.standardDefaults->set(currentAccountIDKey,
                                                                 DefaultsValue{user->id});
            }
            return user;
          },
      .extraNotice = true,
      .requestFailurePrefix = "Error: ",
      .hold = Hold::strong,
  };

  static inline const FetchRule<Lists> lists{
      .fetch = {.name = "lists",
                .key = ownedListsKey,
                .request = {"lists/ownerships.json", {}},
                .accountParameter = "user_id"},
      .read = [](std::string_view body,
                 const ReadContext& context) { return readLists(body, context); },
      .fromCache =
          [](TwitterDataResponse response) { return std::move(response.lists).value_or(Lists{}); },
      .capture = captureValue<Lists>,
      .extraNotice = true,
  };

  // Every row with what the service does with it as a whole, in the start-up refresh's order.
  struct Entry {
    const Fetch* fetch;
    void (*run)(TwitterService& service);
    // Makes the row's published value, empty; then empties it again (another account).
    void (*add)(TwitterService& service);
    void (*forget)(TwitterService& service);
  };
  template <const auto& rule>
  static Entry entry() {
    using Value = typename std::remove_cvref_t<decltype(rule)>::ValueType;
    return {&rule.fetch, [](TwitterService& service) { service.run(rule, {}); },
            [](TwitterService& service) {
              MutexLock lock(service.mutex_);
              service.published_.emplace(std::piecewise_construct,
                                         std::forward_as_tuple(rule.fetch.key),
                                         std::forward_as_tuple(service, Value{}));
            },
            [](TwitterService& service) { service.publish(rule, Value{}); }};
  }
  static inline const std::array<Entry, 4> all{
      {entry<feed>(), entry<mentions>(), entry<currentUser>(), entry<lists>()}};
};

void TwitterService::addPublishedValues() {
  for (const auto& row : FetchTable::all)
    row.add(*this);
}

void TwitterService::forgetPublishedValues() {
  for (const auto& row : FetchTable::all)
    row.forget(*this);
}

template <class Value>
void TwitterService::publish(const FetchRule<Value>& rule, Value value) {
  objectWillChange().send();
  MutexLock lock(mutex_);
  published_.at(rule.fetch.key).assignAfterNotice(PublishedValue(std::move(value)));
}

template <class Value>
bool TwitterService::publishIfSignedBy(std::uint64_t signer, const FetchRule<Value>& rule,
                                       Value value) {
  objectWillChange().send();
  MutexLock lock(mutex_);
  if (signer != signer_)
    return false;
  published_.at(rule.fetch.key).assignAfterNotice(PublishedValue(std::move(value)));
  return true;
}

template <class Value>
const Value& TwitterService::publishedLocked(const FetchRule<Value>& rule) const {
  return std::get<Value>(*published_.at(rule.fetch.key));
}

template <class Value>
Value TwitterService::published(const FetchRule<Value>& rule) const {
  MutexLock lock(mutex_);
  return publishedLocked(rule);
}

std::optional<std::string> TwitterService::accountId() const {
  if (dependencies_.standardDefaults) {
    if (auto id = dependencies_.standardDefaults->stringForKey(currentAccountIDKey))
      return id;
  }
  MutexLock lock(mutex_);
  if (const auto& user = publishedLocked(FetchTable::currentUser))
    return user->id;
  return std::nullopt;
}

std::vector<TweetPtr> TwitterService::Feed() const {
  return published(FetchTable::feed);
}

std::vector<TweetPtr> TwitterService::Mentions() const {
  return published(FetchTable::mentions);
}

std::optional<User> TwitterService::currentUser() const {
  return published(FetchTable::currentUser);
}

std::vector<ListPtr> TwitterService::Lists() const {
  return published(FetchTable::lists);
}

// The service as a reply's handler holds it (see Hold).
class TwitterService::Holder {
 public:
  Holder(TwitterService& service, Hold hold)
      : weak_(service.weak_from_this()),
        strong_(hold == Hold::strong ? service.shared_from_this() : nullptr) {}

  std::shared_ptr<TwitterService> lock() const { return strong_ ? strong_ : weak_.lock(); }

 private:
  std::weak_ptr<TwitterService> weak_;
  std::shared_ptr<TwitterService> strong_;
};

template <class Value>
void TwitterService::run(const FetchRule<Value>& rule,
                         std::function<void(std::expected<Value, Error>)> completion) {
  using Result = std::expected<Value, Error>;
  const std::string key(rule.fetch.key);
  std::optional<TwitterDataResponse> cached;
  std::shared_ptr<api::TwitterClient> client;
  std::uint64_t signer = 0;
  {
    MutexLock lock(mutex_);
    const bool fresh = rule.cached == CachedResponse::fresh;
    cached = fresh ? cache_.storedResponse(key) : cache_.lastResponse(key);
    if (!cached || !fresh)
      client = client_;
    signer = signer_;
  }

  if (cached) {
    auto value = rule.fromCache(std::move(*cached));
    publish(rule, value);
    if (completion)
      completion(Result(std::move(value)));
    if (rule.purgesOutdated) {
      MutexLock lock(mutex_);
      cache_.purgeOutdatedResponses();
    }
    if (rule.extraNotice)
      notifyWillChange();
    if (rule.cached == CachedResponse::fresh)
      return;
  }

  std::string account;
  if (!rule.fetch.accountParameter.empty()) {
    auto id = accountId();
    if (!id)
      return;
    account = std::move(*id);
  }

  // Failures come without the service: it may be gone by then.
  auto fail = [&rule, lines = lines_, completion](Error error, const std::string& prefix) {
    if (rule.failureReport == FailureReport::line) {
      lines.line(prefix + error.message());
    } else if (completion) {
      completion(std::unexpected(std::move(error)));
    }
  };

  auto onReply = [&rule, key, holder = Holder(*this, rule.hold), queue = &mainQueue_,
                  clock = dependencies_.clock, signer, completion, fail](std::string body) {
    auto value = rule.read(body, ReadContext::apiReply(clock));
    if (!value) {
      fail(Error::reading(value.error().path, value.error().message()), "");
      return;
    }
    if (rule.afterRead)
      value = rule.afterRead(holder.lock().get(), std::move(*value));

    queue->async([&rule, key, holder, signer, value = std::move(*value), completion, fail] {
      if (auto service = holder.lock()) {
        // Checked again under the lock of each assignment: a sign-in may change meanwhile.
        std::optional<CapturedResponse> captured;
        bool current = service->publishIfSignedBy(signer, rule, value);
        if (current && rule.capture) {
          MutexLock lock(service->mutex_);
          current = signer == service->signer_;
          if (current)
            captured = rule.capture(service->cache_, key, value);
        }
        if (!current) {
          service->lines_.line("Dropped the reply for URL: " + key +
                               " (signed with a sign-in since replaced)");
          fail(Error::signIn("the sign-in changed while the request was under way"), "");
          return;
        }
        if (captured)
          service->lines_.line("Captured response for URL: " + captured->key);
      }
      if (completion)
        completion(Result(value));
      if (auto service = holder.lock()) {
        if (rule.purgesOutdated) {
          MutexLock lock(service->mutex_);
          service->cache_.purgeOutdatedResponses();
        }
        if (rule.extraNotice)
          service->notifyWillChange();
      }
    });
  };
  client->send(rule.fetch.requestFor(account),
               [&rule, onReply = std::move(onReply), fail = std::move(fail)](api::Reply reply) {
                 if (reply) {
                   onReply(std::move(*reply));
                 } else {
                   fail(std::move(reply.error()), rule.requestFailurePrefix);
                 }
               });
}

const std::vector<const TwitterService::Fetch*>& TwitterService::fetches() {
  static const std::vector<const Fetch*> rows = [] {
    std::vector<const Fetch*> all;
    for (const auto& entry : FetchTable::all)
      all.push_back(entry.fetch);
    return all;
  }();
  return rows;
}

void TwitterService::runFetch(const Fetch& fetch) {
  for (const auto& entry : FetchTable::all) {
    if (entry.fetch == &fetch)
      entry.run(*this);
  }
}

void TwitterService::getFeed(FeedCompletion completion) {
  run(FetchTable::feed, std::move(completion));
}

void TwitterService::getMentions() {
  run(FetchTable::mentions, {});
}

void TwitterService::getCurrentUser() {
  run(FetchTable::currentUser, {});
}

void TwitterService::getLists() {
  run(FetchTable::lists, {});
}

// ---- saving ----

void TwitterService::saveCache() {
  lines_.line("About to save cache...");
  std::expected<std::string, EncodeError> text;
  {
    MutexLock lock(mutex_);
    text = cache_.write();
  }
  if (!text)
    return;
  const auto file = cacheFilePath();
  const bool saved = file && writeFileAtomically(*file, *text).has_value();
  lines_.line(saved ? "Saved cached" : "Data did not encode. Sorry.");
}

}  // namespace tessary
