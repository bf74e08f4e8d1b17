// The cache file the writer makes from the sample data, compared byte for byte with the
// file an earlier writer made from the same records: changes to the writer must keep the
// bytes that widgets in the field have on disk and compare against.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "emulator/sample_data.h"
#include "model/records.h"
#include "twitter_service/cache/twitter_cache.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;

// Sets TZ for one test and puts the previous value back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ"))
      previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (previous_)
      ::setenv("TZ", previous_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

std::string sampleCacheFile() {
  const emulator::SampleData sample(
      {.seed = 3, .homeTimelineCount = 40, .mentionsCount = 8, .listCount = 3, .userCount = 12});
  const TimePoint captured =
      TimePoint(std::chrono::seconds(emulator::kDefaultSampleBaseSeconds)) + 1234567us;
  const auto context = ReadContext::apiReply(fixedClock(captured));
  TwitterCache cache(fixedClock(captured));
  cache.captureResponse("tessary://feed", readTweets(sample.homeTimelineJSON(), context).value());
  cache.captureResponse("tessary://mentions",
                        readTweets(sample.mentionsTimelineJSON(), context).value());
  cache.captureResponse("tessary://lists", readLists(sample.ownedListsJSON(), context).value());
  cache.captureResponse(
      "tessary://user",
      std::vector<User>{readUser(sample.verifyCredentialsJSON(), context).value()});
  return cache.write().value();
}

std::string goldenPath(std::string_view name) {
  return std::string(TESSARY_SOURCE_DIR) + "/tests/assets/cache/" + std::string(name);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CacheFileBytes, SampleDataWritesTheRecordedBytes) {
  struct Case {
    const char* zone;
    const char* golden;
  };
  // A zone without offset and one whose offset changes with daylight saving time.
  const Case cases[] = {
      {"UTC0", "sample-utc.json"},
      {"EST5EDT,M3.2.0,M11.1.0", "sample-est5edt.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneScope zone(c.zone);
    const std::string written = sampleCacheFile();
    const std::string recorded = readFile(goldenPath(c.golden));
    ASSERT_FALSE(recorded.empty()) << goldenPath(c.golden);
    if (written != recorded) {
      std::size_t at = 0;
      while (at < written.size() && at < recorded.size() && written[at] == recorded[at])
        ++at;
      FAIL() << "first difference at byte " << at << ": written \""
             << written.substr(at > 40 ? at - 40 : 0, 80) << "\", recorded \""
             << recorded.substr(at > 40 ? at - 40 : 0, 80) << "\"";
    }
  }
}

}  // namespace
}  // namespace tessary
