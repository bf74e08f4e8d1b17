// Many host threads at once: four threads ask one provider for timelines, snapshots and
// placeholders, round after round, while the emulator's replies are published on a main
// queue that a thread of its own runs, every answer saves the cache, and another thread keeps
// reading the cache file back. Every answer must be whole and the file must always read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/files.h"
#include "emulator/emulator.h"
#include "emulator/picture_maker.h"
#include "tests/support/emulator_service.h"
#include "tests/support/line_recorder.h"
#include "tests/support/test_clock.h"
#include "widget/provider.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using testing::EmulatorService;
using testing::LineRecorder;
using testing::testNow;

constexpr int kHostThreads = 4;
constexpr int kRounds = 20;
constexpr int kRoundsPerRefresh = 4;  // then the cached feed has aged past 180 s
constexpr auto kAnswerLimit = 10s;    // each answer should take milliseconds

// Problems seen on any thread, reported at the end (with the first few in full).
class Problems {
 public:
  void add(std::string problem) {
    std::lock_guard lock(mutex_);
    problems_.push_back(std::move(problem));
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return problems_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> problems_;
};

// One answer that a host thread waits for, with a time limit.
template <class Value>
class Answer {
 public:
  void give(Value value) {
    {
      std::lock_guard lock(mutex_);
      ++count_;
      value_ = std::move(value);
    }
    given_.notify_all();
  }
  // The value, or nothing when none came in time; `count` tells how often it was given.
  std::optional<Value> wait(int& count) {
    std::unique_lock lock(mutex_);
    given_.wait_for(lock, kAnswerLimit, [&] { return count_ > 0; });
    count = count_;
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable given_;
  int count_ = 0;
  std::optional<Value> value_;
};

// What is wrong with one entry built from a feed, or "" when nothing is.
std::string entryProblem(const SimpleEntry& entry, TimePoint expectedDate) {
  if (entry.date != expectedDate)
    return "a date off its hour";
  if (!entry.tweet || entry.tweet->id.empty() || !entry.tweet->user)
    return "no whole tweet";
  if (!entry.profilePicture || entry.profilePicture->isEmpty())
    return "no picture";
  if (entry.feed.size() != 3 ||
      std::ranges::any_of(entry.feed, [](const TweetPtr& tweet) { return !tweet; }))
    return "a feed selection of " + std::to_string(entry.feed.size()) + " tweets";
  return "";
}

std::string timelineProblem(const widgetkit::Timeline<SimpleEntry>& timeline, TimePoint now) {
  if (timeline.entries.size() != 5)
    return std::to_string(timeline.entries.size()) + " entries";
  if (timeline.policy != widgetkit::ReloadPolicy::atEnd)
    return "a reload policy other than at end";
  for (std::size_t n = 0; n < timeline.entries.size(); ++n) {
    const auto& entry = timeline.entries[n];
    if (auto problem = entryProblem(entry, now + std::chrono::hours(n)); !problem.empty())
      return "entry " + std::to_string(n) + ": " + problem;
    if (entry.feed != timeline.entries.front().feed)
      return "entry " + std::to_string(n) + ": another feed selection";
  }
  return "";
}

// What is wrong with the cache file as it stands, or "" when it reads as a cache (a missing
// file is fine before the first save).
std::string cacheFileProblem(const std::filesystem::path& file, const Clock& clock) {
  auto bytes = readWholeFile(file);
  if (!bytes)
    return bytes.error().errorNumber == ENOENT ? "" : bytes.error().message();
  auto cache = TwitterCache::read(*bytes, clock);
  if (!cache)
    return "the cache file does not read: " + cache.error().message();
  auto feed = cache->lastResponse(TwitterService::feedKey);
  if (feed && (!feed->tweets || feed->tweets->empty()))
    return "the saved feed is empty";
  return "";
}

class ProviderStressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = backend.start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(backend.signIn());
    auto png = emulator::makeAvatarPNG(7, emulator::kNormalPictureSize);
    ASSERT_TRUE(png);
    picture = std::string(png->begin(), png->end());

    TwitterService::Dependencies d = backend.dependencies(5s);
    d.clock = clock;
    d.mainQueue = &queue;
    d.output = &serviceOutput.stream();
    service = TwitterService::create(std::move(d));

    Provider::Dependencies parts;
    parts.clock = clock;
    parts.randomIndex = [draws = std::make_shared<std::atomic<std::size_t>>(0)](std::size_t count) {
      return draws->fetch_add(1) % count;
    };
    parts.pictureReader = PictureReader([this](const std::string&) {
      ++pictureReads;
      return std::optional<std::string>(picture);
    });
    parts.placeholderPictureAddress = "http://127.0.0.1:1/placeholder.png";
    parts.output = &providerOutput.stream();
    provider = std::make_shared<Provider>(service, std::move(parts));

    mainThread = std::thread([this] { queue.run(); });
  }

  void TearDown() override {
    if (mainThread.joinable()) {
      queue.stop();
      mainThread.join();
    }
    // Replies still in flight hold the service; the server lets them go, and the queue then
    // runs what they scheduled until the service is gone.
    std::weak_ptr<TwitterService> weak = service;
    provider.reset();
    service.reset();
    server.stop();
    EXPECT_TRUE(queue.runUntil([&] { return weak.expired(); }, 10'000ms));
    EXPECT_TRUE(queue.drain(10'000ms));
  }

  std::filesystem::path cacheFile() const { return backend.cacheFile(); }

  bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // One host thread's requests for one round: a placeholder, a timeline and a snapshot, the
  // last two at once, each answer checked as it comes.
  void hostRound(int thread, int round) {
    const TimePoint now = clock();
    const std::string where =
        "thread " + std::to_string(thread) + ", round " + std::to_string(round) + ": ";

    const SimpleEntry placeholder = provider->placeholder({});
    if (placeholder.date != now || placeholder.tweet || placeholder.profilePicture ||
        !placeholder.feed.empty())
      problems.add(where + "a placeholder that is not empty and now");

    // Shared with the completions, which could in principle come after the wait gave up.
    auto timeline = std::make_shared<Answer<widgetkit::Timeline<SimpleEntry>>>();
    auto snapshot = std::make_shared<Answer<SimpleEntry>>();
    provider->getTimeline(
        {}, [this, timeline, where, now](widgetkit::TimelineAnswer<SimpleEntry> answer) {
          if (!answer) {
            problems.add(where + "timeline: failed: " + answer.error().message());
            return;
          }
          if (auto problem = timelineProblem(*answer, now); !problem.empty())
            problems.add(where + "timeline: " + problem);
          timeline->give(std::move(*answer));
        });
    provider->getSnapshot(
        {}, [this, snapshot, where, now](widgetkit::SnapshotAnswer<SimpleEntry> answer) {
          if (!answer) {
            problems.add(where + "snapshot: failed: " + answer.error().message());
            return;
          }
          if (auto problem = entryProblem(*answer, now); !problem.empty())
            problems.add(where + "snapshot: " + problem);
          snapshot->give(std::move(*answer));
        });

    int timelines = 0;
    int snapshots = 0;
    if (!timeline->wait(timelines))
      problems.add(where + "no timeline within the time limit");
    if (!snapshot->wait(snapshots))
      problems.add(where + "no snapshot within the time limit");
    if (timelines > 1 || snapshots > 1)
      problems.add(where + "answered more than once");
    answers += timelines + snapshots;
  }

  EmulatorService backend{[] {
    emulator::EmulatorOptions options = testing::quietEmulatorOptions();
    options.sample.homeTimelineCount = 20;
    return options;
  }()};
  emulator::TwitterEmulator& server = backend.server();
  std::shared_ptr<std::atomic<std::int64_t>> offset =
      std::make_shared<std::atomic<std::int64_t>>(0);
  Clock clock = [offset = offset] { return testNow() + std::chrono::seconds(offset->load()); };
  MainQueue queue;
  LineRecorder serviceOutput;
  LineRecorder providerOutput;
  std::string picture;
  std::atomic<int> pictureReads{0};
  std::atomic<int> answers{0};
  Problems problems;
  std::shared_ptr<TwitterService> service;
  std::shared_ptr<Provider> provider;
  std::thread mainThread;
};

TEST_F(ProviderStressTest, ConcurrentRequestsGetWholeTimelinesAndTheCacheFileStaysValid) {
  // The start-up refresh, on the main queue's thread, installs the signed-in client.
  ASSERT_TRUE(waitFor([&] { return !service->Feed().empty(); })) << "no start-up refresh";

  std::atomic<bool> reading{true};
  std::atomic<int> fileChecks{0};
  std::thread reader([&] {
    while (reading.load()) {
      if (auto problem = cacheFileProblem(cacheFile(), clock); !problem.empty())
        problems.add("while saving: " + problem);
      ++fileChecks;
      std::this_thread::sleep_for(2ms);
    }
  });

  std::barrier roundStart(kHostThreads + 1);
  std::barrier roundEnd(kHostThreads + 1);
  std::vector<std::thread> hosts;
  for (int thread = 0; thread < kHostThreads; ++thread) {
    hosts.emplace_back([&, thread] {
      for (int round = 0; round < kRounds; ++round) {
        roundStart.arrive_and_wait();
        hostRound(thread, round);
        roundEnd.arrive_and_wait();
      }
    });
  }
  int networkRounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (round % kRoundsPerRefresh == 0) {
      // The cached feed ages past its limit: this round's requests all go to the emulator
      // together, and their replies are merged and published on the main queue.
      offset->fetch_add(181);
      ++networkRounds;
    }
    roundStart.arrive_and_wait();
    roundEnd.arrive_and_wait();
    if (auto problem = cacheFileProblem(cacheFile(), clock); !problem.empty())
      problems.add("after round " + std::to_string(round) + ": " + problem);
    ++fileChecks;
  }
  for (auto& host : hosts)
    host.join();
  reading = false;
  reader.join();

  const auto seen = problems.all();
  EXPECT_TRUE(seen.empty()) << seen.size() << " problems; the first: " << seen.front();
  EXPECT_EQ(answers.load(), kHostThreads * kRounds * 2);
  EXPECT_EQ(pictureReads.load(), kHostThreads * kRounds * 6)
      << "five per timeline, one per snapshot";
  EXPECT_TRUE(providerOutput.lines().empty()) << "no feed failed";

  // Each answer saved once, and every save completed.
  const auto lines = serviceOutput.lines();
  const auto count = [&](const std::string& line) { return std::ranges::count(lines, line); };
  EXPECT_EQ(count("About to save cache..."), kHostThreads * kRounds * 2);
  EXPECT_EQ(count("Saved cached"), kHostThreads * kRounds * 2);
  EXPECT_EQ(count("Data did not encode. Sorry."), 0);

  // The feed went to the emulator in the rounds where the cache had aged, and not otherwise.
  const auto feedRequests = server.requests(emulator::Endpoint::homeTimeline).size();
  EXPECT_GE(feedRequests, static_cast<std::size_t>(networkRounds));
  EXPECT_LE(feedRequests, static_cast<std::size_t>(1 + networkRounds * kHostThreads * 2));

  // The last file holds the merged feed, newest first, without repeats.
  auto bytes = readWholeFile(cacheFile());
  ASSERT_TRUE(bytes);
  auto cache = TwitterCache::read(*bytes, clock);
  ASSERT_TRUE(cache) << cache.error().message();
  auto feed = cache->lastResponse(TwitterService::feedKey);
  ASSERT_TRUE(feed && feed->tweets);
  std::set<std::string> ids;
  for (const auto& tweet : *feed->tweets)
    EXPECT_TRUE(ids.insert(tweet->id).second) << "repeated " << tweet->id;
  EXPECT_TRUE(std::ranges::is_sorted(*feed->tweets, [](const TweetPtr& a, const TweetPtr& b) {
    return a->createdAt > b->createdAt;
  }));
  std::cout << "[ stress   ] " << answers.load() << " answers, " << feedRequests
            << " feed requests, " << fileChecks.load() << " cache file checks\n";
}

}  // namespace
}  // namespace tessary
