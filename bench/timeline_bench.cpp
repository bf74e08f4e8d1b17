// A timeline request end to end against the loopback emulator with a fresh cached feed: five
// picks, five picture reads over the provider's own reader, their decodes, the entries and the
// cache save. Beside it its floor: the same five pictures read bare on one connection and
// decoded. Both talk to one in-process emulator, so its picture making counts in both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emulator/sample_data.h"
#include "model/records.h"
#include "platform/dispatch.h"
#include "platform/image_decoder.h"
#include "platform/web.h"
#include "tests/support/emulator_service.h"
#include "twitter_service/twitter_service.h"
#include "widget/provider.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;

struct TimelineSetup {
  std::unique_ptr<testing::EmulatorService> backend;
  std::vector<TweetPtr> feed;
  std::vector<std::string> pictureAddresses;  // the five the provider reads, in order
  std::string failure;
};

// Picks tweets 0, 1, 2, 3, 4 in turn, so that five different authors are read.
Provider::RandomIndex inTurn() {
  auto next = std::make_shared<std::size_t>(0);
  return [next](std::size_t count) { return (*next)++ % count; };
}

TimelineSetup& timelineSetup() {
  static TimelineSetup setup = [] {
    TimelineSetup made;
    made.backend = std::make_unique<testing::EmulatorService>();
    if (auto started = made.backend->start(); !started) {
      made.failure = "the emulator did not start: " + started.error();
      return made;
    }
    emulator::SampleOptions sample = testing::quietEmulatorOptions().sample;
    sample.pictureBaseAddress = made.backend->server().pictureBaseAddress();
    auto tweets =
        readTweets(emulator::SampleData(sample).homeTimelineJSON(), ReadContext::apiReply());
    if (!tweets) {
      made.failure = "the sample timeline did not read";
      return made;
    }
    made.feed = std::move(*tweets);
    // The addresses the provider asks for, recorded from one timeline.
    Provider::RandomIndex pick = inTurn();
    for (int i = 0; i < 5; ++i) {
      const TweetPtr& tweet = made.feed[pick(made.feed.size())];
      const TweetPtr& author = tweet->retweet && tweet->retweet->user ? tweet->retweet : tweet;
      std::string address = author->user ? author->user->picture : std::string();
      for (std::size_t at; (at = address.find("_normal")) != std::string::npos;)
        address.erase(at, 7);
      made.pictureAddresses.push_back(std::move(address));
    }
    return made;
  }();
  return setup;
}

void BM_TimelineFreshCache(benchmark::State& state) {
  TimelineSetup& setup = timelineSetup();
  if (!setup.failure.empty()) {
    state.SkipWithError(setup.failure.c_str());
    return;
  }
  MainQueue queue;
  TwitterService::Dependencies dependencies = setup.backend->dependencies(10s);
  dependencies.mainQueue = &queue;
  std::filesystem::remove(dependencies.cacheFile);
  auto service = TwitterService::create(std::move(dependencies));
  // No credential: the start-up refresh asks for nothing.
  queue.drain(10s);

  std::size_t pictures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    service->modifyCache(
        [&](TwitterCache& cache) { cache.captureResponse(TwitterService::feedKey, setup.feed); });
    Provider::Dependencies parts;
    parts.randomIndex = inTurn();
    parts.pictureReader = PictureReader::overWeb(10s);
    auto provider = std::make_shared<Provider>(service, std::move(parts));
    state.ResumeTiming();

    std::size_t entries = 0;
    provider->getTimeline({}, [&](widgetkit::TimelineAnswer<SimpleEntry> answer) {
      if (!answer)
        return;
      const widgetkit::Timeline<SimpleEntry>& timeline = *answer;
      entries = timeline.entries.size();
      pictures = 0;
      for (const SimpleEntry& entry : timeline.entries)
        pictures += entry.profilePicture && !entry.profilePicture->isEmpty();
    });
    if (entries != 5) {
      state.SkipWithError("the fresh cache did not answer at once");
      return;
    }
  }
  state.counters["pictures"] = static_cast<double>(pictures);
}
BENCHMARK(BM_TimelineFreshCache)->Unit(benchmark::kMillisecond);

void BM_PictureFloor(benchmark::State& state) {
  TimelineSetup& setup = timelineSetup();
  if (!setup.failure.empty()) {
    state.SkipWithError(setup.failure.c_str());
    return;
  }
  std::size_t pictures = 0;
  for (auto _ : state) {
    WebReader reader;
    pictures = 0;
    for (const std::string& address : setup.pictureAddresses) {
      auto bytes = reader.read(address, {.timeLimit = 10s});
      if (!bytes) {
        state.SkipWithError("a picture read failed");
        return;
      }
      auto picture = decodeImage(*bytes);
      pictures += picture && !picture->isEmpty();
    }
  }
  state.counters["pictures"] = static_cast<double>(pictures);
}
BENCHMARK(BM_PictureFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary
