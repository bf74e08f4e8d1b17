#include "widget/provider.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "base/line_writer.h"
#include "base/mutex.h"
#include "model/web_address.h"
#include "settings/settings.h"
#include "ui/resample_cache.h"
#include "widget/failure_reason.h"
#include "widget/tweet_view.h"

namespace tessary {

struct Provider::Parts {
  Dependencies dependencies;
  LineWriter lines{dependencies.output};
};

struct Provider::ShownAccount {
  Mutex mutex;
  std::optional<std::string> userId GUARDED_BY(mutex);
};

Provider::Dependencies Provider::Dependencies::standard(const Settings& settings) {
  Dependencies dependencies;
  dependencies.pictureReader = PictureReader::overWeb(settings.pictureTimeLimit);
  dependencies.placeholderPictureAddress = settings.placeholderPictureAddress;
  dependencies.largestDrawingScale = [scale = settings.scale] { return scale; };
  return dependencies;
}

Provider::RandomIndex Provider::systemRandomIndex() {
  return [](std::size_t count) {
    std::random_device source;
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(source);
  };
}

Provider::Provider(std::shared_ptr<TwitterService> twitter, Dependencies dependencies)
    : twitter_(std::move(twitter)),
      parts_(std::make_shared<const Parts>(Parts{std::move(dependencies)})),
      shown_(std::make_shared<ShownAccount>()) {}

SimpleEntry Provider::placeholder(const widgetkit::TimelineProviderContext&) {
  return SimpleEntry{parts_->dependencies.clock(), nullptr, std::nullopt, {}};
}

// Sign-in changes reach a running widget here: the suite is read again before every request,
// and without a credential the service may use, nobody's tweets are shown.
std::optional<Error> Provider::signInProblem() const {
  twitter_->refreshCredential();
  auto problem = twitter_->signInProblem();
  if (!problem)
    return std::nullopt;
  return failed(*parts_, Error::signIn(*problem)).error();
}

void Provider::getSnapshot(const widgetkit::TimelineProviderContext& context,
                           SnapshotCompletion completion) {
  if (signInProblem()) {
    completion(placeholder(context));
    return;
  }
  twitter_->getFeed(
      [twitter = twitter_, parts = parts_, completion = std::move(completion)](FeedResult feed) {
        if (!feed) {
          completion(failed(*parts, feed.error()));
          return;
        }
        SimpleEntry entry =
            makeEntry(*parts, *feed, parts->dependencies.clock() + std::chrono::hours(0));
        // A snapshot saves before it answers; a timeline answers first.
        twitter->saveCache();
        completion(std::move(entry));
      });
}

void Provider::getTimeline(const widgetkit::TimelineProviderContext&,
                           TimelineCompletion completion) {
  if (auto problem = signInProblem()) {
    // The host withdraws what it shows and shows the placeholder, with this line as why.
    completion(std::unexpected(std::move(*problem)));
    return;
  }
  const auto credential = twitter_->credential();
  std::string account = credential ? credential->userId : std::string();
  twitter_->getFeed([twitter = twitter_, parts = parts_, shown = shown_,
                     account = std::move(account),
                     completion = std::move(completion)](FeedResult feed) {
    if (!feed) {
      auto failure = failed(*parts, feed.error());
      bool otherAccount = false;
      {
        MutexLock lock(shown->mutex);
        otherAccount = shown->userId && *shown->userId != account;
      }
      // The entries shown are another account's: they are withdrawn as for a failed sign-in,
      // and the placeholder stands with the failure's reason.
      if (otherAccount) {
        completion(std::unexpected(Error::signIn(reasonForPeople(feed.error()))));
        return;
      }
      completion(std::move(failure));
      return;
    }
    {
      MutexLock lock(shown->mutex);
      shown->userId = account;
    }
    std::vector<SimpleEntry> entries;
    const TimePoint now = parts->dependencies.clock();
    for (int hours = 0; hours < 5; ++hours) {
      entries.push_back(makeEntry(*parts, *feed, now + std::chrono::hours(hours)));
    }
    completion(
        widgetkit::Timeline<SimpleEntry>{std::move(entries), widgetkit::ReloadPolicy::atEnd});
    twitter->saveCache();
  });
}

Image Provider::loadProfilePicture(const TweetPtr& tweet) const {
  return loadProfilePicture(*parts_, tweet);
}

std::vector<TweetPtr> Provider::feedSelection(const std::vector<TweetPtr>& tweets) {
  std::vector<TweetPtr> selection;
  for (const TweetPtr& tweet : tweets) {
    // The first place the same object stands; a later repeat of one of the first three is
    // taken again at its own place.
    std::size_t first = 0;
    while (tweets[first] != tweet)
      ++first;
    if (first <= 2)
      selection.push_back(tweet);
  }
  return selection;
}

SimpleEntry Provider::makeEntry(const Parts& parts, const std::vector<TweetPtr>& tweets,
                                TimePoint date) {
  TweetPtr tweet;
  if (!tweets.empty())
    tweet = tweets[parts.dependencies.randomIndex(tweets.size())];
  Image picture = loadProfilePicture(parts, tweet);
  return SimpleEntry{date, std::move(tweet), std::move(picture), feedSelection(tweets)};
}

namespace {

const User* pictureOwner(const TweetPtr& tweet) {
  if (!tweet)
    return nullptr;
  if (tweet->retweet && tweet->retweet->user)
    return &*tweet->retweet->user;
  return tweet->user ? &*tweet->user : nullptr;
}

std::string withoutNormal(std::string text) {
  static constexpr std::string_view kNormal = "_normal";
  for (auto at = text.find(kNormal); at != std::string::npos; at = text.find(kNormal, at)) {
    text.erase(at, kNormal.size());
  }
  return text;
}

// The picture no larger than its frame at the scale: each side apart, since the frame
// stretches it to a square. Drawn at that scale it gives the pixels the full picture gave.
Image atMostDrawnSize(Image picture, double scale) {
  if (!(scale > 0) || picture.isEmpty())
    return picture;
  // A hair under a whole number is that number (1.1 x 60 is 66.00000000000001).
  const int side = static_cast<int>(std::ceil(kProfilePictureSide * scale - 1e-9));
  const int width = std::min(picture.width(), side);
  const int height = std::min(picture.height(), side);
  if (width == picture.width() && height == picture.height())
    return picture;
  Image smaller = ui::resampled(picture, width, height);
  return smaller.isEmpty() ? picture : smaller;
}

}  // namespace

Image Provider::loadProfilePicture(const Parts& parts, const TweetPtr& tweet) {
  const User* user = pictureOwner(tweet);
  const std::string text = user ? withoutNormal(user->picture) : std::string();
  const std::string& address =
      isValidWebAddress(text) ? text : parts.dependencies.placeholderPictureAddress;
  Image picture = parts.dependencies.pictureReader.read(address);
  if (!parts.dependencies.largestDrawingScale)
    return picture;
  return atMostDrawnSize(std::move(picture), parts.dependencies.largestDrawingScale());
}

// Through the process's line writer, so that the line never mixes with the service's; then
// to the host with the answer, where a refused credential is told from a network failure.
std::unexpected<Error> Provider::failed(const Parts& parts, Error error) {
  parts.lines.line(error.message());
  return std::unexpected(std::move(error));
}

}  // namespace tessary
