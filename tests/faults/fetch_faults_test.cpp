// Each fetch of the table, and the provider's snapshot and timeline, against every way the
// API can fail: the service, first filled by a healthy start-up refresh, sends one more
// request through the real client to a faulty emulator (or a refused port) within a short
// time limit. The failure must be reported in its own way (a completion error for the feed,
// the provider's one line and no answer to the host, one printed line for the others) and
// every published value, the in-memory cache, the account id and the cache file must stay as
// they were.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/mutex.h"
#include "emulator/emulator.h"
#include "fault_support.h"
#include "tests/support/emulator_service.h"
#include "tests/support/line_recorder.h"
#include "tests/support/scripted_api.h"
#include "tests/support/test_clock.h"
#include "twitter_service/twitter_service.h"
#include "widget/provider.h"

namespace tessary {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using emulator::BodyFault;
using emulator::Endpoint;
using emulator::Fault;

// The limit of the faulty request: short where the fault is the wait itself, generous
// elsewhere so that a loaded machine does not turn an error reply into a time-out.
constexpr auto kShortTimeLimit = 300ms;
constexpr auto kBound = 10s;  // a fetch that has not finished by then hangs

// Who asks: the service for one of its fetches, or the provider for the feed on the host's
// behalf.
enum class Caller { service, providerSnapshot, providerTimeline };

struct FaultKind {
  const char* label;
  Fault fault;
  bool refused = false;      // the request goes to a closed port instead
  bool held = false;         // the emulator holds the request past the time limit
  bool decoding = false;     // the reply arrives and does not read
  std::string text;          // the error text, when the same for every fetch
  bool textIsStart = false;  // only its start is fixed (the JSON parser's words follow)
};

const std::vector<FaultKind>& faultKinds() {
  static const std::vector<FaultKind> kinds = {
      {"Status401", {.status = 401}, false, false, false, "HTTP 401: Invalid or expired token."},
      {"Status429", {.status = 429}, false, false, false, "HTTP 429: Rate limit exceeded"},
      {"Status500", {.status = 500}, false, false, false, "HTTP 500: Internal error"},
      {"Status503", {.status = 503}, false, false, false, "HTTP 503: Over capacity"},
      // A 200 that is not JSON is the request's failure, not a reading one.
      {"MalformedBody",
       {.body = BodyFault::malformed},
       false,
       false,
       false,
       "HTTP 200: reply is not JSON: A string is opened, but never closed."},
      {"TruncatedBody",
       {.body = BodyFault::truncated},
       false,
       false,
       false,
       "HTTP 200: reply is not JSON: ",
       true},
      {"WrongJsonKind", {.body = BodyFault::wrongKind}, false, false, true, ""},
      {"DelayPastTheLimit",
       {.delay = 3s},
       false,
       true,
       false,
       "Request failed: Timeout was reached"},
      {"NeverAnswers", {.hang = true}, false, true, false, "Request failed: Timeout was reached"},
      {"RefusedConnection", {}, true, false, false, "Request failed: Couldn't connect to server"},
  };
  return kinds;
}

bool isFeed(const TwitterService::Fetch& fetch) {
  return fetch.key == TwitterService::feedKey;
}

struct FetchFaultCase {
  const TwitterService::Fetch* fetch;
  Caller caller;
  const FaultKind* kind;
};

std::string caseName(const FetchFaultCase& c) {
  switch (c.caller) {
    case Caller::service:
      return fetchCase(*c.fetch).label;
    case Caller::providerSnapshot:
      return "ProviderSnapshot";
    case Caller::providerTimeline:
      return "ProviderTimeline";
  }
  return "";
}

std::vector<FetchFaultCase> allCases() {
  std::vector<FetchFaultCase> cases;
  const TwitterService::Fetch* feed = nullptr;
  for (const TwitterService::Fetch* fetch : TwitterService::fetches()) {
    if (isFeed(*fetch))
      feed = fetch;
    for (const FaultKind& kind : faultKinds())
      cases.push_back({fetch, Caller::service, &kind});
  }
  for (Caller caller : {Caller::providerSnapshot, Caller::providerTimeline}) {
    for (const FaultKind& kind : faultKinds())
      cases.push_back({feed, caller, &kind});
  }
  return cases;
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a service shows from outside; equal before and after a failed fetch.
struct ServiceState {
  std::vector<TweetPtr> feed;
  std::vector<TweetPtr> mentions;
  std::optional<User> currentUser;
  std::vector<ListPtr> lists;
  std::string cacheText;
  std::optional<std::string> accountId;
  std::string cacheFile;

  bool operator==(const ServiceState&) const = default;
};

class FetchFaults : public ::testing::TestWithParam<FetchFaultCase> {
 protected:
  void SetUp() override {
    auto started = backend.start();
    ASSERT_TRUE(started) << started.error();
    const int closedPort = refusedLoopbackPort();
    ASSERT_NE(closedPort, 0);
    const FaultKind& kind = *GetParam().kind;
    faultyBase = kind.refused ? "http://127.0.0.1:" + std::to_string(closedPort) + "/1.1/"
                              : server->baseAddress();
  }

  void TearDown() override {
    std::weak_ptr<TwitterService> weak = service;
    service.reset();
    // Reply handlers may hold the service a little longer; the queue runs until it is gone.
    EXPECT_TRUE(queue.runUntil([&] { return weak.expired(); }, kBound));
  }

  TwitterService::Dependencies dependencies() {
    EXPECT_TRUE(backend.signIn());
    TwitterService::Dependencies d = backend.dependencies(kBound);
    d.clock = [offset = clockOffset] { return testNow() + std::chrono::seconds(offset->load()); };
    d.mainQueue = &queue;
    d.output = &output.stream();
    // The service fills itself through a real client, then meets the fault through a second
    // real client made alongside, at the faulty address within the faulty time limit.
    const auto real = TwitterService::realClientFactory();
    const auto faultyLimit = GetParam().kind->held ? kShortTimeLimit : kBound;
    api.backWith(
        {real, [real, base = faultyBase, faultyLimit](const api::ClientConfig& config,
                                                      const std::optional<api::UserToken>& token) {
           api::ClientConfig faulty = config;
           faulty.baseAddress = base;
           faulty.timeLimit = faultyLimit;
           return real(faulty, token);
         }});
    api.answerOthers(ScriptedApi::Answer::passTo(kHealthy));
    d.makeClient = api.factory();
    return d;
  }

  ServiceState state() const {
    return {service->Feed(),
            service->Mentions(),
            service->currentUser(),
            service->Lists(),
            service->cache().write().value_or("(does not encode)"),
            standard->stringForKey(TwitterService::currentAccountIDKey),
            readWholeFile(folder.path() / "feed-cache.json")};
  }

  EmulatorService backend{faultOptions()};
  emulator::TwitterEmulator* server = &backend.server();
  const ScratchFolder& folder = backend.folder();
  std::optional<UserDefaults>& standard = backend.standard();
  std::string faultyBase;
  MainQueue queue;
  LineRecorder output;
  LineRecorder providerOutput;
  std::shared_ptr<std::atomic<std::int64_t>> clockOffset =
      std::make_shared<std::atomic<std::int64_t>>(0);
  static constexpr std::size_t kHealthy = 0;
  static constexpr std::size_t kFaulty = 1;
  ScriptedApi api;
  std::shared_ptr<TwitterService> service;
};

TEST_P(FetchFaults, ReportsTheFailureAndChangesNothing) {
  const auto [fetchPointer, caller, kindPointer] = GetParam();
  const TwitterService::Fetch& fetch = *fetchPointer;
  const FaultKind& kind = *kindPointer;
  const auto route = emulator::TwitterEmulator::apiEndpointAt(fetch.request.path);
  ASSERT_TRUE(route) << "the emulator serves no " << fetch.request.path;
  const Endpoint endpoint = *route;
  const bool serviceFeed = caller == Caller::service && isFeed(fetch);

  // A healthy start: all four fetches published, the cache saved once.
  ASSERT_TRUE(standard->set(TwitterService::currentAccountIDKey, server->accountId()));
  service = TwitterService::create(dependencies());
  ASSERT_TRUE(queue.runUntil(
      [&] {
        return !service->Feed().empty() && !service->Mentions().empty() && service->currentUser() &&
               !service->Lists().empty();
      },
      kBound));
  ASSERT_TRUE(server->waitForRequests(4, kBound));
  ASSERT_TRUE(queue.drain(kBound));
  service->saveCache();
  ASSERT_TRUE(output.contains("Saved cached"));

  // The cached replies are stale now, so every fetch asks the network again.
  clockOffset->store(200);
  api.answerOthers(ScriptedApi::Answer::passTo(kFaulty));
  server->setFault(endpoint, kind.fault);
  const ServiceState before = state();
  const std::size_t linesBefore = output.lines().size();
  auto newLines = [&] {
    const auto lines = output.lines();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore),
                                    lines.end());
  };

  std::atomic<bool> completed = false;
  // What the host was answered with: an entry (never, on a fault) or the failure.
  std::atomic<int> hostAnswers = 0;
  std::atomic<bool> hostGotEntries = false;
  Mutex answerMutex;
  std::optional<Error> hostFailure;
  auto answerHost = [&](const auto& answer) {
    ++hostAnswers;
    if (answer) {
      hostGotEntries = true;
      return;
    }
    MutexLock lock(answerMutex);
    hostFailure = answer.error();
  };
  Provider::Dependencies parts;
  parts.clock = fixedClock(testNow());
  parts.pictureReader = PictureReader([](const std::string&) { return std::nullopt; });
  parts.output = &providerOutput.stream();
  auto provider = std::make_shared<Provider>(service, std::move(parts));
  std::optional<FeedResult> feedResult;
  switch (caller) {
    case Caller::service:
      if (serviceFeed) {
        service->getFeed([&](FeedResult result) {
          feedResult = std::move(result);
          completed = true;
        });
      } else {
        service->runFetch(fetch);
      }
      break;
    case Caller::providerSnapshot:
      provider->getSnapshot({}, answerHost);
      break;
    case Caller::providerTimeline:
      provider->getTimeline({}, answerHost);
      break;
  }
  // Finished at all, within a bound far beyond the time limit (never a timing assertion).
  ASSERT_TRUE(queue.runUntil(
      [&] {
        if (serviceFeed)
          return completed.load();
        if (caller != Caller::service)
          return !providerOutput.lines().empty();
        return !newLines().empty();
      },
      kBound))
      << "the fetch did not finish";
  ASSERT_TRUE(queue.drain(kBound));

  struct {
    std::string text;
    bool whole;
  } const expected{kind.decoding ? fetchCase(fetch).wrongKindText : kind.text,
                   kind.decoding || !kind.textIsStart};
  auto matches = [&](const std::string& text) {
    return expected.whole ? text == expected.text
                          : text.starts_with(expected.text) && text.size() > expected.text.size();
  };
  if (serviceFeed) {
    ASSERT_FALSE(*feedResult);
    EXPECT_EQ(feedResult->error().requestFailed(), !kind.decoding);
    EXPECT_EQ(feedResult->error().kind == Error::Kind::reading, kind.decoding);
    EXPECT_TRUE(matches(feedResult->error().message())) << feedResult->error().message();
  }
  if (isFeed(fetch)) {
    EXPECT_EQ(newLines(), std::vector<std::string>{})
        << "the service prints nothing, saves nothing";
  }
  if (caller != Caller::service) {
    const auto printed = providerOutput.lines();
    ASSERT_EQ(printed.size(), 1u) << "one line";
    EXPECT_TRUE(matches(printed[0])) << printed[0];
    EXPECT_EQ(hostAnswers.load(), 1) << "the host is answered once";
    EXPECT_FALSE(hostGotEntries.load()) << "no entry for the host";
    // The host is answered with the same failure as a value: a refused credential stays one.
    std::optional<Error> reported;
    {
      MutexLock lock(answerMutex);
      reported = hostFailure;
    }
    ASSERT_TRUE(reported) << "the failure reaches the host with the answer";
    EXPECT_EQ(reported->message(), printed[0]);
    EXPECT_EQ(reported->kind == Error::Kind::reading, kind.decoding);
    if (kind.fault.status != 0) {
      EXPECT_EQ(reported->httpStatus, kind.fault.status);
    }
    EXPECT_EQ(reported->credentialRefused(), kind.fault.status == 401);
  } else if (!isFeed(fetch)) {
    const std::string prefix = kind.decoding ? "" : fetchCase(fetch).requestFailurePrefix;
    const auto printed = newLines();
    ASSERT_EQ(printed.size(), 1u) << "one line";
    EXPECT_TRUE(printed[0].starts_with(prefix) && matches(printed[0].substr(prefix.size())))
        << printed[0];
  }
  EXPECT_TRUE(state() == before) << "published values, cache, account id or cache file changed";

  // The fault was met where it was meant to be.
  if (kind.held) {
    EXPECT_TRUE(server->waitForHeldRequests(1, kBound));
  } else if (!kind.refused) {
    ASSERT_TRUE(server->waitForRequests(5, kBound));
    const auto sent = server->requests(endpoint);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[1].authenticated);
    if (kind.fault.status == 429) {
      EXPECT_EQ(sent[1].status, 429);
    }
  } else {
    EXPECT_EQ(server->requests().size(), 4u) << "only the healthy start reached the emulator";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFetchEveryFault, FetchFaults, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<FetchFaultCase>& info) {
                           return caseName(info.param) + info.param.kind->label;
                         });

}  // namespace
}  // namespace tessary
