// Reading and writing the Twitter records and the cache file, each beside its floor: the raw
// simdjson parse of the same bytes, or a plain copy of the same text.
#include <benchmark/benchmark.h>

#include <sstream>

#include "emulator/sample_data.h"
#include "heap_peak.h"
#include "model/html_entities.h"
#include "model/records.h"
#include "twitter_service/cache/twitter_cache.h"

namespace tessary {
namespace {

const emulator::SampleData& homeSample() {
  static const emulator::SampleData sample({.seed = 1, .homeTimelineCount = 200});
  return sample;
}

const std::string& homeTimelineBytes() {
  static const std::string bytes = homeSample().homeTimelineJSON();
  return bytes;
}

const std::vector<TweetPtr>& fiveHundredTweets() {
  static const std::vector<TweetPtr> tweets = [] {
    emulator::SampleData sample({.seed = 2, .homeTimelineCount = 500});
    return readTweets(sample.homeTimelineJSON(), ReadContext::apiReply()).value();
  }();
  return tweets;
}

// A cache as the widget keeps it: a 500-tweet feed, mentions, the account and its lists.
const TwitterCache& sampleCache() {
  static const TwitterCache cache = [] {
    TwitterCache made(systemClock());
    const auto& sample = homeSample();
    const auto context = ReadContext::apiReply();
    made.captureResponse("tessary://feed", fiveHundredTweets());
    made.captureResponse("tessary://mentions",
                         readTweets(sample.mentionsTimelineJSON(), context).value());
    made.captureResponse("tessary://lists", readLists(sample.ownedListsJSON(), context).value());
    made.captureResponse(
        "tessary://user",
        std::vector<User>{readUser(sample.verifyCredentialsJSON(), context).value()});
    return made;
  }();
  return cache;
}

const std::string& cacheFileBytes() {
  static const std::string bytes = sampleCache().write().value();
  return bytes;
}

// The tweet texts of the 500-tweet feed, one per line. `dense` turns them back into the API's
// escaped form, so that decoding has references to work on; `free` keeps only texts without
// any "&", as most tweets are.
const std::string& tweetTexts(bool dense) {
  static const std::string denseText = [] {
    std::string all;
    for (const auto& tweet : fiveHundredTweets()) {
      for (char c : tweet->text) {
        if (c == '&') {
          all += "&amp;";
        } else if (c == '<') {
          all += "&lt;";
        } else if (c == '>') {
          all += "&gt;";
        } else {
          all += c;
        }
      }
      all += '\n';
    }
    return all;
  }();
  static const std::string freeText = [] {
    std::string all;
    for (const auto& tweet : fiveHundredTweets()) {
      if (tweet->text.find('&') == std::string::npos)
        all += tweet->text + '\n';
    }
    return all;
  }();
  return dense ? denseText : freeText;
}

void BM_RawParseHomeTimeline(benchmark::State& state) {
  const std::string& bytes = homeTimelineBytes();
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto root = parser.parse(bytes);
    benchmark::DoNotOptimize(root.error());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RawParseHomeTimeline)->Unit(benchmark::kMicrosecond);

// The records read from a parsed tree (the parse included), beside the one-pass reader.
void BM_DecodeHomeTimelineTree(benchmark::State& state) {
  const std::string& bytes = homeTimelineBytes();
  const auto context = ReadContext::apiReply();
  for (auto _ : state) {
    simdjson::dom::parser parser;
    auto root = parser.parse(bytes);
    auto tweets = readTweetArray(root.value(), context);
    benchmark::DoNotOptimize(tweets);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeHomeTimelineTree)->Unit(benchmark::kMicrosecond);

// The same parse with a new parser each time, as readTweets does: the price of not keeping
// a parser (and its megabytes) alive between replies.
void BM_RawParseHomeTimelineFreshParser(benchmark::State& state) {
  const std::string& bytes = homeTimelineBytes();
  for (auto _ : state) {
    simdjson::dom::parser parser;
    auto root = parser.parse(bytes);
    benchmark::DoNotOptimize(root.error());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RawParseHomeTimelineFreshParser)->Unit(benchmark::kMicrosecond);

// simdjson's structural indexing of the same bytes alone (its first stage, with a parser kept
// from run to run): what any reader of this text pays before it reads a single value.
void BM_IndexHomeTimeline(benchmark::State& state) {
  const simdjson::padded_string bytes(homeTimelineBytes());
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    auto document = parser.iterate(bytes);
    benchmark::DoNotOptimize(document.error());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_IndexHomeTimeline)->Unit(benchmark::kMicrosecond);

void BM_DecodeHomeTimeline(benchmark::State& state) {
  const std::string& bytes = homeTimelineBytes();
  const auto context = ReadContext::apiReply();
  for (auto _ : state) {
    auto tweets = readTweets(bytes, context);
    if (!tweets)
      state.SkipWithError("the sample did not read");
    benchmark::DoNotOptimize(tweets);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeHomeTimeline)->Unit(benchmark::kMicrosecond);

// The most heap the decode of the 200-status reply holds at once (its parser, its copy of
// the text and the records), beside the reply's size. Not a timing: the counters are the
// figure, and scripts/bench-table holds the ratio against its target.
void BM_DecodeHomeTimelineMemory(benchmark::State& state) {
  const std::string& bytes = homeTimelineBytes();
  const auto context = ReadContext::apiReply();
  double peakBytes = 0;
  double recordBytes = 0;
  for (auto _ : state) {
    bench::HeapPeak peak;
    auto tweets = readTweets(bytes, context);
    if (!tweets)
      state.SkipWithError("the sample did not read");
    peakBytes = peak.bytes();
    recordBytes = peak.heldBytes();  // all the read released but its records
    benchmark::DoNotOptimize(tweets);
  }
  state.counters["peakHeapBytes"] = peakBytes;
  state.counters["recordBytes"] = recordBytes;
  state.counters["replyBytes"] = static_cast<double>(bytes.size());
  state.counters["peakHeapToReply"] = peakBytes / static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeHomeTimelineMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteCacheForm(benchmark::State& state) {
  const auto& tweets = fiveHundredTweets();
  for (auto _ : state) {
    auto text = writeTweets(tweets);
    if (!text)
      state.SkipWithError("the tweets did not write");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteCacheForm)->Unit(benchmark::kMicrosecond);

// All the texts as one string: the figure is per byte, as for the copy beside it.
void BM_DecodeHTMLEntities(benchmark::State& state, bool dense) {
  const std::string& text = tweetTexts(dense);
  for (auto _ : state) {
    auto decoded = decodeHTMLEntities(text);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_DecodeHTMLEntities, dense, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeHTMLEntities, free, false)->Unit(benchmark::kMicrosecond);

void BM_CopyText(benchmark::State& state, bool dense) {
  const std::string& text = tweetTexts(dense);
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_CopyText, dense, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CopyText, free, false)->Unit(benchmark::kMicrosecond);

void BM_LoadCache(benchmark::State& state) {
  const std::string& bytes = cacheFileBytes();
  for (auto _ : state) {
    auto cache = TwitterCache::read(bytes, systemClock());
    if (!cache)
      state.SkipWithError("the cache did not read");
    benchmark::DoNotOptimize(cache);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadCache)->Unit(benchmark::kMicrosecond);

void BM_RawParseCacheFile(benchmark::State& state) {
  const std::string& bytes = cacheFileBytes();
  for (auto _ : state) {
    simdjson::dom::parser parser;
    auto root = parser.parse(bytes);
    benchmark::DoNotOptimize(root.error());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RawParseCacheFile)->Unit(benchmark::kMicrosecond);

void BM_SaveCache(benchmark::State& state) {
  const TwitterCache& cache = sampleCache();
  for (auto _ : state) {
    auto text = cache.write();
    if (!text)
      state.SkipWithError("the cache did not write");
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cacheFileBytes().size()));
}
BENCHMARK(BM_SaveCache)->Unit(benchmark::kMicrosecond);

void BM_CopyCacheBytes(benchmark::State& state) {
  const std::string& bytes = cacheFileBytes();
  for (auto _ : state) {
    std::string copy = bytes;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CopyCacheBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessary
