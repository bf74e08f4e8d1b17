// How reading and writing the records grow with the size of the feed (200, 2 000 and
// 20 000 tweets), and what a read feed costs in memory beside its cache file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>
#include <sstream>

#include "emulator/sample_data.h"
#include "model/records.h"
#include "twitter_service/cache/twitter_cache.h"

namespace tessary {
namespace {

const std::string& homeTimelineOfSize(std::size_t count) {
  static std::map<std::size_t, std::string> replies;
  auto found = replies.find(count);
  if (found == replies.end()) {
    const emulator::SampleData sample({.seed = 4, .homeTimelineCount = count});
    found = replies.emplace(count, sample.homeTimelineJSON()).first;
  }
  return found->second;
}

// A cache holding only the feed, as the widget keeps it.
const TwitterCache& feedCacheOfSize(std::size_t count) {
  static std::map<std::size_t, TwitterCache> caches;
  auto found = caches.find(count);
  if (found == caches.end()) {
    TwitterCache cache(systemClock());
    cache.captureResponse("tessary://feed",
                          readTweets(homeTimelineOfSize(count), ReadContext::apiReply()).value());
    found = caches.emplace(count, std::move(cache)).first;
  }
  return found->second;
}

const std::string& feedCacheFileOfSize(std::size_t count) {
  static std::map<std::size_t, std::string> files;
  auto found = files.find(count);
  if (found == files.end())
    found = files.emplace(count, feedCacheOfSize(count).write().value()).first;
  return found->second;
}

// The floor of the decode below: simdjson's parse of the same bytes with a parser of its
// own, as readTweets does.
void BM_RawParseScaling(benchmark::State& state) {
  const std::string& bytes = homeTimelineOfSize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    simdjson::dom::parser parser;
    auto root = parser.parse(bytes);
    benchmark::DoNotOptimize(root.error());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RawParseScaling)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_DecodeScaling(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::string& bytes = homeTimelineOfSize(count);
  const auto context = ReadContext::apiReply();
  for (auto _ : state) {
    auto tweets = readTweets(bytes, context);
    if (!tweets)
      state.SkipWithError("the sample did not read");
    benchmark::DoNotOptimize(tweets);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeScaling)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_SaveScaling(benchmark::State& state) {
  const TwitterCache& cache = feedCacheOfSize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto text = cache.write();
    if (!text)
      state.SkipWithError("the cache did not write");
    benchmark::DoNotOptimize(text);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SaveScaling)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_LoadScaling(benchmark::State& state) {
  const std::string& bytes = feedCacheFileOfSize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto cache = TwitterCache::read(bytes, systemClock());
    if (!cache)
      state.SkipWithError("the cache did not read");
    benchmark::DoNotOptimize(cache);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadScaling)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Bytes handed out by malloc, small blocks and mapped ones alike.
std::size_t heapInUse() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Heap bytes held by a 500-tweet feed read from its cache file (the parser released), per
// tweet, beside the file's bytes per tweet. Not a timing: the counters are the figure.
void BM_FeedMemory(benchmark::State& state) {
  constexpr std::size_t count = 500;
  const std::string& bytes = feedCacheFileOfSize(count);
  double heldBytes = 0;
  for (auto _ : state) {
    const auto before = heapInUse();
    auto cache = TwitterCache::read(bytes, systemClock());
    const auto after = heapInUse();
    if (!cache)
      state.SkipWithError("the cache did not read");
    heldBytes = static_cast<double>(after) - static_cast<double>(before);
    benchmark::DoNotOptimize(cache);
  }
  const double filePerTweet = static_cast<double>(bytes.size()) / count;
  state.counters["memoryPerTweet"] = heldBytes / count;
  state.counters["filePerTweet"] = filePerTweet;
  state.counters["memoryToFile"] = heldBytes / count / filePerTweet;
}
BENCHMARK(BM_FeedMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tessary
