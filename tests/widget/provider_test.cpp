/*
 * Drives a Provider over a TwitterService whose API client is scripted, with a fixed clock, a
 * queue of chosen random draws and a picture reader that only records addresses. A test seeds
 * either the service's cache, which is answered inside the call, or the scripted reply to the home
 * request, which is published once the test drains the main queue. The answer is then compared
 * with what the fixture recorded: draws, addresses read, printed lines and whether the cache file
 * exists. Later tests call the feed selection and the picture loading directly, one table row at a
 * time.
 */
#include "widget/provider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <sstream>

#include "emulator/picture_maker.h"
#include "emulator/sample_data.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_api.h"
#include "widget/failure_reason.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using widgetkit::Timeline;

// The service and the provider both get a clock fixed here, so no time passes between caching a
// feed and asking for it, and entry dates can be compared exactly.
const TimePoint kNow = TimePoint{std::chrono::seconds{1797433445}};  // 2026-12-16T15:04:05Z

// An empty `picture` and a missing user are separate cases: the first gives a user without an
// address, the second no user at all, and then `picture` is ignored.
TweetPtr makeTweet(std::string id, std::string picture = "", TweetPtr retweet = nullptr,
                   bool withUser = true) {
  auto tweet = std::make_shared<Tweet>();
  tweet->id = std::move(id);
  tweet->createdAt = kNow;
  if (withUser) {
    tweet->user.emplace();
    tweet->user->picture = std::move(picture);
  }
  tweet->retweet = std::move(retweet);
  return tweet;
}

// Ids start at 100, so a drawn index shows in the result: index 7 is tweet "107", whose picture is
// at ".../107/me_normal.png".
std::vector<TweetPtr> makeTweets(int count) {
  std::vector<TweetPtr> tweets;
  for (int index = 0; index < count; ++index) {
    const std::string id = std::to_string(100 + index);
    tweets.push_back(makeTweet(id, "https://pics.example/" + id + "/me_normal.png"));
  }
  return tweets;
}

using testing::fetchNamed;
using testing::ScratchFolder;
using testing::ScriptedApi;

// Member order matters. The service and the provider are given raw pointers to the queue and the
// streams, and callbacks that use the fixture, so their pointers are declared last and released
// first. The scripted API comes after the queue and the streams because a held reply handler may
// still own the service, which must go while they exist. The folder outlives them all.
struct ProviderFixture {
  ScratchFolder folder;
  MainQueue queue;
  std::ostringstream serviceOutput;
  std::ostringstream providerOutput;
  ScriptedApi api;  // the home timeline answers "[]" at once unless a test says otherwise
  std::deque<std::size_t> draws;           // the random source answers these in turn
  std::vector<std::size_t> drawCounts;     // and records the counts it was asked for
  std::vector<std::string> readAddresses;  // every address the picture reader was given
  std::vector<Error> reported;             // the failures the host was answered with
  // What the picture reader answers for every address. Unset, as at the start, it is a failed
  // read, so pictures come out empty in tests that do not fill it.
  std::optional<std::string> pictureBytes;
  double drawingScale = 0;  // the largest drawing scale the provider is told; 0: none
  std::shared_ptr<TwitterService> service;
  std::shared_ptr<Provider> provider;

  // With `suite`, the service reads its credential from a shared suite in the folder.
  explicit ProviderFixture(bool suite = false) {
    TwitterService::Dependencies dependencies;
    // signIn() writes this same group.json, so a sign-in made by a test can reach the service only
    // when the fixture was built with `suite`.
    if (suite)
      dependencies.groupDefaults = UserDefaults(folder.path() / "group.json");
    dependencies.clock = fixedClock(kNow);
    dependencies.mainQueue = &queue;
    dependencies.output = &serviceOutput;
    dependencies.cacheFile = cacheFile();
    // A request without a scripted answer would be held until the test replied, and a timeline
    // waiting for it would never be answered; this gives an empty feed instead.
    answerFeed(ScriptedApi::Answer::body("[]"));
    dependencies.makeClient = api.factory();
    service = TwitterService::create(std::move(dependencies));
    // No credential: the start-up refresh changes nothing.
    EXPECT_TRUE(queue.drain(10s));

    Provider::Dependencies parts;
    parts.clock = fixedClock(kNow);
    // With no draws queued the index is 0, so a test that does not care gets the first tweet. A
    // queued index is returned without a check against `count`, so a test must queue only values
    // below the size of its feed.
    parts.randomIndex = [this](std::size_t count) {
      drawCounts.push_back(count);
      if (draws.empty())
        return std::size_t{0};
      const std::size_t index = draws.front();
      draws.pop_front();
      return index;
    };
    parts.pictureReader = PictureReader([this](const std::string& address) {
      readAddresses.push_back(address);
      return pictureBytes;
    });
    parts.placeholderPictureAddress = "https://pics.example/placeholder.png";
    // Reads the member at each call, so a test can set drawingScale after the fixture is built.
    parts.largestDrawingScale = [this] { return drawingScale; };
    parts.output = &providerOutput;
    provider = std::make_shared<Provider>(service, std::move(parts));
  }

  // Replaces the answer for home requests sent from now on; one already sent keeps the answer it
  // got.
  void answerFeed(ScriptedApi::Answer answer) { api.answer(fetchNamed("home"), std::move(answer)); }

  // Writes the credential through a UserDefaults object of its own, not through the service. The
  // values follow from the id: "7" gives "token-7" and "user7", so two accounts differ in
  // everything but the secret.
  void signIn(const std::string& userId) {
    UserDefaults suite(folder.path() / "group.json");
    // A failed assertion here ends only signIn(), not the test that called it; the test goes on,
    // marked as failed.
    ASSERT_TRUE(suite.set("debugUser", DefaultsDictionary{{"token", "token-" + userId},
                                                          {"secret", "secret"},
                                                          {"userID", userId},
                                                          {"screenName", "user" + userId}}));
  }

  std::filesystem::path cacheFile() const { return folder.path() / "feed-cache.json"; }

  // Puts the tweets into the cache in memory under the feed's key and writes no file. The tests of
  // the saving order rely on that: the file they look for can only come from the provider's own
  // request.
  void cacheFreshFeed(std::vector<TweetPtr> tweets) {
    service->modifyCache([&](TwitterCache& cache) {
      cache.captureResponse(TwitterService::feedKey, std::move(tweets));
    });
  }
};

// A null tweet becomes "(none)", so that it shows up as a mismatch in the comparison and does not
// crash the test.
std::vector<std::string> idsOf(const std::vector<TweetPtr>& tweets) {
  std::vector<std::string> ids;
  for (const TweetPtr& tweet : tweets)
    ids.push_back(tweet ? tweet->id : "(none)");
  return ids;
}

TEST(ProviderPlaceholder, IsNowWithNothingAndFetchesNothing) {
  ProviderFixture fixture;
  const SimpleEntry entry = fixture.provider->placeholder({});
  EXPECT_EQ(entry.date, kNow);
  EXPECT_EQ(entry.tweet, nullptr);
  EXPECT_FALSE(entry.profilePicture.has_value());
  EXPECT_TRUE(entry.feed.empty());
  // The count runs from the making of the service, so this also shows that the start-up refresh
  // sent no home request.
  EXPECT_EQ(fixture.api.requestCount(fetchNamed("home")), 0u);
  EXPECT_TRUE(fixture.readAddresses.empty());
  EXPECT_TRUE(fixture.drawCounts.empty());
}

TEST(ProviderTimeline, FiveHourlyEntriesFromAFreshFeedBeforeTheCallReturns) {
  ProviderFixture fixture;
  const std::vector<TweetPtr> tweets = makeTweets(10);
  fixture.cacheFreshFeed(tweets);
  // Index 3 comes twice on purpose: draws are independent, so two entries may show the same tweet,
  // and its picture address is then read once for each of them.
  fixture.draws = {7, 0, 9, 3, 3};

  std::optional<Timeline<SimpleEntry>> answer;
  // Starts at the value the test rejects, so a callback that never runs cannot pass for the right
  // order. The snapshot test starts from false for the same reason.
  bool savedBeforeAnswer = true;
  fixture.provider->getTimeline({}, [&](widgetkit::TimelineAnswer<SimpleEntry> timeline) {
    savedBeforeAnswer = std::filesystem::exists(fixture.cacheFile());
    answer = std::move(timeline.value());
  });

  ASSERT_TRUE(answer.has_value()) << "a fresh cache answers before getTimeline returns";
  EXPECT_FALSE(savedBeforeAnswer) << "the timeline answers first, then saves";
  EXPECT_TRUE(std::filesystem::exists(fixture.cacheFile()));
  EXPECT_EQ(answer->policy, widgetkit::ReloadPolicy::atEnd);
  ASSERT_EQ(answer->entries.size(), 5u);
  // Each of the five draws is made from all ten tweets, not from the three that the entry lists in
  // its feed.
  EXPECT_EQ(fixture.drawCounts, std::vector<std::size_t>(5, 10));
  const std::vector<std::string> picks{"107", "100", "109", "103", "103"};
  for (std::size_t n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    const SimpleEntry& entry = answer->entries[n];
    // Entry n is dated n hours after now: the first at 15:04:05, the fifth at 19:04:05.
    EXPECT_EQ(entry.date, kNow + std::chrono::hours(n));
    ASSERT_NE(entry.tweet, nullptr);
    EXPECT_EQ(entry.tweet->id, picks[n]);
    EXPECT_EQ(idsOf(entry.feed), (std::vector<std::string>{"100", "101", "102"}));
    EXPECT_TRUE(entry.profilePicture.has_value());
    EXPECT_EQ(fixture.readAddresses.at(n), "https://pics.example/" + picks[n] + "/me.png");
  }
  EXPECT_EQ(fixture.serviceOutput.str().find("About to save cache...\nSaved cached\n") !=
                std::string::npos,
            true)
      << fixture.serviceOutput.str();
  EXPECT_EQ(fixture.providerOutput.str(), "");
}

// The order is the reverse of the timeline's: by the time a snapshot's callback runs, the cache
// file is already written.
TEST(ProviderSnapshot, SavesTheCacheBeforeItAnswers) {
  ProviderFixture fixture;
  fixture.cacheFreshFeed(makeTweets(2));
  fixture.draws = {1};
  std::optional<SimpleEntry> answer;
  bool savedBeforeAnswer = false;
  fixture.provider->getSnapshot({}, [&](widgetkit::SnapshotAnswer<SimpleEntry> entry) {
    savedBeforeAnswer = std::filesystem::exists(fixture.cacheFile());
    answer = std::move(entry.value());
  });
  ASSERT_TRUE(answer.has_value()) << "a fresh cache answers before getSnapshot returns";
  EXPECT_TRUE(savedBeforeAnswer);
  EXPECT_EQ(answer->date, kNow);
  EXPECT_EQ(answer->tweet->id, "101");
  EXPECT_EQ(idsOf(answer->feed), (std::vector<std::string>{"100", "101"}));
}

TEST(ProviderTimeline, AnEmptyFeedStillAnswersWithThePlaceholderPicture) {
  ProviderFixture fixture;
  fixture.cacheFreshFeed({});
  std::optional<Timeline<SimpleEntry>> answer;
  fixture.provider->getTimeline(
      {}, [&](widgetkit::TimelineAnswer<SimpleEntry> timeline) { answer = timeline.value(); });
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->entries.size(), 5u);
  for (const SimpleEntry& entry : answer->entries) {
    EXPECT_EQ(entry.tweet, nullptr);
    EXPECT_TRUE(entry.feed.empty());
    // The picture is present but empty: the placeholder's address was read, once per entry, and
    // the fixture's reader returned no bytes.
    ASSERT_TRUE(entry.profilePicture.has_value());
    EXPECT_TRUE(entry.profilePicture->isEmpty());
  }
  EXPECT_TRUE(fixture.drawCounts.empty()) << "nothing to draw from";
  EXPECT_EQ(fixture.readAddresses,
            std::vector<std::string>(5, "https://pics.example/placeholder.png"));
}

TEST(ProviderTimeline, AfterANetworkReplyAnswersOnTheMainQueue) {
  ProviderFixture fixture;
  fixture.answerFeed(
      ScriptedApi::Answer::body(emulator::SampleData({.homeTimelineCount = 4}).homeTimelineJSON()));
  std::optional<Timeline<SimpleEntry>> answer;
  fixture.provider->getTimeline(
      {}, [&](widgetkit::TimelineAnswer<SimpleEntry> timeline) { answer = timeline.value(); });
  // The scripted reply has already arrived on this thread by now, so only the hop to the main
  // queue can still be keeping the answer back.
  EXPECT_FALSE(answer.has_value()) << "the publication waits for the main queue";
  ASSERT_TRUE(fixture.queue.drain(10s));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->entries.size(), 5u);
  EXPECT_EQ(answer->entries[0].feed.size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(fixture.cacheFile()));
}

TEST(ProviderFailure, PrintsTheErrorAnswersWithItAndNeverSaves) {
  struct Case {
    const char* label;
    bool snapshot;
    std::optional<Error> failure;
    std::string body;
  };
  // A row with `failure` set ignores `body`. The last row is a successful reply whose "id_str" is
  // a number, so the failure arises while reading it.
  const Case cases[] = {
      {"timeline, request fails", false, Error::status(401, "Could not authenticate you."), ""},
      {"snapshot, request fails", true, Error::status(503, "Over capacity"), ""},
      {"timeline, reply does not read", false, std::nullopt, R"([{"id_str": 5}])"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    ProviderFixture fixture;
    fixture.answerFeed(testCase.failure ? ScriptedApi::Answer::failure(*testCase.failure)
                                        : ScriptedApi::Answer::body(testCase.body));
    int answers = 0;
    bool withValue = false;
    // Takes either kind of answer, since snapshots and timelines have different types. It counts
    // the calls, so that a second answer to one request would be noticed.
    auto take = [&](const auto& answer) {
      ++answers;
      withValue = answer.has_value();
      if (!answer)
        fixture.reported.push_back(answer.error());
    };
    if (testCase.snapshot) {
      fixture.provider->getSnapshot({}, take);
    } else {
      fixture.provider->getTimeline({}, take);
    }
    ASSERT_TRUE(fixture.queue.drain(10s));
    EXPECT_EQ(answers, 1) << "answered once";
    EXPECT_FALSE(withValue) << "with the failure, not an entry";
    EXPECT_FALSE(std::filesystem::exists(fixture.cacheFile()));
    EXPECT_TRUE(fixture.readAddresses.empty());
    const std::string printed = fixture.providerOutput.str();
    ASSERT_EQ(fixture.reported.size(), 1u) << "the host is told once, with the answer";
    EXPECT_EQ(fixture.reported[0].message() + "\n", printed) << "the same failure as printed";
    if (testCase.failure) {
      EXPECT_EQ(printed, testCase.failure->message() + "\n");
      EXPECT_EQ(fixture.reported[0], *testCase.failure) << "kind and status unchanged";
    } else {
      EXPECT_EQ(fixture.reported[0].kind, Error::Kind::reading);
      EXPECT_FALSE(fixture.reported[0].keyPath.empty());
      // A reading error must also fit on one line, so the only line break is the one that ends it.
      EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
      EXPECT_NE(printed.find("id_str"), std::string::npos) << printed;
    }
    // The service announces a save with "About to save cache...", so the lower-case word is enough
    // to find an attempt even if no file came of it.
    EXPECT_EQ(fixture.serviceOutput.str().find("save"), std::string::npos);
  }
}

// A failure after a switch to another account (one the service refuses) withdraws what is
// shown, as a failed sign-in does, so that the host shows the placeholder with the failure's
// reason, not the previous account's tweets; the same account refused is answered with its
// failure as it stands (the host keeps the entry, marked stale).
TEST(ProviderFailure, AfterASwitchToAnotherAccountWithdrawsTheEntries) {
  struct Case {
    const char* label;
    std::string nextAccount;
    Error::Kind kind;
  };
  // Both rows start signed in as "7" and later get the same 401, so the account in the suite is
  // all that differs: "8" must turn the failure into a signIn error, while "7" must leave it an
  // httpStatus one.
  const Case cases[] = {
      {"another account, refused", "8", Error::Kind::signIn},
      {"the same account, refused", "7", Error::Kind::httpStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProviderFixture fixture(true);
    fixture.signIn("7");
    fixture.answerFeed(ScriptedApi::Answer::body(
        emulator::SampleData({.homeTimelineCount = 4}).homeTimelineJSON()));
    std::optional<widgetkit::TimelineAnswer<SimpleEntry>> first;
    fixture.provider->getTimeline(
        {}, [&](widgetkit::TimelineAnswer<SimpleEntry> timeline) { first = timeline; });
    ASSERT_TRUE(fixture.queue.drain(10s));
    // The outer optional tells whether the provider answered at all, the inner value whether it
    // answered with a timeline. This first success is needed: without it there would be no earlier
    // account's entries to withdraw.
    ASSERT_TRUE(first.has_value() && first->has_value());
    ASSERT_EQ((*first)->entries.size(), 5u);

    fixture.signIn(c.nextAccount);
    // Nothing fresh in the cache: the next timeline asks the service.
    fixture.service->modifyCache(
        [](TwitterCache& cache) { cache = TwitterCache(fixedClock(kNow)); });
    fixture.answerFeed(
        ScriptedApi::Answer::failure(Error::status(401, "Could not authenticate you.")));
    std::optional<widgetkit::TimelineAnswer<SimpleEntry>> next;
    fixture.provider->getTimeline(
        {}, [&](widgetkit::TimelineAnswer<SimpleEntry> timeline) { next = timeline; });
    ASSERT_TRUE(fixture.queue.drain(10s));
    ASSERT_TRUE(next.has_value());
    ASSERT_FALSE(next->has_value());
    EXPECT_EQ(next->error().kind, c.kind);
    // Both kinds must read the same to a person, although one is a status error and the other a
    // sign-in error.
    EXPECT_EQ(reasonForPeople(next->error()),
              "The service refused the sign-in (HTTP 401): run `tessaryctl login`");
  }
}

TEST(ProviderFeedSelection, TakesTheFirstThreeObjectsWhereverTheyStand) {
  const std::vector<TweetPtr> ten = makeTweets(10);
  const std::vector<TweetPtr> repeated{ten[0], ten[1], ten[2], ten[3], ten[4], ten[1], ten[6]};
  // A different object with the same id as the first is not the same tweet.
  const std::vector<TweetPtr> twin{ten[0], makeTweet("100"), ten[2], ten[3]};
  struct Case {
    const char* label;
    std::vector<TweetPtr> tweets;
    std::vector<TweetPtr> expected;
  };
  // Places are kept when they hold one of the first three objects. In `repeated`, ten[1] stands
  // again at index 5 and is kept as a fourth item, while ten[3], ten[4] and ten[6] are dropped. In
  // `twin`, the second tweet shares the id "100" but is taken for its own place.
  const Case cases[] = {
      {"ten tweets", ten, {ten[0], ten[1], ten[2]}},
      {"two tweets", {ten[0], ten[1]}, {ten[0], ten[1]}},
      {"no tweets", {}, {}},
      {"object at 1 and 5", repeated, {ten[0], ten[1], ten[2], ten[1]}},
      {"equal ids, other object", twin, {twin[0], twin[1], twin[2]}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    // Comparing the vectors compares pointers, so a different tweet with an equal id would fail
    // here.
    EXPECT_EQ(Provider::feedSelection(testCase.tweets), testCase.expected);
  }
}

TEST(ProviderProfilePicture, ReadsTheRightAddress) {
  const TweetPtr author = makeTweet("1", "https://pics.example/original_normal.png");
  const TweetPtr authorless = makeTweet("2", "", nullptr, /*withUser=*/false);
  struct Case {
    const char* label;
    TweetPtr tweet;
    std::optional<std::string> read;  // nothing: no read at all
  };
  // A row ends in one of three ways. A usable address is read with each "_normal" removed; a
  // missing, empty or unparsable one, such as the one with a space, gives way to the placeholder;
  // a local file or a relative address causes no read, not even of the placeholder.
  const Case cases[] = {
      {"own picture, _normal removed", makeTweet("3", "https://pics.example/u/photo_normal.png"),
       "https://pics.example/u/photo.png"},
      {"_normal twice", makeTweet("4", "https://pics.example/a_normal/b_normal.jpg"),
       "https://pics.example/a/b.jpg"},
      {"case-sensitive", makeTweet("5", "https://pics.example/x_NORMAL.png"),
       "https://pics.example/x_NORMAL.png"},
      {"retweet: the retweeted author's",
       makeTweet("6", "https://pics.example/retweeter_normal.png", author),
       "https://pics.example/original.png"},
      {"retweet of an authorless tweet: the retweeter's",
       makeTweet("7", "https://pics.example/retweeter_normal.png", authorless),
       "https://pics.example/retweeter.png"},
      {"no tweet", nullptr, "https://pics.example/placeholder.png"},
      {"no user", authorless, "https://pics.example/placeholder.png"},
      {"empty address", makeTweet("8", ""), "https://pics.example/placeholder.png"},
      {"address that does not parse", makeTweet("9", "https://pics.example/a b.png"),
       "https://pics.example/placeholder.png"},
      {"a local file is never opened", makeTweet("10", "file:///etc/passwd"), std::nullopt},
      {"nor a relative address", makeTweet("11", "photo_normal.png"), std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    // A new fixture for each row, so that the recorded addresses belong to that row alone.
    ProviderFixture fixture;
    const Image picture = fixture.provider->loadProfilePicture(testCase.tweet);
    // Empty in every row because the reader has no bytes to give; what this test tells apart is
    // the address.
    EXPECT_TRUE(picture.isEmpty());
    if (testCase.read) {
      EXPECT_EQ(fixture.readAddresses, std::vector<std::string>{*testCase.read});
    } else {
      EXPECT_TRUE(fixture.readAddresses.empty());
    }
  }
}

TEST(ProviderProfilePicture, DecodesWhatArrivesAndDropsWhatDoesNot) {
  const auto png = emulator::makeAvatarPNG(7, 48);
  ASSERT_TRUE(png.has_value());
  struct Case {
    const char* label;
    std::optional<std::string> bytes;
    int width;
  };
  // Width 0 stands for an empty picture. The last row cuts the PNG at half its bytes: a picture
  // that breaks off must be dropped whole, not kept in part.
  const Case cases[] = {
      {"a picture", std::string(png->begin(), png->end()), 48},
      {"a failed read", std::nullopt, 0},
      {"bytes that are no picture", std::string("<html>not found</html>"), 0},
      {"half a picture", std::string(png->begin(), png->begin() + png->size() / 2), 0},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    ProviderFixture fixture;
    fixture.pictureBytes = testCase.bytes;
    const Image picture =
        fixture.provider->loadProfilePicture(makeTweet("1", "https://pics.example/p.png"));
    EXPECT_EQ(picture.width(), testCase.width);
    // The sample avatar is square, so one number checks both sides.
    EXPECT_EQ(picture.height(), testCase.width);
  }
}

// Five entries kept five full-size pictures for a 60-point frame: a picture is kept at most
// as large as the frame at the largest scale it is drawn at, each side apart.
TEST(ProviderProfilePicture, IsKeptNoLargerThanItsFrameAtTheLargestDrawingScale) {
  const auto large = emulator::makeAvatarPNG(7, 400);
  const auto small = emulator::makeAvatarPNG(7, 48);
  ASSERT_TRUE(large.has_value() && small.has_value());
  struct Case {
    const char* label;
    // Points at one of the two pictures above, which outlive the table.
    const std::vector<std::uint8_t>* png;
    double scale;
    int side;
  };
  // The limit is 60 points times the scale, rounded up: 1.5 gives 90, and 1.01 gives 60.6, so 61.
  // It only ever shrinks: at scale 8 the limit of 480 leaves the 400-pixel picture alone, and at
  // scale 2 the limit of 120 leaves the 48-pixel one. Scale 0 means no limit.
  const Case cases[] = {
      {"no scale known: as read", &*large, 0, 400},
      {"scale 1", &*large, 1, 60},
      {"scale 2", &*large, 2, 120},
      {"scale 1.5", &*large, 1.5, 90},
      {"a fraction of a pixel rounds up", &*large, 1.01, 61},
      {"scale 8: the frame is larger than the picture", &*large, 8, 400},
      {"a small picture is never enlarged", &*small, 2, 48},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    ProviderFixture fixture;
    fixture.pictureBytes = std::string(testCase.png->begin(), testCase.png->end());
    fixture.drawingScale = testCase.scale;
    const Image picture =
        fixture.provider->loadProfilePicture(makeTweet("1", "https://pics.example/p.png"));
    EXPECT_EQ(picture.width(), testCase.side);
    EXPECT_EQ(picture.height(), testCase.side);
  }
}

}  // namespace
}  // namespace tessary
