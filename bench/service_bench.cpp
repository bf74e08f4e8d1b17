// Assembling the home feed from a reply and the cached feed, beside its floor: the stable
// newest-first sort of the same 700 shared tweets with no repeat removal and no cut.
#include <benchmark/benchmark.h>

#include <vector>

#include "emulator/sample_data.h"
#include "model/records.h"
#include "twitter_service/feed_merge.h"

namespace tessary {
namespace {

// The steady state of a widget that refreshes often: a 200-tweet reply of which all but two
// tweets are already among the 500 cached ones, as fresh copies.
struct MergeInput {
  std::vector<TweetPtr> reply;
  std::vector<TweetPtr> cached;
};

const MergeInput& mergeInput() {
  static const MergeInput input = [] {
    const emulator::SampleData sample({.seed = 3, .homeTimelineCount = 502});
    const auto& statuses = sample.homeStatuses();
    auto decode = [&](std::size_t from, std::size_t count) {
      const std::span<const std::string> part(statuses.data() + from, count);
      return readTweets(emulator::SampleData::joinArray(part), ReadContext::apiReply()).value();
    };
    return MergeInput{.reply = decode(0, 200), .cached = decode(2, 500)};
  }();
  return input;
}

void BM_MergeFeed(benchmark::State& state) {
  const auto& input = mergeInput();
  for (auto _ : state) {
    auto feed = mergeFeed(input.reply, input.cached);
    benchmark::DoNotOptimize(feed.data());
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(input.reply.size() + input.cached.size()));
}
BENCHMARK(BM_MergeFeed)->Unit(benchmark::kMicrosecond);

void BM_SortOnly(benchmark::State& state) {
  const auto& input = mergeInput();
  std::vector<TweetPtr> all = input.reply;
  all.insert(all.end(), input.cached.begin(), input.cached.end());
  for (auto _ : state) {
    auto feed = all;
    sortNewestFirst(feed);
    benchmark::DoNotOptimize(feed.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_SortOnly)->Unit(benchmark::kMicrosecond);

// Growth with the feed's size: a reply of n / 3.5 tweets (200 of 700 above) merged into the
// n - 2 cached ones from the same timeline, cut to the usual 500.
MergeInput mergeInputOfSize(std::size_t count) {
  const emulator::SampleData sample({.seed = 3, .homeTimelineCount = count});
  const auto& statuses = sample.homeStatuses();
  auto decode = [&](std::size_t from, std::size_t size) {
    const std::span<const std::string> part(statuses.data() + from, size);
    return readTweets(emulator::SampleData::joinArray(part), ReadContext::apiReply()).value();
  };
  return MergeInput{.reply = decode(0, count * 2 / 7), .cached = decode(2, count - 2)};
}

void BM_MergeScaling(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const MergeInput input = mergeInputOfSize(count);
  for (auto _ : state) {
    auto feed = mergeFeed(input.reply, input.cached);
    benchmark::DoNotOptimize(feed.data());
  }
  state.SetComplexityN(static_cast<std::int64_t>(input.reply.size() + input.cached.size()));
}
BENCHMARK(BM_MergeScaling)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20000)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessary
