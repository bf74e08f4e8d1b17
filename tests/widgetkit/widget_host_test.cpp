#include "platform/widgetkit/widget_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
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

enum class Answer { now, never, fromAnotherThread };

// Answers as told, and counts what it was asked.
class FakeProvider : public TimelineProvider<FakeEntry> {
 public:
  Answer snapshotAnswer = Answer::now;
  std::deque<Answer> timelineAnswers;  // one per request; Answer::now when it runs out
  TimePoint timelineStart = kNow;
  int timelineRequests = 0;
  std::vector<TimelineProviderContext> contexts;

  FakeEntry placeholder(const TimelineProviderContext& context) override {
    contexts.push_back(context);
    return {kNow, "placeholder"};
  }
  void getSnapshot(const TimelineProviderContext& context, SnapshotCompletion completion) override {
    contexts.push_back(context);
    deliver(snapshotAnswer, [completion] { completion({kNow, "snapshot"}); });
  }
  void getTimeline(const TimelineProviderContext& context, TimelineCompletion completion) override {
    contexts.push_back(context);
    const int request = timelineRequests++;
    Answer answer = Answer::now;
    if (!timelineAnswers.empty()) {
      answer = timelineAnswers.front();
      timelineAnswers.pop_front();
    }
    Timeline<FakeEntry> timeline;
    for (int hour = 0; hour < 2; ++hour) {
      timeline.entries.push_back(
          {timelineStart + std::chrono::hours(hour),
           "timeline" + std::to_string(request) + "." + std::to_string(hour)});
    }
    deliver(answer, [completion, timeline] { completion(timeline); });
  }

  ~FakeProvider() override {
    for (auto& thread : threads_)
      thread.join();
  }

 private:
  void deliver(Answer answer, std::function<void()> send) {
    if (answer == Answer::now)
      send();
    if (answer == Answer::fromAnotherThread)
      threads_.emplace_back(std::move(send));
  }
  std::vector<std::thread> threads_;
};

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "widgetkit-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct HostFixture {
  std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
  TempFolder out;
  std::ostringstream log;
  TimePoint now = kNow;
  std::vector<std::chrono::seconds> waits;  // how far ahead each wait reached
  int waitsBeforeStop = 1000;
  std::stop_source stop;

  StaticConfiguration<FakeEntry> configuration() {
    return StaticConfiguration<FakeEntry>("FakeWidget", provider,
                                          [](const FakeEntry& entry, const EnvironmentValues&) {
                                            return ui::Text::verbatim(entry.label);
                                          })
        .configurationDisplayName("Fake")
        .description("A widget for tests.")
        .supportedFamilies({WidgetFamily::systemMedium, WidgetFamily::systemLarge});
  }

  HostOptions options() {
    HostOptions options;
    options.outDir = out.path() / "out";
    options.requestTimeLimit = 20ms;  // only reached by requests that never get an answer
    return options;
  }

  HostServices services(bool drawing) {
    HostServices services;
    if (drawing) {
      services.render = [](const ui::View& view,
                           WidgetFamily family) -> std::expected<RenderedView, std::string> {
        const std::string label = view.as<ui::TextNode>()->string;
        return RenderedView{"png:" + label,
                            "https://example.com/" + label,
                            {{"https://example.com/link", 1, 2, 3.5,
                              family == WidgetFamily::systemLarge ? 40.0 : 20.0}}};
      };
    }
    services.displaySize = [](WidgetFamily family) {
      return family == WidgetFamily::systemMedium ? DisplaySize{338, 158} : DisplaySize{};
    };
    services.clock = [this] { return now; };
    services.waitUntil = [this](TimePoint moment, std::stop_token token) {
      if (token.stop_requested())
        return false;
      waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(moment - now));
      if (--waitsBeforeStop < 0) {
        stop.request_stop();
        return false;
      }
      now = std::max(now, moment);
      return true;
    };
    services.log = &log;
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
  EXPECT_EQ(
      readFile(fixture.out.path() / "out" / "manifest.json"),
      R"({"widget":{"kind":"FakeWidget","displayName":"Fake","description":"A widget for tests.",)"
      R"("families":["systemMedium","systemLarge"]},"requests":[)"
      R"({"request":"placeholder","entries":[{"date":"2026-12-16T15:04:05Z","label":"placeholder"}]},)"
      R"({"request":"snapshot","entries":[{"date":"2026-12-16T15:04:05Z","label":"snapshot"}]},)"
      R"({"request":"timeline","policy":"atEnd","entries":[)"
      R"({"date":"2026-12-16T15:04:05Z","label":"timeline0.0"},)"
      R"({"date":"2026-12-16T16:04:05Z","label":"timeline0.1"}]}]})"
      "\n");
}

TEST(WidgetHostOnce, AsksWithTheFirstFamilyAndMarksPreviews) {
  HostFixture fixture;
  fixture.host().runOnce(fixture.stop.get_token());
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

TEST(WidgetHostOnce, DrawsEveryEntryInEveryFamily) {
  HostFixture fixture;
  EXPECT_EQ(fixture.host(/*drawing=*/true).runOnce(fixture.stop.get_token()), 0);
  const auto out = fixture.out.path() / "out";
  EXPECT_EQ(readFile(out / "timeline-1-systemLarge.png"), "png:timeline0.1");
  EXPECT_EQ(readFile(out / "placeholder-0-systemMedium.png"), "png:placeholder");
  const std::string manifest = readFile(out / "manifest.json");
  EXPECT_NE(
      manifest.find(R"({"date":"2026-12-16T15:04:05Z","label":"snapshot","renders":{)"
                    R"("systemMedium":{"png":"snapshot-0-systemMedium.png",)"
                    R"("widgetURL":"https://example.com/snapshot",)"
                    R"("links":[{"url":"https://example.com/link","rect":[1.0,2.0,3.5,20.0]}]},)"
                    R"("systemLarge":{"png":"snapshot-0-systemLarge.png",)"),
      std::string::npos)
      << manifest;
}

TEST(WidgetHostOnce, TheDemoAlsoWritesAPageOfTheDrawnEntries) {
  HostFixture fixture;
  fixture.provider->timelineAnswers = {Answer::never};
  HostOptions options = fixture.options();
  options.mode = HostMode::demo;
  WidgetHost<FakeEntry> host(fixture.configuration(), options, {}, fixture.services(true));
  EXPECT_EQ(host.runOnce(fixture.stop.get_token()), 1);
  const std::string page = readFile(fixture.out.path() / "out" / "index.html");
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
    const std::string manifest = readFile(fixture.out.path() / "out" / "manifest.json");
    EXPECT_NE(manifest.find(testCase.requests), std::string::npos) << manifest;
  }
}

TEST(WidgetHostWatch, ShowsEachEntryAtItsDateAndReloadsAtTheEnd) {
  HostFixture fixture;
  fixture.waitsBeforeStop = 4;  // two entries of two timelines, then stop
  EXPECT_EQ(fixture.host().runWatch(fixture.stop.get_token()), 0);
  EXPECT_EQ(fixture.provider->timelineRequests, 3);
  // Entry 0 is due at once, entry 1 an hour later; then the next timeline starts again "now".
  const std::vector<std::chrono::seconds> expected{0s, 3600s, -3600s, 0s, -3600s};
  EXPECT_EQ(fixture.waits, expected);
  EXPECT_EQ(readFile(fixture.out.path() / "out" / "current.json"),
            R"({"request":"timeline","entry":1,"date":"2026-12-16T16:04:05Z",)"
            R"("label":"timeline1.1"})"
            "\n");
}

TEST(WidgetHostWatch, AsksAgainAfterADoublingBackOffWhenUnanswered) {
  HostFixture fixture;
  fixture.provider->timelineAnswers = {Answer::never, Answer::never, Answer::never, Answer::now};
  fixture.waitsBeforeStop = 3;
  HostOptions options = fixture.options();
  options.retryBackoff = 30s;
  options.retryBackoffLimit = 90s;
  WidgetHost<FakeEntry> host(fixture.configuration(), options, {}, fixture.services(false));
  EXPECT_EQ(host.runWatch(fixture.stop.get_token()), 0);
  const std::vector<std::chrono::seconds> expected{30s, 60s, 90s, -180s};
  EXPECT_EQ(fixture.waits, expected);
  EXPECT_EQ(fixture.provider->timelineRequests, 4);
}

}  // namespace
}  // namespace tessary::widgetkit
