// Reading and writing the Twitter records and the cache file, each beside its floor: the raw
// simdjson parse of the same bytes, or a plain copy of the same text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/sample_data.h"
#include "heap_peak.h"
#include "model/html_entities.h"
#include "model/records.h"
#include "model/twitter_date.h"
#include "model/web_address.h"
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

// The floor of allocations a record's types allow: one block per string past the
// small-string buffer, per vector with elements and per shared tweet (object and control
// block in one). Whatever a reader allocates beyond it is its own.
std::size_t heldBlocks(const std::string& text) {
  return text.size() > std::string().capacity() ? 1 : 0;
}
std::size_t heldBlocks(const std::optional<std::string>& text) {
  return text ? heldBlocks(*text) : 0;
}
std::size_t heldBlocks(const User& user) {
  return heldBlocks(user.id) + heldBlocks(user.name) + heldBlocks(user.username) +
         heldBlocks(user.picture) + heldBlocks(user.banner) + heldBlocks(user.description) +
         heldBlocks(user.location) + heldBlocks(user.createdAt);
}
std::size_t heldBlocks(const Entities& entities) {
  std::size_t blocks = !entities.media.empty() + !entities.urls.empty();
  for (const Media& media : entities.media) {
    blocks += heldBlocks(media.id) + heldBlocks(media.url) + heldBlocks(media.textURL) +
              heldBlocks(media.type);
    if (media.videoInfo) {
      blocks += !media.videoInfo->apsectRatio.empty() + !media.videoInfo->variants.empty();
      for (const VideoVariants& variant : media.videoInfo->variants)
        blocks += heldBlocks(variant.url) + heldBlocks(variant.contentType);
    }
  }
  for (const TwitterURL& link : entities.urls)
    blocks += heldBlocks(link.url) + heldBlocks(link.displayURL) + heldBlocks(link.expandedURL);
  return blocks;
}
std::size_t heldBlocks(const Tweet& tweet) {
  std::size_t blocks = 1 + heldBlocks(tweet.id) + heldBlocks(tweet.text) +
                       heldBlocks(tweet.source) + heldBlocks(tweet.quoteID) +
                       heldBlocks(tweet.replyID) + heldBlocks(tweet.replyUser) +
                       heldBlocks(tweet.language) + heldBlocks(tweet.translation);
  if (tweet.user)
    blocks += heldBlocks(*tweet.user);
  if (tweet.retweet)
    blocks += heldBlocks(*tweet.retweet);
  for (const auto* entities : {&tweet.entities, &tweet.extendedEntities}) {
    if (*entities)
      blocks += heldBlocks(**entities);
  }
  if (tweet.permalinks && !tweet.permalinks->empty()) {
    blocks += 1;
    for (const Permalink& permalink : *tweet.permalinks)
      blocks += heldBlocks(permalink.url) + heldBlocks(permalink.expanded) +
                heldBlocks(permalink.display);
  }
  return blocks;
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
    auto tweets = readTweets(root.value(), context);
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
  double allocations = 0;
  double floorBlocks = 0;
  double tweetCount = 1;
  for (auto _ : state) {
    bench::HeapPeak peak;
    auto tweets = readTweets(bytes, context);
    if (!tweets) {
      state.SkipWithError("the sample did not read");
      return;
    }
    peakBytes = peak.bytes();
    recordBytes = peak.heldBytes();  // all the read released but its records
    allocations = peak.allocations();
    floorBlocks = 1;  // the vector of the records
    for (const TweetPtr& tweet : *tweets)
      floorBlocks += static_cast<double>(heldBlocks(*tweet));
    tweetCount = static_cast<double>(std::max<std::size_t>(tweets->size(), 1));
    benchmark::DoNotOptimize(tweets);
  }
  state.counters["peakHeapBytes"] = peakBytes;
  state.counters["recordBytes"] = recordBytes;
  state.counters["allocationsPerTweet"] = allocations / tweetCount;
  state.counters["allocationFloorPerTweet"] = floorBlocks / tweetCount;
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
  // How dense the references are: the cost of a decode beyond the copy is per reference.
  state.counters["references"] = static_cast<double>(std::ranges::count(text, '&'));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK_CAPTURE(BM_DecodeHTMLEntities, dense, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeHTMLEntities, free, false)->Unit(benchmark::kMicrosecond);

// The web addresses and dates of the 200-status reply, each field as the readers meet it:
// the checks that every one of them passes, on their own.
struct ReplyFieldTexts {
  std::vector<std::string> addresses;  // every field whose key names a URL
  std::vector<std::string> dates;      // every "created_at"
};

void collectFieldTexts(simdjson::dom::element element, ReplyFieldTexts& texts) {
  if (element.is_array()) {
    for (simdjson::dom::element item : element.get_array())
      collectFieldTexts(item, texts);
    return;
  }
  if (!element.is_object())
    return;
  for (auto [key, value] : element.get_object()) {
    if (value.is_string()) {
      const std::string_view text = value.get_string().value();
      if (key.find("url") != std::string_view::npos)
        texts.addresses.emplace_back(text);
      else if (key == "created_at")
        texts.dates.emplace_back(text);
    } else {
      collectFieldTexts(value, texts);
    }
  }
}

const ReplyFieldTexts& replyFieldTexts() {
  static const ReplyFieldTexts texts = [] {
    ReplyFieldTexts collected;
    simdjson::dom::parser parser;
    collectFieldTexts(parser.parse(homeTimelineBytes()).value(), collected);
    return collected;
  }();
  return texts;
}

void BM_CheckWebAddresses(benchmark::State& state) {
  const auto& addresses = replyFieldTexts().addresses;
  for (auto _ : state) {
    for (const std::string& address : addresses)
      benchmark::DoNotOptimize(isValidWebAddress(address));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses.size()));
}
BENCHMARK(BM_CheckWebAddresses)->Unit(benchmark::kMicrosecond);

void BM_ParseTwitterDates(benchmark::State& state) {
  const auto& dates = replyFieldTexts().dates;
  for (auto _ : state) {
    for (const std::string& date : dates)
      benchmark::DoNotOptimize(parseTwitterDate(date));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * dates.size()));
}
BENCHMARK(BM_ParseTwitterDates)->Unit(benchmark::kMicrosecond);

// As a cache save writes them: one look-up of the zone per hour of dates.
void BM_FormatTwitterDates(benchmark::State& state) {
  std::vector<TimePoint> moments;
  for (const std::string& date : replyFieldTexts().dates)
    moments.push_back(parseTwitterDate(date).value());
  for (auto _ : state) {
    const ZoneOffsetBatch zoneOffsets;
    for (TimePoint moment : moments) {
      TwitterDateText buffer;
      benchmark::DoNotOptimize(formatTwitterDate(moment, buffer));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * moments.size()));
}
BENCHMARK(BM_FormatTwitterDates)->Unit(benchmark::kMicrosecond);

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
