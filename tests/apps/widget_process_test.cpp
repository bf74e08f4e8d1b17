// The widget process end to end: tessary-widget --once against an emulator started here, and
// --demo twice with the same state folder.
#include <gtest/gtest.h>
#include <simdjson.h>
#include <stdlib.h>

#include <filesystem>
#include <utility>

#include "emulator/emulator.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"
#include "settings/settings.h"
#include "tests/support/emulator_service.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/widget_once.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

using testing::ScratchFolder;

using testing::ProgramRun;
using testing::readFixture;
using testing::runWidget;

// The unnamed namespace gives this helper internal linkage, so another test source can have a
// function of the same name without a clash when they are linked together.
bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Signs the emulator's account in through the group suite under `root`.
void signIn(const fs::path& root, const emulator::TwitterEmulator& server) {
  const AppGroupContainers containers({root, {std::string(kWidgetAppGroup)}});
  auto suite = UserDefaults::suite(kWidgetAppGroup, DefaultsAccess::readWrite, containers);
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
  // and fails later at the widget's result. ASSERT also needs the function to return void.
  ASSERT_TRUE(suite.has_value());
  // The entry goes to disk before the widget starts, so the new process finds an account already
  // signed in and needs no sign-in of its own.
  ASSERT_TRUE(suite->set(TwitterService::credentialKey, testing::debugUserEntry(server)));
}

TEST(WidgetProcessOnce, AnswersFromTheEmulatorAndWritesEverything) {
  ScratchFolder home;
  // The emulator runs inside the test's own process while the widget is a separate one, so its
  // record of requests can be read directly after the run.
  emulator::TwitterEmulator server(testing::quietEmulatorOptions());
  ASSERT_TRUE(server.start());
  signIn(home.path() / "groups", server);

  const ProgramRun run =
      runWidget(home.path(), testing::onceArguments(testing::onceAgainst(server, home.path())));
  ASSERT_EQ(run.status, 0) << run.err;

  // The widget's own diagnostics on standard output, the host's on standard error.
  EXPECT_TRUE(contains(run.out, "Captured response for URL: tessary://feed\n")) << run.out;
  // The two lines are matched as one piece, so nothing may be printed between the start of the
  // save and its success.
  EXPECT_TRUE(contains(run.out, "About to save cache...\nSaved cached\n")) << run.out;
  EXPECT_FALSE(contains(run.out, "host:")) << run.out;
  EXPECT_TRUE(contains(run.err, "host: timeline answered")) << run.err;
  // This looks at the feed requests from the service's side: what counts is the token that
  // arrived, not what the widget says it sent.
  for (const auto& request : server.requests(emulator::Endpoint::homeTimeline)) {
    EXPECT_TRUE(request.authenticated);
    EXPECT_FALSE(request.token.empty()) << "the start-up refresh ran before the first request";
  }
  EXPECT_TRUE(
      fs::exists(home.path() / "groups" / std::string(kWidgetAppGroup) / "feed-cache.json"));

  // The parser owns the parsed document, and every element, array and string view below points
  // into it. It has to outlive them and must not parse anything else in the meantime.
  simdjson::dom::parser parser;
  const fs::path out = home.path() / "out";
  simdjson::dom::element manifest;
  ASSERT_EQ(parser.parse(readFixture(out / "manifest.json")).get(manifest), simdjson::SUCCESS);
  // Reading a missing key or a value of another type this way throws, which GoogleTest reports as
  // a failure of this test.
  EXPECT_EQ(std::string_view(manifest["widget"]["kind"]), "TessaryWidget");
  EXPECT_EQ(std::string_view(manifest["widget"]["families"].at(1)), "systemLarge");
  simdjson::dom::array requests = manifest["requests"];
  // The two tables below hold three items each and are indexed by the loop, so a different number
  // of requests has to stop the test here.
  ASSERT_EQ(requests.size(), 3u);
  const char* names[] = {"placeholder", "snapshot", "timeline"};
  // Matches names by position: one entry for the placeholder, one for the snapshot and five for
  // the timeline, whose pictures are thus numbered 0 to 4.
  const std::size_t counts[] = {1, 1, 5};
  std::size_t index = 0;
  for (simdjson::dom::element request : requests) {
    SCOPED_TRACE(names[index]);
    EXPECT_EQ(std::string_view(request["request"]), names[index]);
    simdjson::dom::array entries = request["entries"];
    ASSERT_EQ(entries.size(), counts[index]);
    std::size_t number = 0;
    for (simdjson::dom::element entry : entries) {
      // The first request is the placeholder, which is drawn without data: its tweet is null and
      // its feed empty. Entries of the other two carry a tweet and a feed of three.
      const bool placeholder = index == 0;
      EXPECT_EQ(entry["tweet"].is_null(), placeholder);
      EXPECT_EQ(simdjson::dom::array(entry["feed"]).size(), placeholder ? 0u : 3u);
      if (!placeholder) {
        // The emulator's 400-pixel pictures, kept at the size they are drawn at: the
        // 60-point frame at this run's scale, 1.
        EXPECT_EQ(int64_t(entry["picture"]["width"]), 60);
        EXPECT_EQ(int64_t(entry["picture"]["height"]), 60);
      }
      for (const char* family : {"systemMedium", "systemLarge"}) {
        const std::string png(std::string_view(entry["renders"][family]["png"]));
        // Request, entry number and family make up the name, so the last large timeline picture is
        // 'timeline-4-systemLarge.png'.
        EXPECT_EQ(png,
                  std::string(names[index]) + "-" + std::to_string(number) + "-" + family + ".png");
        EXPECT_TRUE(fs::exists(out / png)) << png;
      }
      if (!placeholder) {
        // The medium family has one address for the whole widget, while the large one has a link
        // for each of the three tweets in the feed.
        EXPECT_TRUE(std::string_view(entry["renders"]["systemMedium"]["widgetURL"])
                        .starts_with("https://twitter.com/"));
        EXPECT_EQ(simdjson::dom::array(entry["renders"]["systemLarge"]["links"]).size(), 3u);
      }
      ++number;
    }
    ++index;
  }
  EXPECT_EQ(std::string_view(requests.at(2)["policy"]), "atEnd");
}

TEST(WidgetProcessOnce, AFailingFeedGetsNoAnswerAndExitsWithOne) {
  ScratchFolder home;
  emulator::TwitterEmulator server(testing::quietEmulatorOptions());
  ASSERT_TRUE(server.start());
  signIn(home.path() / "groups", server);
  // Set after the sign-in and before the run, so the account is valid and only the feed itself
  // fails.
  server.setFault(emulator::Endpoint::homeTimeline, {.status = 503});

  testing::OnceRun once = testing::onceAgainst(server, home.path());
  // The snapshot and the timeline will get no answer, so the host would wait out its full limit; 1
  // keeps that short.
  once.hostTimeLimit = "1";
  const ProgramRun run = runWidget(home.path(), testing::onceArguments(once));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_FALSE(contains(run.out, "Saved cached")) << run.out;
  EXPECT_TRUE(contains(run.out, "503")) << "the provider prints the error: " << run.out;
  const std::string manifest = readFixture(home.path() / "out" / "manifest.json");
  // Null marks a request that was never answered, unlike an empty list. The whole object is
  // matched, so an unanswered timeline must not carry a policy either.
  EXPECT_TRUE(contains(manifest, R"({"request":"snapshot","entries":null})")) << manifest;
  EXPECT_TRUE(contains(manifest, R"({"request":"timeline","entries":null})")) << manifest;
}

TEST(WidgetProcessDemo, ASecondRunIsAnsweredFromTheCache) {
  ScratchFolder home;
  // Both runs share this folder, so the second finds the first one's cache. Their output folders
  // differ, so the second run's manifest cannot be a leftover of the first.
  const std::string state = (home.path() / "state").string();
  const ProgramRun first = runWidget(
      home.path(), {"--demo", "--state", state, "--out", (home.path() / "first").string()});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(contains(first.err, "GET /1.1/statuses/home_timeline.json 200")) << first.err;
  EXPECT_TRUE(fs::exists(home.path() / "first" / "timeline-4-systemLarge.png"));

  const ProgramRun second = runWidget(
      home.path(), {"--demo", "--state", state, "--out", (home.path() / "second").string()});
  ASSERT_EQ(second.status, 0) << second.err;
  // The first run showed that feed requests are logged on standard error, so a log without
  // 'home_timeline' means the second run never asked for the feed.
  EXPECT_FALSE(contains(second.err, "home_timeline")) << second.err;
  EXPECT_TRUE(contains(second.out, "Saved cached")) << second.out;
  const std::string manifest = readFixture(home.path() / "second" / "manifest.json");
  EXPECT_TRUE(contains(manifest, R"("policy":"atEnd")")) << manifest;
}

// Without --state the demo keeps its state in the state home, never in the folder it was
// started from (a run from the home folder used to leave ~/demo-state).
TEST(WidgetProcessDemo, KeepsItsStateUnderTheStateHome) {
  ScratchFolder home;
  const ProgramRun run =
      runWidget(home.path(), {"--demo", "--out", (home.path() / "out").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path state = home.path() / "state" / "tessary" / "demo";
  EXPECT_TRUE(contains(run.err, "state in " + state.string() + "\n")) << run.err;
  EXPECT_TRUE(fs::is_directory(state / "app-groups"));
  // The mask keeps only the permission bits, and they must be exactly 0700: a bit for group or
  // others fails the check, and so does a missing one for the owner.
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace tessary
