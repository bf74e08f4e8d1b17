// The widget program itself (tessary-widget --once) against a feed that fails and a feed that
// never answers: it must exit on its own, print the provider's line for the snapshot and the
// timeline, draw and answer nothing but the placeholder, and leave the cache file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "base/files.h"
#include "emulator/emulator.h"
#include "emulator/sample_data.h"
#include "fault_support.h"
#include "model/records.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"
#include "settings/settings.h"
#include "tests/support/emulator_service.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/widget_once.h"
#include "twitter_service/cache/twitter_cache.h"
#include "twitter_service/twitter_service.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;

using testing::readFixture;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

using testing::ProgramRun;
using testing::runWidget;

TEST(WidgetProcessFaults, AFailingOrHangingFeedExitsWithTheLineAndLeavesTheCache) {
  struct Case {
    const char* label;
    emulator::Fault fault;
    std::string line;
    std::string requestTimeLimit;  // seconds
  };
  const Case cases[] = {
      {"feed fails", {.status = 500}, "HTTP 500: Internal error", "10"},
      {"feed never answers", {.hang = true}, "Request failed: Timeout was reached", "1"},
  };
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "tessary-widget";
  ASSERT_TRUE(fs::exists(program)) << "build the tessary-widget target beside this test";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFolder home;
    const emulator::EmulatorOptions options = testing::faultOptions();
    emulator::TwitterEmulator server(options);
    ASSERT_TRUE(server.start());
    server.setFault(emulator::Endpoint::homeTimeline, c.fault);

    const fs::path groups = home.path() / "groups";
    const AppGroupContainers containers({groups, {std::string(kWidgetAppGroup)}});
    auto suite = UserDefaults::suite(kWidgetAppGroup, DefaultsAccess::readWrite, containers);
    ASSERT_TRUE(suite.has_value());
    ASSERT_TRUE(suite->set(TwitterService::credentialKey, testing::debugUserEntry(server)));

    // A cache file from an earlier run, stale, so that the feed goes to the network.
    const fs::path cacheFile = groups / std::string(kWidgetAppGroup) / "feed-cache.json";
    auto tweets = readTweets(emulator::SampleData(options.sample).homeTimelineJSON(),
                             ReadContext::apiReply());
    ASSERT_TRUE(tweets);
    TwitterCache earlier([] { return systemClock()() - 1h; });
    earlier.captureResponse(TwitterService::feedKey, *tweets);
    ASSERT_TRUE(writeFileAtomically(cacheFile, *earlier.write()));
    const std::string cacheBefore = readFixture(cacheFile);

    const fs::path out = home.path() / "out";
    testing::OnceRun once = testing::onceAgainst(server, home.path());
    once.hostTimeLimit = "2";
    once.settings = {"request_time_limit=" + c.requestTimeLimit};
    const ProgramRun run = runWidget(home.path(), testing::onceArguments(once));
    ASSERT_FALSE(run.timedOut) << "still running after the bound; killed. " << run.err;
    EXPECT_EQ(run.status, 1) << run.err;

    // The snapshot and the timeline each print the failure once; nothing is saved.
    const auto lines = linesOf(run.out);
    EXPECT_EQ(std::ranges::count(lines, c.line), 2) << run.out;
    EXPECT_EQ(std::ranges::count(lines, "About to save cache..."), 0) << run.out;
    EXPECT_EQ(std::ranges::count(lines, "Saved cached"), 0) << run.out;
    EXPECT_EQ(readFixture(cacheFile), cacheBefore) << "the cache file is as it was";
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(cacheFile.parent_path())) {
      if (entry.path().filename() != "feed-cache.json" && entry.path().filename() != "Library")
        leftovers.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(leftovers, std::vector<std::string>{}) << "no temporary file beside the cache";

    // Only the placeholder is drawn; the snapshot and the timeline have no answer.
    for (const auto& entry : fs::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with("snapshot") || name.starts_with("timeline")) << name;
    }
    const std::string manifest = readFixture(out / "manifest.json");
    EXPECT_NE(manifest.find(R"({"request":"snapshot","entries":null})"), std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find(R"({"request":"timeline","entries":null})"), std::string::npos)
        << manifest;
    if (c.fault.hang) {
      EXPECT_TRUE(server.waitForHeldRequests(2, 10s)) << "the snapshot's and the timeline's";
    } else {
      EXPECT_GE(server.requests(emulator::Endpoint::homeTimeline).size(), 2u);
    }
  }
}

}  // namespace
}  // namespace tessary
