// The widget's timeline provider: answers the host's placeholder at once, and its snapshot
// and timeline requests from the service's home feed, each entry with a randomly picked
// tweet, that tweet's author's picture (read while the entry is built) and the first three
// tweets of the feed. A failed feed is printed as one whole line (through the process's line
// writer) and is the request's answer, as the service's Error. Every request first reads the
// credential again: without one the service may use (nobody signed in, or one issued by
// another service), the line saying so is printed, a snapshot is the placeholder and a
// timeline's answer is the signIn Error with that line.
//
//   auto provider = std::make_shared<Provider>(service, Provider::Dependencies::standard(s));
//   provider->getTimeline(context, [](widgetkit::TimelineAnswer<SimpleEntry> answer) { ... });
//
// Thread rules: the host may call from any thread. Everything after the feed arrives (picks,
// picture reads, saveCache(), the answer) runs where the service calls the feed completion:
// on the calling thread for a fresh cached feed, else on the main queue or the client's
// thread. Copies of a provider's parts are shared by its pending completions.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "twitter_service/twitter_service.h"
#include "widget/picture_reader.h"
#include "widget/simple_entry.h"
#include "widgetkit/timeline.h"

namespace tessary {

struct Settings;

class Provider final : public widgetkit::TimelineProvider<SimpleEntry> {
 public:
  // A number drawn uniformly from 0 ..< count (count > 0).
  using RandomIndex = std::function<std::size_t(std::size_t count)>;

  struct Dependencies {
    Clock clock = systemClock();
    RandomIndex randomIndex = systemRandomIndex();
    PictureReader pictureReader = PictureReader::overWeb(std::chrono::seconds(10));
    // Read instead of an author's picture address that does not parse.
    std::string placeholderPictureAddress;
    // The largest scale (pixels per point) the entries are drawn at, asked at each picture
    // read: a picture is kept no larger than its frame at that scale, resampled as drawing
    // would, so that five entries do not hold five full-size pictures. Empty: kept as read.
    std::function<double()> largestDrawingScale;
    std::ostream* output = nullptr;  // nullptr: standard output

    // The system's random source, the web within the settings' picture time limit, the
    // settings' placeholder picture address, and their scale as the largest drawing scale.
    static Dependencies standard(const Settings& settings);
  };

  static RandomIndex systemRandomIndex();

  Provider(std::shared_ptr<TwitterService> twitter, Dependencies dependencies);

  SimpleEntry placeholder(const widgetkit::TimelineProviderContext& context) override;
  void getSnapshot(const widgetkit::TimelineProviderContext& context,
                   SnapshotCompletion completion) override;
  void getTimeline(const widgetkit::TimelineProviderContext& context,
                   TimelineCompletion completion) override;

  // The picture of the tweet's author (of the retweeted tweet's author for a retweet), read
  // from its address with every "_normal" removed; the placeholder address when there is no
  // usable address; the empty image when nothing readable arrives. A side longer than the
  // picture's frame at the largest drawing scale is resampled down to it.
  Image loadProfilePicture(const TweetPtr& tweet) const;

  // The tweets whose first position in `tweets` (by object) is 0, 1 or 2, in order.
  static std::vector<TweetPtr> feedSelection(const std::vector<TweetPtr>& tweets);

  const std::shared_ptr<TwitterService>& twitter() const { return twitter_; }

 private:
  struct Parts;
  static SimpleEntry makeEntry(const Parts& parts, const std::vector<TweetPtr>& tweets,
                               TimePoint date);
  static Image loadProfilePicture(const Parts& parts, const TweetPtr& tweet);
  // Prints the failure's line, and gives the failure back as the answer's.
  static std::unexpected<Error> failed(const Parts& parts, Error error);
  // Reads the credential again; prints and returns why it may not be used, if so.
  std::optional<Error> signInProblem() const;

  // The account whose tweets the last timeline showed: a failure after a switch to another
  // account (one the service refuses, say) answers with no entries, so that the old account's
  // tweets are not shown on as the new one's.
  struct ShownAccount;

  std::shared_ptr<TwitterService> twitter_;
  std::shared_ptr<const Parts> parts_;
  std::shared_ptr<ShownAccount> shown_;
};

}  // namespace tessary
