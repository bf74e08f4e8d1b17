// The peak memory of reading an input file as the programs do: the bounded read of the file,
// then the decode of its records, for the 200-status home timeline reply and the widget's
// cache file of a 500-tweet feed. Not timings: the counters are the figures.
//
// Two peaks: the heap's (every byte operator new handed out, touched or not: the parser sizes
// its index and string buffer for the whole text at once) and the resident one (the pages the
// read actually touched, as /usr/bin/time -v reports a program's peak), each beside the
// file's size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/files.h"
#include "emulator/sample_data.h"
#include "heap_peak.h"
#include "model/records.h"
#include "twitter_service/cache/twitter_cache.h"

namespace tessary {
namespace {

// A kilobyte count from /proc/self/status ("VmHWM:", "VmRSS:").
double statusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field))
      return std::stod(line.substr(std::string(field).size()));
  }
  return 0;
}

// The resident peak of what follows, beyond what is resident now: freed pages go back to the
// system first (so that reusing them counts as it would in a fresh process), then the
// high-water mark is reset to the present.
class ResidentPeak {
 public:
  ResidentPeak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    before_ = statusKilobytes("VmRSS:");
  }
  double bytes() const { return (statusKilobytes("VmHWM:") - before_) * 1024; }

 private:
  double before_ = 0;
};

// In the temporary folder under this process's id, so that two runs at once never share one.
std::filesystem::path writeSample(const std::string& name, const std::string& bytes) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("tessary-bench-" + std::to_string(::getpid()) + "-" + name);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return file;
}

std::filesystem::path replyFile() {
  return writeSample(
      "home-timeline.json",
      emulator::SampleData({.seed = 1, .homeTimelineCount = 200}).homeTimelineJSON());
}

// A cache as the widget keeps it: a feed of `count` tweets, mentions, the account and its
// lists. 500 is the widget's own; 10 000 comes near the cache file's bound.
std::filesystem::path cacheFile(int count) {
  const emulator::SampleData sample(
      {.seed = 2, .homeTimelineCount = static_cast<std::size_t>(count)});
  const auto context = ReadContext::apiReply();
  TwitterCache made(systemClock());
  made.captureResponse("tessary://feed", readTweets(sample.homeTimelineJSON(), context).value());
  made.captureResponse("tessary://mentions",
                       readTweets(sample.mentionsTimelineJSON(), context).value());
  made.captureResponse("tessary://lists", readLists(sample.ownedListsJSON(), context).value());
  made.captureResponse(
      "tessary://user",
      std::vector<User>{readUser(sample.verifyCredentialsJSON(), context).value()});
  return writeSample("feed-cache-" + std::to_string(count) + ".json", made.write().value());
}

template <class Read>
void measureRead(benchmark::State& state, const std::filesystem::path& file, ReadBound bound,
                 Read read) {
  double heapBytes = 0;
  double residentBytes = 0;
  for (auto _ : state) {
    ResidentPeak resident;
    bench::HeapPeak heap;
    {
      auto bytes = readRegularFile(file, bound);
      if (!bytes) {
        state.SkipWithError("the file did not read");
        return;
      }
      if (!read(*bytes)) {
        state.SkipWithError("the records did not read");
        return;
      }
    }
    heapBytes = heap.bytes();
    residentBytes = resident.bytes();
  }
  const double fileBytes = static_cast<double>(std::filesystem::file_size(file));
  std::filesystem::remove(file);
  state.counters["fileBytes"] = fileBytes;
  state.counters["peakHeapBytes"] = heapBytes;
  state.counters["peakResidentBytes"] = residentBytes;
  state.counters["peakHeapToFile"] = heapBytes / fileBytes;
  state.counters["peakResidentToFile"] = residentBytes / fileBytes;
}

void BM_ReadReplyFileMemory(benchmark::State& state) {
  measureRead(state, replyFile(), kApiReplyBound, [](const std::string& bytes) {
    return readTweets(bytes, ReadContext::apiReply()).has_value();
  });
}
BENCHMARK(BM_ReadReplyFileMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadCacheFileMemory(benchmark::State& state) {
  measureRead(state, cacheFile(static_cast<int>(state.range(0))), kCacheFileBound,
              [](const std::string& bytes) {
                return TwitterCache::read(bytes, systemClock()).has_value();
              });
}
BENCHMARK(BM_ReadCacheFileMemory)
    ->Arg(500)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace tessary
