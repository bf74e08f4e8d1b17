#include "twitter_service/twitter_service.h"

#include <string_view>
#include <utility>

#include "app/settings.h"
#include "base/files.h"
#include "model/records.h"
#include "twitter_service/cache/store_url.h"
#include "twitter_service/feed_merge.h"

namespace tessary {

namespace {

// A suite dictionary's text under `key`; null when it is missing or not text.
const std::string* textIn(const DefaultsDictionary& dictionary, std::string_view key) {
  const auto entry = dictionary.find(key);
  return entry == dictionary.end() ? nullptr : entry->second.asString();
}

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
  auto text = [&](std::string_view key) { return textIn(*dictionary, key); };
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

// A missing, unreadable or undecodable file starts an empty cache, silently.
TwitterCache loadCache(const std::filesystem::path& file, const Clock& clock) {
  auto bytes = readRegularFile(file);
  if (!bytes)
    return TwitterCache(clock);
  auto cache = TwitterCache::read(*bytes, clock);
  if (!cache)
    return TwitterCache(clock);
  return std::move(*cache);
}

}  // namespace

// ---- the credential's issuer ----

std::optional<CredentialIssuer> CredentialIssuer::read(const UserDefaults& suite) {
  const auto dictionary = suite.dictionaryForKey(suiteKey);
  if (!dictionary)
    return std::nullopt;
  auto text = [&](std::string_view key) { return textIn(*dictionary, key); };
  const std::string* api = text("apiBaseAddress");
  const std::string* oauth = text("oauthBaseAddress");
  if (!api || !oauth)
    return std::nullopt;
  return CredentialIssuer{*api, *oauth};
}

DefaultsDictionary CredentialIssuer::dictionary() const {
  return {{"apiBaseAddress", DefaultsValue(apiBaseAddress)},
          {"oauthBaseAddress", DefaultsValue(oauthBaseAddress)}};
}

std::string nobodySignedInLine() {
  return "Nobody is signed in: run `tessaryctl login`";
}

std::optional<std::string> issuerMismatchLine(const CredentialIssuer& stored,
                                              const CredentialIssuer& configured) {
  if (stored == configured)
    return std::nullopt;
  const bool apiDiffers = stored.apiBaseAddress != configured.apiBaseAddress;
  const std::string signedAt = apiDiffers ? stored.apiBaseAddress : stored.oauthBaseAddress;
  const std::string settingsName =
      apiDiffers ? configured.apiBaseAddress : configured.oauthBaseAddress;
  return "The sign-in was made with " + signedAt + " but the settings name " + settingsName +
         ": its credential is not sent there; run `tessaryctl login` to sign in to " + settingsName;
}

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
      client_(dependencies_.makeClient(dependencies_.clientConfig, std::nullopt)) {}

TwitterService::~TwitterService() = default;

std::filesystem::path TwitterService::cacheFilePath() const {
  return dependencies_.cacheFile.empty() ? tessary::cacheFileURL() : dependencies_.cacheFile;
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
  }
  // Dropping the consumer-only client may wait for its requests in flight, whose handlers
  // take the lock; so it goes here, outside it.
  previous.reset();

  getFeed();
  getMentions();
  getCurrentUser();
  getLists();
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
    if (otherAccount)
      cache_ = TwitterCache(dependencies_.clock);
  }
  // As at start-up: the old client may wait for its requests in flight, outside the lock.
  previous.reset();
  if (otherAccount) {
    publish(&TwitterService::feed_, std::vector<TweetPtr>{});
    publish(&TwitterService::mentions_, std::vector<TweetPtr>{});
    publish(&TwitterService::lists_, std::vector<ListPtr>{});
    publish(&TwitterService::currentUser_, std::optional<User>{});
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

std::optional<User> TwitterService::currentUser() const {
  MutexLock lock(mutex_);
  return *currentUser_;
}

std::vector<TweetPtr> TwitterService::Feed() const {
  MutexLock lock(mutex_);
  return *feed_;
}

std::vector<TweetPtr> TwitterService::Mentions() const {
  MutexLock lock(mutex_);
  return *mentions_;
}

std::vector<ListPtr> TwitterService::Lists() const {
  MutexLock lock(mutex_);
  return *lists_;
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

std::optional<std::string> TwitterService::accountId() const {
  if (dependencies_.standardDefaults) {
    if (auto id = dependencies_.standardDefaults->stringForKey(currentAccountIDKey))
      return id;
  }
  MutexLock lock(mutex_);
  if (currentUser_->has_value())
    return (*currentUser_)->id;
  return std::nullopt;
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

template <class Value>
struct TwitterService::FetchRule {
  using Client = api::TwitterClient;

  const std::string& key;
  CachedResponse cached;
  // Sends the request with its parameters (each client call fixes its own: count, entities,
  // tweet mode); `accountId` is there only for a fetch that needs one.
  bool needsAccountId;
  void (*send)(Client& client, const std::string& accountId, Client::Success, Client::Failure);
  // How the reply reads, and how a cached response reads, as the published value.
  Decoded<Value> (*read)(std::string_view body, const ReadContext& context);
  Value (*fromCache)(TwitterDataResponse response);
  // On the client's thread once the reply reads (nullptr: nothing); `service` is empty when a
  // weakly held service is gone.
  Value (*afterRead)(TwitterService* service, Value value);
  Published<Value> TwitterService::*published;
  // Stores the published value in the cache (nullptr: not stored).
  CapturedResponse (*capture)(TwitterCache& cache, const std::string& key, Value value);
  bool purgesOutdated;  // drops outdated cache entries once the caller has its answer
  bool extraNotice;     // one more will-change notice after everything else
  FailureReport failureReport;
  const char* requestFailurePrefix;
  Hold hold;
};

// The four fetches side by side; every difference between them is a column here.
struct TwitterService::FetchTable {
  using Client = api::TwitterClient;
  using Tweets = std::vector<TweetPtr>;
  using Lists = std::vector<ListPtr>;

  static Tweets cachedTweets(TwitterDataResponse response) {
    return std::move(response.tweets).value_or(Tweets{});
  }
  static CapturedResponse captureTweets(TwitterCache& cache, const std::string& key, Tweets value) {
    return cache.captureResponse(key, std::move(value));
  }

  static inline const FetchRule<Tweets> feed{
      .key = feedKey,
      .cached = CachedResponse::fresh,
      .needsAccountId = false,
      .send =
          [](Client& client, const std::string&, Client::Success onReply,
             Client::Failure onFailure) {
            client.homeTimeline(std::move(onReply), std::move(onFailure));
          },
      .read = [](std::string_view body,
                 const ReadContext& context) { return readTweets(body, context); },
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
      .published = &TwitterService::feed_,
      .capture = captureTweets,
      .purgesOutdated = true,
      .extraNotice = true,
      .failureReport = FailureReport::completion,
      .requestFailurePrefix = "",
      .hold = Hold::weak,
  };

  static inline const FetchRule<Tweets> mentions{
      .key = mentionsKey,
      .cached = CachedResponse::fresh,
      .needsAccountId = false,
      .send =
          [](Client& client, const std::string&, Client::Success onReply,
             Client::Failure onFailure) {
            client.mentionsTimeline(std::move(onReply), std::move(onFailure));
          },
      .read = [](std::string_view body,
                 const ReadContext& context) { return readTweets(body, context); },
      .fromCache = cachedTweets,
      .afterRead = nullptr,
      .published = &TwitterService::mentions_,
      .capture = captureTweets,
      .purgesOutdated = false,
      .extraNotice = false,
      .failureReport = FailureReport::line,
      .requestFailurePrefix = "",
      .hold = Hold::weak,
  };

  static inline const FetchRule<std::optional<User>> currentUser{
      .key = currentUserKey,
      .cached = CachedResponse::last,
      .needsAccountId = false,
      .send =
          [](Client& client, const std::string&, Client::Success onReply,
             Client::Failure onFailure) {
            client.verifyCredentials(std::move(onReply), std::move(onFailure));
          },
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
      .published = &TwitterService::currentUser_,
      .capture = nullptr,
      .purgesOutdated = false,
      .extraNotice = true,
      .failureReport = FailureReport::line,
      .requestFailurePrefix = "Error: ",
      .hold = Hold::strong,
  };

  static inline const FetchRule<Lists> lists{
      .key = ownedListsKey,
      .cached = CachedResponse::fresh,
      .needsAccountId = true,
      .send =
          [](Client& client, const std::string& accountId, Client::Success onReply,
             Client::Failure onFailure) {
            client.ownedLists(accountId, std::move(onReply), std::move(onFailure));
          },
      .read = [](std::string_view body,
                 const ReadContext& context) { return readLists(body, context); },
      .fromCache =
          [](TwitterDataResponse response) { return std::move(response.lists).value_or(Lists{}); },
      .afterRead = nullptr,
      .published = &TwitterService::lists_,
      .capture = [](TwitterCache& cache, const std::string& key,
                    Lists value) { return cache.captureResponse(key, std::move(value)); },
      .purgesOutdated = false,
      .extraNotice = true,
      .failureReport = FailureReport::line,
      .requestFailurePrefix = "",
      .hold = Hold::weak,
  };
};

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
void TwitterService::fetch(const FetchRule<Value>& rule,
                           std::function<void(std::expected<Value, Error>)> completion) {
  using Result = std::expected<Value, Error>;
  std::optional<TwitterDataResponse> cached;
  std::shared_ptr<api::TwitterClient> client;
  {
    MutexLock lock(mutex_);
    const bool fresh = rule.cached == CachedResponse::fresh;
    cached = fresh ? cache_.storedResponse(rule.key) : cache_.lastResponse(rule.key);
    if (!cached || !fresh)
      client = client_;
  }

  if (cached) {
    auto value = rule.fromCache(std::move(*cached));
    publish(rule.published, value);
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
  if (rule.needsAccountId) {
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

  auto onReply = [&rule, holder = Holder(*this, rule.hold), queue = &mainQueue_,
                  clock = dependencies_.clock, completion, fail](std::string body) {
    auto value = rule.read(body, ReadContext::apiReply(clock));
    if (!value) {
      fail(Error::reading(value.error().path, value.error().message()), "");
      return;
    }
    if (rule.afterRead)
      value = rule.afterRead(holder.lock().get(), std::move(*value));

    queue->async([&rule, holder, value = std::move(*value), completion] {
      if (auto service = holder.lock()) {
        service->publish(rule.published, value);
        if (rule.capture) {
          CapturedResponse captured;
          {
            MutexLock lock(service->mutex_);
            captured = rule.capture(service->cache_, rule.key, value);
          }
          service->lines_.line("Captured response for URL: " + captured.key);
        }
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
  auto onFailure = [&rule, fail](Error error) {
    fail(std::move(error), rule.requestFailurePrefix);
  };
  rule.send(*client, account, std::move(onReply), std::move(onFailure));
}

void TwitterService::getFeed(FeedCompletion completion) {
  fetch(FetchTable::feed, std::move(completion));
}

void TwitterService::getMentions() {
  fetch(FetchTable::mentions, {});
}

void TwitterService::getCurrentUser() {
  fetch(FetchTable::currentUser, {});
}

void TwitterService::getLists() {
  fetch(FetchTable::lists, {});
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
  const auto saved = writeFileAtomically(cacheFilePath(), *text);
  lines_.line(saved ? "Saved cached" : "Data did not encode. Sorry.");
}

}  // namespace tessary
