#include "twitter_service/twitter_service.h"

#include <iostream>
#include <streambuf>
#include <string_view>
#include <utility>

#include "app/settings.h"
#include "base/files.h"
#include "model/records.h"
#include "twitter_service/cache/store_url.h"
#include "twitter_service/feed_merge.h"

namespace tessary {

// Whole diagnostic lines onto the output, one line at a time from any thread. The cache
// prints through stream(); it is only ever used under the service's lock, so the line being
// put together there has one writer at a time.
class TwitterService::Diagnostics {
 public:
  explicit Diagnostics(std::ostream& output) : output_(output), lines_(*this), stream_(&lines_) {}

  void line(std::string_view text) {
    std::lock_guard lock(mutex_);
    output_ << text << '\n';
    output_.flush();
  }

  std::ostream* stream() { return &stream_; }

 private:
  class LineBuffer : public std::streambuf {
   public:
    explicit LineBuffer(Diagnostics& owner) : owner_(owner) {}

   protected:
    int_type overflow(int_type character) override {
      if (traits_type::eq_int_type(character, traits_type::eof())) {
        return traits_type::not_eof(character);
      }
      const char c = traits_type::to_char_type(character);
      if (c == '\n') {
        owner_.line(pending_);
        pending_.clear();
      } else {
        pending_.push_back(c);
      }
      return character;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
      for (std::streamsize i = 0; i < count; ++i)
        overflow(traits_type::to_int_type(text[i]));
      return count;
    }

   private:
    Diagnostics& owner_;
    std::string pending_;
  };

  std::mutex mutex_;
  std::ostream& output_;
  LineBuffer lines_;
  std::ostream stream_;
};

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
  auto text = [&](std::string_view key) -> const std::string* {
    const auto entry = dictionary->find(key);
    return entry == dictionary->end() ? nullptr : entry->second.asString();
  };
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

// A missing, unreadable or undecodable file starts an empty cache, silently.
TwitterCache loadCache(const std::filesystem::path& file, const Clock& clock,
                       std::ostream* diagnostics) {
  auto bytes = readRegularFile(file);
  if (!bytes)
    return TwitterCache(clock, diagnostics);
  auto cache = TwitterCache::read(*bytes, clock, diagnostics);
  if (!cache)
    return TwitterCache(clock, diagnostics);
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
      diagnostics_(
          std::make_shared<Diagnostics>(dependencies_.output ? *dependencies_.output : std::cout)),
      credential_(*this, readCredential(dependencies_.groupDefaults)),
      cache_(loadCache(cacheFilePath(), dependencies_.clock, diagnostics_->stream())),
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
  const auto credential = this->credential();
  if (!credential)
    return;
  auto userClient = dependencies_.makeClient(
      dependencies_.clientConfig,
      api::UserToken{.token = credential->accessToken, .secret = credential->accessTokenSecret});
  std::shared_ptr<api::TwitterClient> previous;
  {
    std::lock_guard lock(mutex_);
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

// ---- published values and the cache ----

template <class T>
void TwitterService::publish(Published<T>& property, T value) {
  objectWillChange().send();
  std::lock_guard lock(mutex_);
  property.assignAfterNotice(std::move(value));
}

std::optional<TwitterService::RequestAccessTokenResponse> TwitterService::credential() const {
  std::lock_guard lock(mutex_);
  return *credential_;
}

std::optional<User> TwitterService::currentUser() const {
  std::lock_guard lock(mutex_);
  return *currentUser_;
}

std::vector<TweetPtr> TwitterService::Feed() const {
  std::lock_guard lock(mutex_);
  return *feed_;
}

std::vector<TweetPtr> TwitterService::Mentions() const {
  std::lock_guard lock(mutex_);
  return *mentions_;
}

std::vector<ListPtr> TwitterService::Lists() const {
  std::lock_guard lock(mutex_);
  return *lists_;
}

TwitterCache TwitterService::cache() const {
  std::lock_guard lock(mutex_);
  return cache_;
}

void TwitterService::modifyCache(const std::function<void(TwitterCache&)>& change) {
  std::lock_guard lock(mutex_);
  change(cache_);
}

std::shared_ptr<api::TwitterClient> TwitterService::client() const {
  std::lock_guard lock(mutex_);
  return client_;
}

std::optional<std::string> TwitterService::accountId() const {
  if (dependencies_.standardDefaults) {
    if (auto id = dependencies_.standardDefaults->stringForKey(currentAccountIDKey))
      return id;
  }
  std::lock_guard lock(mutex_);
  if (currentUser_->has_value())
    return (*currentUser_)->id;
  return std::nullopt;
}

// ---- fetches ----

void TwitterService::getFeed(FeedCompletion completion) {
  std::optional<TwitterDataResponse> fresh;
  std::shared_ptr<api::TwitterClient> client;
  {
    std::lock_guard lock(mutex_);
    fresh = cache_.storedResponse(feedKey);
    if (!fresh)
      client = client_;
  }

  if (fresh) {
    auto tweets = withoutRepeatedTweets(std::move(fresh->tweets).value_or(std::vector<TweetPtr>{}));
    publish(feed_, tweets);
    if (completion)
      completion(std::move(tweets));
    {
      std::lock_guard lock(mutex_);
      cache_.purgeOutdatedResponses();
    }
    notifyWillChange();
    return;
  }

  auto onReply = [weak = weak_from_this(), queue = &mainQueue_, clock = dependencies_.clock,
                  completion](std::string body) {
    auto tweets = readTweets(body, ReadContext::apiReply(clock));
    if (!tweets) {
      if (completion) {
        completion(std::unexpected(
            FeedError{.source = FeedError::Source::decoding, .message = tweets.error().message()}));
      }
      return;
    }
    std::vector<TweetPtr> cached;
    if (auto service = weak.lock()) {
      std::lock_guard lock(service->mutex_);
      if (auto last = service->cache_.lastResponse(feedKey); last && last->tweets) {
        cached = std::move(*last->tweets);
      }
    }
    auto feed = mergeFeed(std::move(*tweets), cached);

    queue->async([weak, feed = std::move(feed), completion] {
      if (auto service = weak.lock()) {
        service->publish(service->feed_, feed);
        std::lock_guard lock(service->mutex_);
        service->cache_.captureResponse(feedKey, feed);
      }
      if (completion)
        completion(feed);
      if (auto service = weak.lock()) {
        {
          std::lock_guard lock(service->mutex_);
          service->cache_.purgeOutdatedResponses();
        }
        service->notifyWillChange();
      }
    });
  };
  auto onFailure = [completion](api::ApiError error) {
    if (completion) {
      completion(std::unexpected(
          FeedError{.source = FeedError::Source::request, .message = error.text()}));
    }
  };
  client->homeTimeline(std::move(onReply), std::move(onFailure));
}

void TwitterService::getMentions() {
  std::optional<TwitterDataResponse> fresh;
  std::shared_ptr<api::TwitterClient> client;
  {
    std::lock_guard lock(mutex_);
    fresh = cache_.storedResponse(mentionsKey);
    if (!fresh)
      client = client_;
  }

  if (fresh) {
    publish(mentions_, std::move(fresh->tweets).value_or(std::vector<TweetPtr>{}));
    return;
  }

  auto onReply = [weak = weak_from_this(), queue = &mainQueue_, clock = dependencies_.clock,
                  diagnostics = diagnostics_](std::string body) {
    auto tweets = readTweets(body, ReadContext::apiReply(clock));
    if (!tweets) {
      diagnostics->line(tweets.error().message());
      return;
    }
    queue->async([weak, tweets = std::move(*tweets)] {
      auto service = weak.lock();
      if (!service)
        return;
      service->publish(service->mentions_, tweets);
      std::lock_guard lock(service->mutex_);
      service->cache_.captureResponse(mentionsKey, tweets);
    });
  };
  auto onFailure = [diagnostics = diagnostics_](api::ApiError error) {
    diagnostics->line(error.text());
  };
  client->mentionsTimeline(std::move(onReply), std::move(onFailure));
}

void TwitterService::getCurrentUser() {
  std::optional<TwitterDataResponse> last;
  std::shared_ptr<api::TwitterClient> client;
  {
    std::lock_guard lock(mutex_);
    last = cache_.lastResponse(currentUserKey);
    client = client_;
  }

  if (last) {
    std::optional<User> user;
    if (last->users && !last->users->empty())
      user = last->users->front();
    publish(currentUser_, std::move(user));
    notifyWillChange();
  }

  // The reply handler keeps the service alive until it has finished.
  auto onReply = [self = shared_from_this()](std::string body) {
    auto user = readUser(body, ReadContext::apiReply(self->dependencies_.clock));
    if (!user) {
      self->diagnostics_->line(user.error().message());
      return;
    }
    if (self->dependencies_.standardDefaults) {
      // A defaults file that cannot be saved only costs the lists request its account id.
      (void)self->dependencies_.standardDefaults->set(currentAccountIDKey, DefaultsValue{user->id});
    }
    self->mainQueue_.async([self, user = std::move(*user)] {
      self->publish(self->currentUser_, std::optional<User>(user));
      self->notifyWillChange();
    });
  };
  auto onFailure = [diagnostics = diagnostics_](api::ApiError error) {
    diagnostics->line("Error: " + error.text());
  };
  client->verifyCredentials(std::move(onReply), std::move(onFailure));
}

void TwitterService::getLists() {
  std::optional<TwitterDataResponse> fresh;
  std::shared_ptr<api::TwitterClient> client;
  {
    std::lock_guard lock(mutex_);
    fresh = cache_.storedResponse(ownedListsKey);
    if (!fresh)
      client = client_;
  }

  if (fresh) {
    publish(lists_, std::move(fresh->lists).value_or(std::vector<ListPtr>{}));
    notifyWillChange();
    return;
  }

  const auto id = accountId();
  if (!id)
    return;

  auto onReply = [weak = weak_from_this(), queue = &mainQueue_, clock = dependencies_.clock,
                  diagnostics = diagnostics_](std::string body) {
    auto lists = readLists(body, ReadContext::apiReply(clock));
    if (!lists) {
      diagnostics->line(lists.error().message());
      return;
    }
    queue->async([weak, lists = std::move(*lists)] {
      auto service = weak.lock();
      if (!service)
        return;
      service->publish(service->lists_, lists);
      {
        std::lock_guard lock(service->mutex_);
        service->cache_.captureResponse(ownedListsKey, lists);
      }
      service->notifyWillChange();
    });
  };
  auto onFailure = [diagnostics = diagnostics_](api::ApiError error) {
    diagnostics->line(error.text());
  };
  client->ownedLists(*id, std::move(onReply), std::move(onFailure));
}

// ---- saving ----

void TwitterService::saveCache() {
  diagnostics_->line("About to save cache...");
  std::expected<std::string, EncodeError> text;
  {
    std::lock_guard lock(mutex_);
    text = cache_.write();
  }
  if (!text)
    return;
  const auto saved = writeFileAtomically(cacheFilePath(), *text);
  diagnostics_->line(saved ? "Saved cached" : "Data did not encode. Sorry.");
}

}  // namespace tessary
