#include "widgetkit/widget_host.h"

#include "tests/support/recording_surface.h"
#include "tests/support/scratch_folder.h"
#include "widgetkit/live_board.h"
#include "widgetkit/live_page_surface.h"
#include "widgetkit/reload_gate.h"
#include "widgetkit/status_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tessary::widgetkit {
namespace {

using namespace std::chrono_literals;

struct FakeEntry {
  TimePoint date;
  std::string label;
};

// 2026-12-16T15:04:05Z
const TimePoint kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + 15h + 4min + 5s;

// never: the completion is dropped unanswered; hold: it is kept and never called; empty: the
// answer is that nobody is signed in (nothing to show); refused: that the service refused the
// credential; failed: a network failure; lateFailure: that failure, but only once the next
// request has begun, long after the host stopped waiting.
enum class Answer { now, never, hold, fromAnotherThread, empty, refused, failed, lateFailure };

// Answers as told, and counts what it was asked.
class FakeProvider : public TimelineProvider<FakeEntry> {
 public:
  Answer snapshotAnswer = Answer::now;
  std::deque<Answer> timelineAnswers;  // one per request; Answer::now when it runs out
  TimePoint timelineStart = kNow;
  // When set, each timeline starts at this clock's "now", as a real provider's does.
  std::function<TimePoint()> clock;
  std::function<void()> onTimelineRequest;
  int timelineRequests = 0;
  std::vector<TimelineProviderContext> contexts;

  FakeEntry placeholder(const TimelineProviderContext& context) override {
    contexts.push_back(context);
    return {kNow, "placeholder"};
  }
  void getSnapshot(const TimelineProviderContext& context, SnapshotCompletion completion) override {
    contexts.push_back(context);
    deliver(snapshotAnswer, [completion] { completion(FakeEntry{kNow, "snapshot"}); });
  }
  void getTimeline(const TimelineProviderContext& context, TimelineCompletion completion) override {
    contexts.push_back(context);
    for (auto& late : late_)
      late();
    late_.clear();
    const int request = timelineRequests++;
    Answer answer = Answer::now;
    if (!timelineAnswers.empty()) {
      answer = timelineAnswers.front();
      timelineAnswers.pop_front();
    }
    if (onTimelineRequest)
      onTimelineRequest();
    const Error failure = answer == Answer::empty
                              ? Error::signIn("Nobody is signed in: run `tessaryctl login`")
                          : answer == Answer::refused
                              ? Error::status(401, "Invalid or expired token")
                              : Error::network("HTTP 503 for timeline " + std::to_string(request));
    if (answer == Answer::empty || answer == Answer::refused || answer == Answer::failed) {
      completion(std::unexpected(failure));
      return;
    }
    if (answer == Answer::lateFailure) {
      late_.push_back([completion, failure] { completion(std::unexpected(failure)); });
      return;
    }
    Timeline<FakeEntry> timeline;
    const TimePoint start = clock ? clock() : timelineStart;
    for (int hour = 0; hour < 2; ++hour) {
      timeline.entries.push_back(
          {start + std::chrono::hours(hour),
           "timeline" + std::to_string(request) + "." + std::to_string(hour)});
    }
    deliver(answer, [completion, timeline] { completion(timeline); });
  }

  // Destroying a std::thread that is still joinable ends the program, so each sender is joined
  // first.
  ~FakeProvider() override {
    for (auto& thread : threads_)
      thread.join();
  }

 private:
  void deliver(Answer answer, std::function<void()> send) {
    if (answer == Answer::now)
      send();
    if (answer == Answer::hold)
      held_.push_back(std::move(send));
    if (answer == Answer::fromAnotherThread)
      threads_.emplace_back(std::move(send));
  }
  std::vector<std::thread> threads_;
  std::vector<std::function<void()>> held_;
  std::vector<std::function<void()>> late_;  // run as the next timeline request begins
};

using testing::readFixture;
using testing::ScratchFolder;

struct HostFixture {
  std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
  ScratchFolder out;
  std::ostringstream log;
  StatusFile statusFile{out.path() / "out", &log};
  TimePoint now = kNow;
  std::vector<std::chrono::seconds> waits;  // how far ahead each wait reached
  int waitsBeforeStop = 1000;
  std::atomic<int> drawn = 0;  // pictures drawn and encoded

  // Stands in for both drawing and layout. The label goes into the tap address so that a test can
  // tell which entry a result belongs to, and the link's height differs by family (40 for
  // systemLarge, 20 otherwise) so that swapped families would show. It reads the view as a text
  // node without a check, so the configuration's content must stay a plain Text.
  static RenderedView laidOut(const ui::View& view, WidgetFamily family, std::string png) {
    const std::string label = view.as<ui::TextNode>()->string;
    return RenderedView{std::move(png),
                        "https://example.com/" + label,
                        {{"https://example.com/link", 1, 2, 3.5,
                          family == WidgetFamily::systemLarge ? 40.0 : 20.0, ""}},
                        ""};
  }
  std::stop_source stop;
  // A wait cut short by onWait has an item here but none in waits, because the file is read before
  // the hook runs. The two lists therefore share indexes only in tests without such a wait.
  std::vector<std::string> currentAtWaits;  // current.json as each wait began
  // Receives the number of waits recorded so far, which does not grow when a wait is cut short.
  std::function<void(std::size_t wait)> onWait;

  StaticConfiguration<FakeEntry> configuration() {
    return StaticConfiguration<FakeEntry>("FakeWidget", provider,
                                          [](const FakeEntry& entry, const EnvironmentValues&) {
                                            return ui::Text::verbatim(entry.label);
                                          })
        .configurationDisplayName("Fake")
        .description("A widget for tests.")
        .supportedFamilies({WidgetFamily::systemMedium, WidgetFamily::systemLarge})
        .failureReason([](const Error& error) {
          // A widget's own wording for a refused sign-in, as the real one words it.
          return error.credentialRefused()
                     ? "The service refused the sign-in (HTTP 401): run `tessaryctl login`"
                     : error.message();
        });
  }

  HostOptions options() {
    HostOptions options;
    options.settings.outDir = out.path() / "out";
    options.requestTimeLimit = 20ms;  // only reached by requests that never get an answer
    return options;
  }

  HostServices services(bool drawing) {
    HostServices services;
    if (drawing) {
      services.render = [this](const ui::View& view, WidgetFamily family,
                               ui::ColorScheme) -> std::expected<RenderedView, std::string> {
        ++drawn;
        return laidOut(view, family, "png:" + view.as<ui::TextNode>()->string);
      };
      services.layOut = [](const ui::View& view,
                           WidgetFamily family) -> std::expected<RenderedView, std::string> {
        return laidOut(view, family, "");
      };
    }
    services.displaySize = [](WidgetFamily family) {
      return family == WidgetFamily::systemMedium ? SizePoints{338, 158} : SizePoints{};
    };
    services.clock = [this] { return now; };
    services.waitUntil = [this](TimePoint moment, std::stop_token token) {
      if (token.stop_requested())
        return false;
      currentAtWaits.push_back(readFixture(out.path() / "out" / "current.json"));
      if (onWait)
        onWait(waits.size());
      if (token.stop_requested())
        return false;  // woken by a reload ask
      waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(moment - now));
      if (--waitsBeforeStop < 0) {
        stop.request_stop();
        return false;
      }
      now = std::max(now, moment);
      return true;
    };
    services.log = &log;
    services.surfaces = {&statusFile};
    return services;
  }

  WidgetHost<FakeEntry> host(bool drawing = false) {
    return WidgetHost<FakeEntry>(configuration(), options(),
                                 {.describe =
                                      [](const FakeEntry& entry) {
                                        return JsonObject{{"label", entry.label}};
                                      }},
                                 services(drawing));
  }
};

TEST(WidgetHostOnce, WritesTheManifestOfEveryRequest) {
  HostFixture fixture;
  EXPECT_EQ(fixture.host().runOnce(fixture.stop.get_token()), 0);
  // Compares the whole file, final newline included, so the order of the requests and of the keys
  // inside each object is part of what is checked. The policy appears for the timeline alone.
  EXPECT_EQ(
      readFixture(fixture.out.path() / "out" / "manifest.json"),
      R"({"widget":{"kind":"FakeWidget","displayName":"Fake","description":"A widget for tests.",)"
      R"("families":["systemMedium","systemLarge"]},"requests":[)"
      R"({"request":"placeholder","entries":[{"date":"2026-12-16T15:04:05Z","label":"placeholder"}]},)"
      R"({"request":"snapshot","entries":[{"date":"2026-12-16T15:04:05Z","label":"snapshot"}]},)"
      R"({"request":"timeline","policy":"atEnd","entries":[)"
      R"({"date":"2026-12-16T15:04:05Z","label":"timeline0.0"},)"
      R"({"date":"2026-12-16T16:04:05Z","label":"timeline0.1"}]}]})"
      "\n");
}

// systemMedium is expected because it comes first in supportedFamilies(); reordering that list in
// the fixture would break this test. The placeholder and the snapshot are asked for as previews,
// the timeline is not.
TEST(WidgetHostOnce, AsksWithTheFirstFamilyAndMarksPreviews) {
  HostFixture fixture;
  fixture.host().runOnce(fixture.stop.get_token());
  // Stops the test here on a wrong count, since the loop below indexes three contexts.
  ASSERT_EQ(fixture.provider->contexts.size(), 3u);
  const bool previews[] = {true, true, false};
  for (std::size_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    const TimelineProviderContext& context = fixture.provider->contexts[index];
    EXPECT_EQ(context.family, WidgetFamily::systemMedium);
    EXPECT_EQ(context.displaySize.width, 338);
    EXPECT_EQ(context.displaySize.height, 158);
    EXPECT_EQ(context.isPreview, previews[index]);
  }
}

// File names are built from the request, the entry's index and the family. The 1 in
// timeline-1-systemLarge.png is therefore the entry's index, while the 0 in its content
// timeline0.1 is the provider's request number.
TEST(WidgetHostOnce, DrawsEveryEntryInEveryFamily) {
  HostFixture fixture;
  EXPECT_EQ(fixture.host(/*drawing=*/true).runOnce(fixture.stop.get_token()), 0);
  const auto out = fixture.out.path() / "out";
  EXPECT_EQ(readFixture(out / "timeline-1-systemLarge.png"), "png:timeline0.1");
  EXPECT_EQ(readFixture(out / "placeholder-0-systemMedium.png"), "png:placeholder");
  const std::string manifest = readFixture(out / "manifest.json");
  EXPECT_NE(
      manifest.find(R"({"date":"2026-12-16T15:04:05Z","label":"snapshot","renders":{)"
                    R"("systemMedium":{"png":"snapshot-0-systemMedium.png",)"
                    R"("widgetURL":"https://example.com/snapshot",)"
                    R"("links":[{"url":"https://example.com/link","rect":[1.0,2.0,3.5,20.0]}]},)"
                    R"("systemLarge":{"png":"snapshot-0-systemLarge.png",)"),
      std::string::npos)
      << manifest;
}

// The timeline is left unanswered on purpose: the status becomes 1, yet the page must still be
// written, with the drawn placeholder and snapshot and a line saying there was no answer. Whole
// numbers lose their decimals in the page's style, so 20.0 becomes 20px while 3.5 stays 3.5px.
TEST(WidgetHostOnce, TheDemoAlsoWritesAPageOfTheDrawnEntries) {
  HostFixture fixture;
  fixture.provider->timelineAnswers = {Answer::never};
  HostOptions options = fixture.options();
  options.writeIndexPage = true;
  WidgetHost<FakeEntry> host(fixture.configuration(), options, {}, fixture.services(true));
  EXPECT_EQ(host.runOnce(fixture.stop.get_token()), 1);
  const std::string page = readFixture(fixture.out.path() / "out" / "index.html");
  for (
      const char* part : {
          R"(<img src="snapshot-0-systemLarge.png")",
          R"(<a class="tap" href="https://example.com/placeholder")",
          R"(<a class="tap link" href="https://example.com/link" title="https://example.com/link" )"
          R"(style="left:1px;top:2px;width:3.5px;height:20px"></a>)",
          "<h2>timeline</h2><p>No answer.</p>",
      }) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
}

// Only a missing timeline makes the run fail. A missing snapshot is written as null too, but the
// status stays 0.
TEST(WidgetHostOnce, ARequestWithoutAnAnswerIsWrittenAsNull) {
  struct Case {
    const char* label;
    Answer snapshot;
    Answer timeline;
    int status;
    const char* requests;
  };
  const Case cases[] = {
      {"timeline never answered", Answer::now, Answer::never, 1,
       R"({"request":"timeline","entries":null})"},
      {"snapshot never answered", Answer::never, Answer::now, 0,
       R"({"request":"snapshot","entries":null})"},
      {"answers from another thread", Answer::fromAnotherThread, Answer::fromAnotherThread, 0,
       R"({"request":"timeline","policy":"atEnd","entries":[{)"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    HostFixture fixture;
    fixture.provider->snapshotAnswer = testCase.snapshot;
    fixture.provider->timelineAnswers = {testCase.timeline};
    HostOptions options = fixture.options();
    // Long enough for a thread to start on a loaded machine; the answer ends the wait.
    if (testCase.snapshot == Answer::fromAnotherThread)
      options.requestTimeLimit = 60s;
    WidgetHost<FakeEntry> host(fixture.configuration(), options, {}, fixture.services(false));
    EXPECT_EQ(host.runOnce(fixture.stop.get_token()), testCase.status);
    const std::string manifest = readFixture(fixture.out.path() / "out" / "manifest.json");
    EXPECT_NE(manifest.find(testCase.requests), std::string::npos) << manifest;
  }
}

// Sets up a run on the fixture's clock: requests start at the current fake time, and failed ones
// are retried after 30 s, doubling up to 90 s. The provider keeps a reference to the fixture
// through its clock, so the fixture must outlive its use.
HostOptions watchOptions(HostFixture& fixture, std::chrono::milliseconds reloadInterval) {
  HostOptions options = fixture.options();
  options.mode = HostMode::watch;
  options.reloadInterval = reloadInterval;
  options.retryBackoff = 30s;
  options.retryBackoffLimit = 90s;
  // Without this, timelines would go on starting at kNow, and a reload an hour later would bring
  // two entries that are both already due.
  fixture.provider->clock = [&fixture] { return fixture.now; };
  return options;
}

// Adds the entry's label to the JSON, which lets a test see in current.json or the board's status
// exactly which entry of which request is shown.
HostHooks<FakeEntry> labelHooks() {
  return {.describe = [](const FakeEntry& entry) { return JsonObject{{"label", entry.label}}; }};
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Traced: the first timeline runs from 15:04:05 to 16:04:05, the second from there to 17:04:05,
// and the third is the one on show when the run stops. Each wait ends both at an entry's date and
// at a timeline's end, hence three waits of 3600 s and three requests.
TEST(WidgetHostWatch, ShowsEachEntryAtItsDateAndReloadsAtTheEnd) {
  HostFixture fixture;
  fixture.waitsBeforeStop = 2;
  WidgetHost<FakeEntry> host(fixture.configuration(), watchOptions(fixture, 0s), {},
                             fixture.services(false));
  EXPECT_EQ(host.runWatch(fixture.stop.get_token()), 0);
  // Entry 1 is due an hour on, when the timeline also ends: it is shown, then the next
  // timeline is asked for.
  EXPECT_EQ(fixture.waits, (std::vector<std::chrono::seconds>{3600s, 3600s, 3600s}));
  EXPECT_EQ(fixture.provider->timelineRequests, 3);
  const std::string log = fixture.log.str();
  // Both lines carry the same date: the last entry of the old timeline is shown first, then the
  // first entry of the new one, which starts at that moment.
  EXPECT_TRUE(holds(log,
                    "host: showing timeline entry 1 dated 2026-12-16T16:04:05Z\n"
                    "host: showing timeline entry 0 dated 2026-12-16T16:04:05Z\n"))
      << log;
  const std::string current = readFixture(fixture.out.path() / "out" / "current.json");
  EXPECT_TRUE(holds(current, R"({"request":"timeline","entry":0,"date":"2026-12-16T17:04:05Z",)"
                             R"("answeredAt":"2026-12-16T17:04:05Z","stale":false,"reason":null,)"
                             R"("nextEntryAt":"2026-12-16T18:04:05Z",)"
                             R"("nextReloadAt":"2026-12-16T18:04:05Z","reloading":false,)"))
      << current;
}

TEST(WidgetHostWatch, TheReloadIntervalAsksBeforeTheTimelineEnds) {
  struct Case {
    const char* label;
    std::chrono::milliseconds interval;
    std::vector<std::chrono::seconds> waits;
  };
  const Case cases[] = {
      {"every 15 minutes", 15min, {900s, 900s, 900s}},
      {"0: only at the end", 0s, {3600s, 3600s, 3600s}},
      // A timeline's end comes first when the interval is longer than the timeline.
      {"longer than the timeline", 3h, {3600s, 3600s, 3600s}},
      // Never sooner than the minimum gap after an answer.
      {"shorter than the minimum gap", 10s, {60s, 60s, 60s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostFixture fixture;
    fixture.waitsBeforeStop = 2;
    WidgetHost<FakeEntry> host(fixture.configuration(), watchOptions(fixture, c.interval), {},
                               fixture.services(false));
    host.runWatch(fixture.stop.get_token());
    EXPECT_EQ(fixture.waits, c.waits);
    // Each completed wait leads to one reload whatever the interval, so two completed waits and
    // the request at the start make three.
    EXPECT_EQ(fixture.provider->timelineRequests, 3);
  }
}

// The waits double from 30 s to 60 s, and the next step of 120 s is cut to the limit of 90 s. A
// held completion counts as a failure just like a dropped one; it uses up the request's time limit
// in real time, but the fake clock does not move. The good answer then brings back the normal wait
// of 3600 s to the timeline's end.
TEST(WidgetHostWatch, AsksAgainAfterADoublingBackOffWhenUnanswered) {
  HostFixture fixture;
  fixture.provider->timelineAnswers = {Answer::never, Answer::hold, Answer::never, Answer::now};
  fixture.waitsBeforeStop = 3;
  WidgetHost<FakeEntry> host(fixture.configuration(), watchOptions(fixture, 0s), {},
                             fixture.services(false));
  EXPECT_EQ(host.runWatch(fixture.stop.get_token()), 0);
  const std::vector<std::chrono::seconds> expected{30s, 60s, 90s, 3600s};
  EXPECT_EQ(fixture.waits, expected);
  EXPECT_EQ(fixture.provider->timelineRequests, 4);
}

TEST(WidgetHostWatch, NeverBlankTheSnapshotBeforeAnyTimelineThenTheLastGoodEntryMarkedStale) {
  HostFixture fixture;
  // No timeline at first; then one, reloaded only at its end; then two failures (one
  // answered, one whose answer comes only after the time limit); then a good answer.
  fixture.provider->timelineAnswers = {Answer::failed, Answer::now, Answer::failed,
                                       Answer::lateFailure, Answer::now};
  fixture.waitsBeforeStop = 4;
  HostServices services = fixture.services(false);
  WidgetHost<FakeEntry> host(fixture.configuration(), watchOptions(fixture, 0s), labelHooks(),
                             std::move(services));
  host.runWatch(fixture.stop.get_token());
  ASSERT_EQ(fixture.currentAtWaits.size(), 5u);
  const std::vector<std::string>& seen = fixture.currentAtWaits;
  struct Expected {
    const char* label;
    std::vector<std::string> parts;
  };
  const Expected expected[] = {
      {"the snapshot, stale with the widget's reason",
       {R"("request":"snapshot")", R"("label":"snapshot")", R"("answeredAt":null)",
        R"("stale":true,"reason":"Request failed: HTTP 503 for timeline 0")"}},
      {"the first timeline", {R"("label":"timeline1.0")", R"("stale":false,"reason":null)"}},
      // At the timeline's end its last entry is shown; the reload fails and the entry stays
      // past its date, with the failure that request was answered with.
      {"a failed reload keeps the last entry",
       {R"("label":"timeline1.1")", R"("answeredAt":"2026-12-16T15:04:35Z")",
        R"("stale":true,"reason":"Request failed: HTTP 503 for timeline 2")"}},
      {"no answer within the limit, still stale",
       {R"("label":"timeline1.1")", R"("stale":true,"reason":"no timeline within 0 s")"}},
      {"the next good answer clears the mark",
       {R"("label":"timeline4.0")", R"("stale":false,"reason":null)"}},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].label);
    for (const std::string& part : expected[i].parts)
      EXPECT_TRUE(holds(seen[i], part)) << part << "\n in " << seen[i];
  }
}

// A sign-out: the widget answers with nothing to show, and the account's tweets must go from
// every surface at once, not stay as a stale entry. A refused credential says how to sign in
// again.
TEST(WidgetHostWatch, ATimelineWithNoEntriesBringsThePlaceholderBackMarkedStale) {
  HostFixture fixture;
  fixture.provider->timelineAnswers = {Answer::now, Answer::empty, Answer::refused, Answer::now};
  fixture.waitsBeforeStop = 3;
  HostServices services = fixture.services(false);
  WidgetHost<FakeEntry> host(fixture.configuration(), watchOptions(fixture, 0s), labelHooks(),
                             std::move(services));
  host.runWatch(fixture.stop.get_token());
  ASSERT_EQ(fixture.currentAtWaits.size(), 4u);
  struct Expected {
    const char* label;
    std::vector<std::string> parts;
  };
  const Expected expected[] = {
      // Its end comes at the next entry's date, and the reload there finds nobody signed in.
      {"the account's timeline", {R"("label":"timeline0.0")", R"("stale":false)"}},
      {"signed out: the placeholder, with the widget's line",
       {R"("request":"placeholder")", R"("label":"placeholder")",
        R"("stale":true,"reason":"Nobody is signed in: run `tessaryctl login`")"}},
      {"a refused credential",
       {R"("label":"placeholder")",
        R"("stale":true,"reason":"The service refused the sign-in (HTTP 401): run `tessaryctl login`")"}},
      {"signed in again", {R"("label":"timeline3.0")", R"("stale":false,"reason":null)"}},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].label);
    for (const std::string& part : expected[i].parts) {
      EXPECT_TRUE(holds(fixture.currentAtWaits[i], part))
          << part << "\n in " << fixture.currentAtWaits[i];
    }
  }

  HostFixture once;
  once.provider->timelineAnswers = {Answer::empty};
  EXPECT_EQ(once.host().runOnce(once.stop.get_token()), 1)
      << "once mode: a timeline with nothing to show is no answer";
}

// Signed out, nothing of the account stays in the output: the manifest keeps neither the
// snapshot's nor the last timeline's entries, and their pictures are gone from the folder.
TEST(WidgetHostWatch, ATimelineWithNoEntriesWithdrawsTheAccountsEntriesFromTheOutput) {
  HostFixture fixture;
  fixture.provider->timelineAnswers = {Answer::now, Answer::empty};
  fixture.waitsBeforeStop = 1;
  HostOptions options = watchOptions(fixture, 0s);
  options.writePictureFiles = true;
  std::vector<std::string> filesWhileSignedIn;
  fixture.onWait = [&](std::size_t wait) {
    if (wait == 0) {
      for (const auto& name : testing::entriesOf(fixture.out.path() / "out"))
        filesWhileSignedIn.push_back(name);
    }
  };
  WidgetHost<FakeEntry> host(fixture.configuration(), options, labelHooks(),
                             fixture.services(true));
  host.runWatch(fixture.stop.get_token());
  auto drawnFor = [](const std::vector<std::string>& names, const std::string& request) {
    return std::ranges::count_if(names, [&](const std::string& name) {
      return name.starts_with(request + "-") && name.ends_with(".png");
    });
  };
  ASSERT_GT(drawnFor(filesWhileSignedIn, "timeline"), 0) << "the account's entries were drawn";
  ASSERT_GT(drawnFor(filesWhileSignedIn, "snapshot"), 0);
  std::vector<std::string> after;
  for (const auto& name : testing::entriesOf(fixture.out.path() / "out"))
    after.push_back(name);
  EXPECT_EQ(drawnFor(after, "timeline"), 0);
  EXPECT_EQ(drawnFor(after, "snapshot"), 0);
  EXPECT_GT(drawnFor(after, "placeholder"), 0);
  const std::string manifest = readFixture(fixture.out.path() / "out" / "manifest.json");
  EXPECT_FALSE(holds(manifest, R"("label":"timeline)")) << manifest;
  EXPECT_FALSE(holds(manifest, R"("label":"snapshot)")) << manifest;
  EXPECT_TRUE(holds(manifest, R"("label":"placeholder")")) << manifest;
}

TEST(WidgetHostWatch, ARequestWithNothingPrintedGivesAReasonOfItsOwn) {
  struct Case {
    const char* label;
    Answer answer;
    const char* reason;
  };
  const Case cases[] = {
      {"completion dropped", Answer::never, R"("reason":"the widget gave no timeline")"},
      {"completion held past the limit", Answer::hold, R"("reason":"no timeline within 0 s")"},
      {"failure answered past the limit", Answer::lateFailure,
       R"("reason":"no timeline within 0 s")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostFixture fixture;
    fixture.provider->timelineAnswers = {c.answer};
    fixture.waitsBeforeStop = 0;
    WidgetHost<FakeEntry> host(fixture.configuration(), watchOptions(fixture, 0s), {},
                               fixture.services(false));
    host.runWatch(fixture.stop.get_token());
    ASSERT_EQ(fixture.currentAtWaits.size(), 1u);
    EXPECT_TRUE(holds(fixture.currentAtWaits[0], c.reason)) << fixture.currentAtWaits[0];
  }
}

// A failure belongs to the request it answers: one that arrives after the host gave up on its
// request is never taken for the next request's reason, whatever that one's fate.
TEST(WidgetHostWatch, ALateFailureIsNeverGivenToAnotherRequest) {
  struct Case {
    const char* label;
    Answer next;
    const char* reason;
  };
  const Case cases[] = {
      {"the next request dropped", Answer::never,
       R"("stale":true,"reason":"the widget gave no timeline")"},
      {"the next request held", Answer::hold, R"("stale":true,"reason":"no timeline within 0 s")"},
      {"the next request answered", Answer::now, R"("stale":false,"reason":null)"},
      {"the next request failing for itself", Answer::failed,
       R"("stale":true,"reason":"Request failed: HTTP 503 for timeline 1")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostFixture fixture;
    fixture.provider->timelineAnswers = {Answer::lateFailure, c.next};
    fixture.waitsBeforeStop = 1;
    WidgetHost<FakeEntry> host(fixture.configuration(), watchOptions(fixture, 0s), labelHooks(),
                               fixture.services(false));
    host.runWatch(fixture.stop.get_token());
    ASSERT_EQ(fixture.currentAtWaits.size(), 2u);
    EXPECT_TRUE(holds(fixture.currentAtWaits[1], c.reason)) << fixture.currentAtWaits[1];
    EXPECT_FALSE(holds(fixture.currentAtWaits[1], "timeline 0")) << fixture.currentAtWaits[1];
  }
}

// A page's reload ask wakes the host; it is asked for once the minimum gap after the last
// request has passed (at once when it has), asks meanwhile, however many, join it, and so do
// asks while it runs.
TEST(WidgetHostWatch, AReloadAskWakesTheHostAndAsksWhileInFlightJoin) {
  struct Case {
    const char* label;
    std::chrono::milliseconds gap;
    int burst;  // asks besides the first, made while the host waits out the gap
    std::vector<std::chrono::seconds> waits;
  };
  const Case cases[] = {
      {"no gap: at once", 0s, 0, {3600s}},
      {"within the gap: once it has passed", 60s, 0, {60s, 3600s}},
      {"a burst within the gap: one request", 60s, 300, {60s, 3600s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostFixture fixture;
    ReloadGate gate;
    std::vector<ReloadAsk> asks;
    // During the first wait, the page asks (and asks again while the gap runs); during that
    // request, two more asks arrive.
    int waitCalls = 0;
    fixture.onWait = [&](std::size_t) {
      if (waitCalls++ == 0) {
        asks.push_back(gate.ask());
      } else if (waitCalls == 2) {
        for (int i = 0; i < c.burst; ++i)
          EXPECT_EQ(gate.ask(), ReloadAsk::joined);
      }
    };
    fixture.provider->onTimelineRequest = [&] {
      if (fixture.provider->timelineRequests == 2) {
        asks.push_back(gate.ask());
        asks.push_back(gate.ask());
      }
    };
    fixture.waitsBeforeStop = static_cast<int>(c.waits.size()) - 1;
    HostServices services = fixture.services(false);
    services.reloads = &gate;
    HostOptions options = watchOptions(fixture, 0s);
    options.minimumReloadGap = c.gap;
    WidgetHost<FakeEntry> host(fixture.configuration(), options, {}, std::move(services));
    host.runWatch(fixture.stop.get_token());
    EXPECT_EQ(asks,
              (std::vector<ReloadAsk>{ReloadAsk::started, ReloadAsk::joined, ReloadAsk::joined}));
    // The scheduled request, then the asked one, then none more.
    EXPECT_EQ(fixture.provider->timelineRequests, 2);
    EXPECT_EQ(fixture.waits, c.waits);
    EXPECT_FALSE(gate.inFlight());
  }
}

// A change of what the answer depends on (the sign-in) is not held by the gap.
TEST(WidgetHostWatch, AChangeIsAskedForAtOnceWhateverTheGap) {
  HostFixture fixture;
  ReloadGate gate;
  int waitCalls = 0;
  fixture.onWait = [&](std::size_t) {
    if (waitCalls++ == 0)
      gate.askAfterChange();
  };
  fixture.waitsBeforeStop = 0;
  HostServices services = fixture.services(false);
  services.reloads = &gate;
  HostOptions options = watchOptions(fixture, 0s);
  options.minimumReloadGap = 60s;
  WidgetHost<FakeEntry> host(fixture.configuration(), options, {}, std::move(services));
  host.runWatch(fixture.stop.get_token());
  EXPECT_EQ(fixture.provider->timelineRequests, 2);
  EXPECT_EQ(fixture.waits, (std::vector<std::chrono::seconds>{3600s}));
}

TEST(WidgetHostServe, TheBoardGetsEveryChangeWithTheShownEntrysPictures) {
  // With --out every picture is drawn on arrival and written; without it none is drawn until
  // a page asks for the shown entry's, and each is drawn once.
  for (const bool files : {true, false}) {
    SCOPED_TRACE(files ? "pictures written to the folder" : "pictures drawn when asked");
    HostFixture fixture;
    LiveBoard board;
    fixture.waitsBeforeStop = 1;
    HostOptions options = watchOptions(fixture, 0s);
    options.mode = HostMode::serve;
    options.drawBothSchemes = true;
    options.writePictureFiles = files;
    HostServices services = fixture.services(true);
    LivePageSurface page(board, {services.render, options.settings.outDir, &fixture.log});
    services.surfaces.insert(services.surfaces.begin(), &page);
    WidgetHost<FakeEntry> host(fixture.configuration(), options, labelHooks(), std::move(services));
    host.runWatch(fixture.stop.get_token());
    std::vector<std::string> kinds;
    for (const LiveEvent& event : board.eventsAfter(0, 0ms))
      kinds.push_back(event.kind);
    // Placeholder, snapshot; the first timeline; its second entry an hour on; the next one.
    EXPECT_EQ(kinds, (std::vector<std::string>{"entry", "entry", "reloading", "timeline", "entry",
                                               "reloading", "timeline"}));
    const std::string status = board.status();
    EXPECT_TRUE(holds(status, R"("label":"timeline1.0")")) << status;
    // The tap targets are in the status either way; the file names only when written.
    EXPECT_TRUE(holds(status, R"("widgetURL":"https://example.com/timeline1.0","links":[)"))
        << status;
    EXPECT_EQ(holds(status, R"("png":"timeline-0-systemMedium.png",)"
                            R"("pngDark":"timeline-0-systemMedium-dark.png")"),
              files)
        << status;
    EXPECT_EQ(std::filesystem::exists(fixture.out.path() / "out" / "timeline-0-systemLarge.png"),
              files);
    // The placeholder, the snapshot and two timelines of two entries: six entries, each in
    // two families and two schemes.
    const int drawnOnArrival = files ? 6 * 2 * 2 : 0;
    EXPECT_EQ(fixture.drawn, drawnOnArrival);

    // The shown entry's pictures, light and dark, by the number in the status.
    const auto shown = std::stoull(status.substr(status.find(R"("shown":)") + 8));
    for (int ask = 0; ask < 2; ++ask) {
      auto picture = board.picture(shown, "systemLarge-dark");
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(*picture, "png:timeline1.0");
    }
    EXPECT_EQ(fixture.drawn, drawnOnArrival + (files ? 0 : 1));
    EXPECT_EQ(board.picture(shown, "systemLarge-sepia"), nullptr);
    EXPECT_EQ(board.page().families.size(), 2u);
  }
}

// The shown entry's label, as labelHooks describes it.
std::string labelOf(const SurfaceFrame& frame) {
  for (const auto& [key, value] : frame.status.entry.description) {
    if (key == "label")
      return std::get<std::string>(value.storage());
  }
  return "";
}

// Every surface is handed the same frames, and what a frame says is what a surface shows: the
// stale mark and why, the next entry at its date, the placeholder once the account is gone,
// the mark and reason gone after a good reload.
TEST(WidgetHostSurfaces, EachFrameCarriesTheEntryItsStatusAndTheAccount) {
  HostFixture fixture;
  fixture.provider->timelineAnswers = {Answer::now,     Answer::failed, Answer::now,
                                       Answer::refused, Answer::empty,  Answer::now};
  fixture.waitsBeforeStop = 5;
  testing::RecordingSurface surface;
  testing::RecordingSurface second;
  HostServices services = fixture.services(true);
  services.surfaces = {&surface, &second};
  WidgetHost<FakeEntry> host(fixture.configuration(), watchOptions(fixture, 0s), labelHooks(),
                             std::move(services));
  host.runWatch(fixture.stop.get_token());

  const std::string refused = "The service refused the sign-in (HTTP 401): run `tessaryctl login`";
  const std::string signedOut = "Nobody is signed in: run `tessaryctl login`";
  struct Expected {
    const char* change;
    const char* label;   // the shown entry's
    std::string reason;  // empty: not stale
    AccountState account = AccountState::usable;
  };
  const Expected expected[] = {
      {"entry", "placeholder", ""},
      {"entry", "snapshot", ""},
      {"reloading", "snapshot", ""},
      {"timeline", "timeline0.0", ""},
      // The next entry at its date, then the reload at the timeline's end fails: the entry
      // stays, marked stale with the failure it was answered with.
      {"entry", "timeline0.1", ""},
      {"reloading", "timeline0.1", ""},
      {"failure", "timeline0.1", "Request failed: HTTP 503 for timeline 1"},
      {"reloading", "timeline0.1", "Request failed: HTTP 503 for timeline 1"},
      {"timeline", "timeline2.0", ""},
      {"entry", "timeline2.1", ""},
      {"reloading", "timeline2.1", ""},
      // A refused credential keeps the last entry; a sign-out withdraws it.
      {"failure", "timeline2.1", refused, AccountState::refused},
      {"reloading", "timeline2.1", refused, AccountState::refused},
      {"failure", "placeholder", signedOut, AccountState::gone},
      {"reloading", "placeholder", signedOut, AccountState::gone},
      {"timeline", "timeline5.0", ""},
  };
  const std::vector<SurfaceFrame> frames = surface.frames();
  ASSERT_EQ(frames.size(), std::size(expected));
  std::uint64_t shown = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const SurfaceFrame& frame = frames[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(std::to_string(i) + ": " + want.change + " " + want.label);
    EXPECT_EQ(frame.title, "Fake");
    EXPECT_EQ(frame.change, want.change);
    EXPECT_EQ(labelOf(frame), want.label);
    EXPECT_EQ(frame.status.stale, !want.reason.empty());
    EXPECT_EQ(frame.status.reason, want.reason);
    EXPECT_EQ(frame.status.reloading, frame.change == "reloading");
    EXPECT_EQ(frame.placeholder, std::string(want.label) == "placeholder");
    EXPECT_EQ(frame.account, want.account);
    // A new entry is numbered anew; a change of its status alone keeps the number.
    const bool newEntry = frame.change == std::string("entry") ||
                          frame.change == std::string("timeline") ||
                          (frame.change == std::string("failure") && frame.placeholder);
    EXPECT_EQ(frame.status.shown, newEntry ? shown + 1 : shown);
    shown = frame.status.shown;
    // The views to draw and, per family, the address, tap targets and spoken texts.
    ASSERT_EQ(frame.views.size(), 2u);
    ASSERT_EQ(frame.status.entry.renders.size(), 2u);
    for (std::size_t f = 0; f < 2; ++f) {
      EXPECT_EQ(frame.views[f].family, frame.status.entry.renders[f].family);
      EXPECT_EQ(frame.views[f].view.as<ui::TextNode>()->string, want.label);
      EXPECT_EQ(frame.status.entry.renders[f].widgetURL,
                "https://example.com/" + std::string(want.label));
      EXPECT_EQ(frame.status.entry.renders[f].links.size(), 1u);
    }
    EXPECT_EQ(frame.views[0].size, (SizePoints{338, 158}));
  }
  // The second surface saw the same frames.
  const std::vector<SurfaceFrame> seconds = second.frames();
  ASSERT_EQ(seconds.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(seconds[i].change, frames[i].change);
    EXPECT_EQ(seconds[i].status.shown, frames[i].status.shown);
    EXPECT_EQ(seconds[i].status.reason, frames[i].status.reason);
  }
  // Both were told the widget before the first frame: its name and its families' sizes.
  for (const testing::RecordingSurface* told : {&surface, &second}) {
    const std::optional<SurfaceWidget> widget = told->widget();
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->title, "Fake");
    ASSERT_EQ(widget->families.size(), 2u);
    EXPECT_EQ(widget->families[0].family, WidgetFamily::systemMedium);
    EXPECT_EQ(widget->families[0].size, (SizePoints{338, 158}));
    EXPECT_EQ(widget->families[1].family, WidgetFamily::systemLarge);
  }
}

// The next entry's date and the next reload travel with the frame, so that a surface can say
// when it changes without asking the host.
TEST(WidgetHostSurfaces, AFrameSaysWhenTheNextEntryAndReloadAreDue) {
  HostFixture fixture;
  fixture.waitsBeforeStop = 1;
  testing::RecordingSurface surface(false);
  HostServices services = fixture.services(false);
  services.surfaces = {&surface};
  WidgetHost<FakeEntry> host(fixture.configuration(), watchOptions(fixture, 0s), labelHooks(),
                             std::move(services));
  host.runWatch(fixture.stop.get_token());
  const std::vector<SurfaceFrame> frames = surface.frames();
  struct Expected {
    const char* label;
    std::optional<TimePoint> nextEntryAt;
    std::optional<TimePoint> nextReloadAt;
  };
  const Expected expected[] = {
      {"placeholder", std::nullopt, std::nullopt}, {"snapshot", std::nullopt, std::nullopt},
      {"snapshot", std::nullopt, std::nullopt},  // reloading
      {"timeline0.0", kNow + 1h, kNow + 1h},       {"timeline0.1", std::nullopt, kNow + 1h},
      {"timeline0.1", std::nullopt, kNow + 1h},  // reloading
      {"timeline1.0", kNow + 2h, kNow + 2h},
  };
  ASSERT_EQ(frames.size(), std::size(expected));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(labelOf(frames[i]), expected[i].label);
    EXPECT_EQ(frames[i].status.nextEntryAt, expected[i].nextEntryAt);
    EXPECT_EQ(frames[i].status.nextReloadAt, expected[i].nextReloadAt);
    EXPECT_TRUE(frames[i].views.empty()) << "no surface draws: the host keeps no views";
  }
}

}  // namespace
}  // namespace tessary::widgetkit
