// The process's diagnostic lines stay whole when the service and the provider write them from
// many threads at once onto one stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "base/line_writer.h"
#include "base/mutex.h"
#include "tests/support/line_recorder.h"
#include "tests/support/scripted_api.h"
#include "widget/provider.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;

using testing::fetchNamed;
using testing::LineRecorder;
using testing::ScriptedApi;

// Regression: the provider wrote its failure as two writes (text, then the line end) under no
// lock, so a service line written meanwhile landed inside it. Each of the provider's failures
// also answers its request, as a value.
TEST(DiagnosticLines, ServiceAndProviderLinesStayWholeFromManyThreads) {
  LineRecorder recorder(LineRecorder::Pace::yieldBetweenCharacters);
  MainQueue queue;
  TwitterService::Dependencies dependencies;
  dependencies.mainQueue = &queue;
  dependencies.output = &recorder.stream();
  dependencies.cacheFile =
      std::filesystem::temp_directory_path() / "tessary-no-such-folder" / "cache.json";
  // Every request fails at once, on the calling thread.
  ScriptedApi api;
  using Answer = ScriptedApi::Answer;
  api.answer(fetchNamed("home"), Answer::failure(Error::status(401, "the feed needs a sign-in")));
  api.answer(fetchNamed("mentions"),
             Answer::failure(Error::status(503, "mentions are over capacity")));
  api.answer(fetchNamed("lists"), Answer::failure(Error::status(500, "lists are broken")));
  api.answer(fetchNamed("user"),
             Answer::failure(Error::network("the account could not be reached")));
  dependencies.makeClient = api.factory();
  auto service = TwitterService::create(std::move(dependencies));
  ASSERT_TRUE(queue.drain(10s));  // no credential: the start-up refresh does nothing

  Provider::Dependencies parts;
  parts.pictureReader = PictureReader([](const std::string&) { return std::nullopt; });
  parts.output = &recorder.stream();
  auto provider = std::make_shared<Provider>(service, std::move(parts));
  const LineWriter direct(&recorder.stream());

  // Each round writes one line through every path.
  const std::vector<std::string> round = {
      "HTTP 401: the feed needs a sign-in",                       // the provider's failed feed
      "HTTP 503: mentions are over capacity",                     // the service's mentions
      "Error: Request failed: the account could not be reached",  // the service's user
      "a line written straight through a line writer",
  };
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  Mutex answersMutex;
  std::vector<widgetkit::TimelineAnswer<SimpleEntry>> answers;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        provider->getTimeline({}, [&](widgetkit::TimelineAnswer<SimpleEntry> answer) {
          MutexLock lock(answersMutex);
          answers.push_back(std::move(answer));
        });
        service->getMentions();
        service->getCurrentUser();
        direct.line(round[3]);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();

  std::vector<std::string> expected;
  for (int i = 0; i < kThreads * kRounds; ++i) {
    expected.insert(expected.end(), round.begin(), round.end());
  }
  auto lines = recorder.lines();
  {
    MutexLock lock(answersMutex);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kThreads * kRounds));
    for (const auto& answer : answers) {
      ASSERT_FALSE(answer.has_value()) << "a failed feed has no timeline";
      EXPECT_EQ(answer.error().message(), round[0]);
      EXPECT_TRUE(answer.error().credentialRefused());
    }
  }
  std::ranges::sort(lines);
  std::ranges::sort(expected);
  EXPECT_EQ(lines, expected);
}

TEST(DiagnosticLines, ALineBreakInsideATextStaysInItsLine) {
  LineRecorder recorder(LineRecorder::Pace::yieldBetweenCharacters);
  LineWriter(&recorder.stream()).line("first\nsecond\r\nthird");
  EXPECT_EQ(recorder.lines(), std::vector<std::string>{"first second  third"});
}

}  // namespace
}  // namespace tessary
