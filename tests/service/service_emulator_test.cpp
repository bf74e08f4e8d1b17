// The service end to end: the real client over HTTP against the loopback emulator, which
// checks every signature and records every request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "base/files.h"
#include "emulator/emulator.h"
#include "model/records.h"
#include "service_test_support.h"
#include "tests/support/emulator_service.h"
#include "tests/support/fetch_cases.h"
#include "twitter_service/feed_merge.h"
#include "twitter_service/twitter_service.h"

namespace tessary {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using emulator::Endpoint;
using emulator::Fault;
using Query = std::vector<std::pair<std::string, std::string>>;

// Takes a copy and orders it, so two queries compare equal whatever order their parameters were
// sent in, while a missing, extra or repeated parameter still shows.
Query sorted(Query query) {
  std::ranges::sort(query);
  return query;
}

// The comparison is strict, so neighbours with equal times count as sorted.
bool isNewestFirst(const std::vector<TweetPtr>& tweets) {
  return std::ranges::is_sorted(
      tweets, [](const TweetPtr& a, const TweetPtr& b) { return a->createdAt > b->createdAt; });
}

bool hasRepeats(const std::vector<TweetPtr>& tweets) {
  std::set<std::string> ids;
  for (const auto& tweet : tweets) {
    if (!ids.insert(tweet->id).second)
      return true;
  }
  return false;
}

// Runs a real TwitterService against the emulator while the test thread drives the main queue. The
// queue and the recorder are declared before the backend, so they are destroyed after it, and the
// references below are bound to a backend that already exists.
class ServiceEmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = backend.start();
    ASSERT_TRUE(started) << started.error();
  }

  TwitterService::Dependencies dependencies() {
    TwitterService::Dependencies d = backend.dependencies(10s);
    // The service's time is testNow() plus an offset that tests move by hand. The lambda shares
    // ownership of the offset, so a service that outlives the test body can still read the clock.
    d.clock = [offset = clockOffset] { return testNow() + std::chrono::seconds(offset->load()); };
    // The queue and the output are passed as plain pointers, so the service does not keep them
    // alive. That is why allServicesGone has to succeed before either is destroyed.
    d.mainQueue = &queue;
    d.output = &output.stream();
    return d;
  }

  void signIn() { ASSERT_TRUE(backend.signIn()); }

  // Returns whether `done` became true within the time limit, so callers assert on the result
  // before they use what they waited for.
  bool runUntil(const std::function<bool()>& done) { return queue.runUntil(done, kQueueTimeLimit); }

  std::shared_ptr<TwitterService> start(TwitterService::Dependencies d) {
    auto service = TwitterService::create(std::move(d));
    // Only a weak pointer is kept: the fixture can tell when a service is gone without keeping it
    // alive.
    started.push_back(service);
    return service;
  }
  std::shared_ptr<TwitterService> start() { return start(dependencies()); }

  // A reply handler may keep a service alive after the test lets go of it; the queue and the
  // output it writes to must outlive it, so the queue runs until every service is gone.
  bool allServicesGone() {
    return runUntil([&] {
      return std::ranges::all_of(started, [](const auto& weak) { return weak.expired(); });
    });
  }

  // TearDown runs after the test body's locals are destroyed and before the fixture's members are,
  // so the queue can still run the handlers that hold the last references.
  void TearDown() override { EXPECT_TRUE(allServicesGone()); }

  // True once all four start-up fetches have delivered. The lists are fetched only when an account
  // id is known, so a test that waits for this must store currentAccountID before it starts the
  // service.
  static bool startUpPublished(const TwitterService& service) {
    return !service.Feed().empty() && !service.Mentions().empty() && service.currentUser() &&
           !service.Lists().empty();
  }

  MainQueue queue;
  LineRecorder output;
  std::shared_ptr<std::atomic<std::int64_t>> clockOffset =
      std::make_shared<std::atomic<std::int64_t>>(0);
  EmulatorService backend;
  emulator::TwitterEmulator& server = backend.server();
  const emulator::EmulatorCredentials& credentials = backend.credentials();
  const ScratchFolder& folder = backend.folder();
  std::optional<UserDefaults>& standard = backend.standard();
  std::vector<std::weak_ptr<TwitterService>> started;
};

TEST_F(ServiceEmulatorTest, StartUpRefreshFetchesFeedMentionsUserAndListsInOrder) {
  signIn();
  ASSERT_TRUE(standard->set("currentAccountID", server.accountId()));
  auto service = start();
  ASSERT_TRUE(runUntil([&] { return startUpPublished(*service); }));

  // Feed, mentions, user and lists: the order of the cases.
  const auto requests = server.requests();
  const auto& expected = fetchCases();
  // The sizes must match before the loop indexes both lists. Comparing by position also checks the
  // order of the requests, not just that each was sent.
  ASSERT_EQ(requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(requests[i].path, "/1.1/" + std::string(expected[i].path));
    EXPECT_EQ(sorted(requests[i].query), sorted(expected[i].query(server.accountId())))
        << "nothing more is sent";
    EXPECT_EQ(requests[i].token, credentials.token);
    EXPECT_TRUE(requests[i].authenticated);
  }

  const auto feed = service->Feed();
  EXPECT_TRUE(isNewestFirst(feed));
  EXPECT_FALSE(hasRepeats(feed));
  EXPECT_EQ(service->currentUser()->id, server.accountId());
  EXPECT_EQ(standard->stringForKey("currentAccountID"), server.accountId());
  // The results can be visible before all queued work has run, so the queue is emptied before the
  // output is read.
  ASSERT_TRUE(queue.drain(kQueueTimeLimit));
  for (const auto* key : {"tessary://feed", "tessary://mentions", "tessary://ownedLists"}) {
    EXPECT_TRUE(output.contains(std::string("Captured response for URL: ") + key)) << key;
  }
}

// Without a credential the start-up refresh sends nothing, but an explicit getFeed still sends one
// request, with an empty token, and passes the resulting 401 to its caller.
TEST_F(ServiceEmulatorTest, WithoutCredentialNothingIsSentAndTheFeedFailsUnsigned) {
  auto service = start();
  ASSERT_TRUE(queue.drain(kQueueTimeLimit));
  EXPECT_TRUE(server.requests().empty());

  std::atomic<bool> answered = false;
  std::optional<FeedResult> answer;
  service->getFeed([&](FeedResult result) {
    answer = std::move(result);
    // Set after `answer` is stored. Because the flag is atomic, a waiting thread that sees true
    // also sees the complete answer, whichever thread ran the handler.
    answered = true;
  });
  ASSERT_TRUE(runUntil([&] { return answered.load(); }));
  // There are two layers: the optional says that the handler ran, and the result inside it says
  // whether the fetch worked.
  ASSERT_FALSE(*answer);
  EXPECT_TRUE(answer->error().credentialRefused());
  EXPECT_TRUE(answer->error().message().starts_with("HTTP 401")) << answer->error().message();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].token, "");
  EXPECT_TRUE(output.lines().empty());
}

TEST_F(ServiceEmulatorTest, DroppedBeforeItsRefreshSendsNothing) {
  signIn();
  // The only owner is released before the queue has run, so the queued refresh finds no service
  // and must not send anything.
  start().reset();
  ASSERT_TRUE(queue.drain(kQueueTimeLimit));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ServiceEmulatorTest, FreshFeedAnswersFromTheCacheAndStaleFeedMergesTheNextReply) {
  signIn();
  auto service = start();
  ASSERT_TRUE(runUntil([&] { return !service->Feed().empty(); }));
  const auto first = service->Feed();

  // Fresh: answered from memory, at once, without a request.
  std::optional<FeedResult> cached;
  service->getFeed([&](FeedResult result) { cached = std::move(result); });
  // The queue has not run since getFeed was called, so a filled result means that the handler was
  // called before getFeed returned.
  ASSERT_TRUE(cached.has_value() && *cached);
  EXPECT_EQ(**cached, first);

  // Stale: a new reply (with a newer tweet or two) merged into the cached feed.
  clockOffset->store(200);
  std::atomic<bool> answered = false;
  std::optional<FeedResult> merged;
  service->getFeed([&](FeedResult result) {
    merged = std::move(result);
    answered = true;
  });
  ASSERT_TRUE(runUntil([&] { return answered.load(); }));
  ASSERT_TRUE(*merged);
  // One request came from the start-up refresh and one from the stale call. A third would mean
  // that the fresh call had gone to the server too.
  EXPECT_EQ(server.requests(Endpoint::homeTimeline).size(), 2u);

  const auto& feed = **merged;
  EXPECT_GT(feed.size(), first.size());
  EXPECT_LE(feed.size(), kFeedLimit);
  EXPECT_TRUE(isNewestFirst(feed));
  EXPECT_FALSE(hasRepeats(feed));
  // Each cached tweet found in the merged feed is removed from this map, so whatever is left was
  // lost in the merge. A match with a different pointer is a copy taken from the reply.
  std::map<std::string, TweetPtr> before;
  for (const auto& tweet : first)
    before[tweet->id] = tweet;
  std::size_t replaced = 0;
  for (const auto& tweet : feed) {
    auto old = before.find(tweet->id);
    if (old == before.end())
      continue;
    if (old->second != tweet)
      ++replaced;
    before.erase(old);
  }
  EXPECT_TRUE(before.empty()) << "every cached tweet is still there";
  EXPECT_GT(replaced, 0u) << "tweets in both come from the reply";
}

TEST_F(ServiceEmulatorTest, MergedFeedOf650IsCutToTheNewest500) {
  // 450 cached tweets, all older than anything the emulator serves.
  std::vector<std::string> statuses;
  // The index is added to the age, so cached0 is the newest of the cached tweets and cached449 the
  // oldest.
  for (int i = 0; i < 450; ++i) {
    statuses.push_back(statusJSON("cached" + std::to_string(i), 100'000'000 + i));
  }
  auto tweets = readTweets(jsonArray(statuses), ReadContext::apiReply());
  ASSERT_TRUE(tweets);
  // The cache is stamped an hour before the service's clock, so the stored feed is stale and
  // start-up has to fetch a new one to merge with it.
  TwitterCache cache(fixedClock(testNow() - 1h));
  cache.captureResponse(TwitterService::feedKey, *tweets);
  // The file has to be in place before start(), so that the service finds it.
  ASSERT_TRUE(writeFileAtomically(folder.path() / "feed-cache.json", *cache.write()));

  signIn();
  auto service = start();
  ASSERT_TRUE(runUntil([&] { return !service->Feed().empty(); }));

  const auto feed = service->Feed();
  ASSERT_EQ(feed.size(), 500u);
  EXPECT_TRUE(isNewestFirst(feed));
  // The emulator's 200 newer tweets take places 0 to 199. The remaining 300 places go to cached0
  // through cached299, and the 150 oldest are cut.
  EXPECT_EQ(feed[199]->id.starts_with("cached"), false);
  EXPECT_EQ(feed[200]->id, "cached0");
  EXPECT_EQ(feed[499]->id, "cached299");
}

TEST_F(ServiceEmulatorTest, EachFetchFailureHasItsLine) {
  struct Case {
    const char* label;
    Endpoint endpoint;
    Fault fault;
    std::string key;   // the fetch's cache key, never captured on failure
    std::string line;  // the whole line, or its start where the parser's words follow
    bool wholeLine;
  };
  const std::vector<Case> cases = {
      {"mentions 503",
       Endpoint::mentionsTimeline,
       {.status = 503},
       "tessary://mentions",
       "HTTP 503: Over capacity",
       true},
      {"mentions truncated",
       Endpoint::mentionsTimeline,
       {.body = emulator::BodyFault::truncated},
       "tessary://mentions",
       "HTTP 200: reply is not JSON: ",
       false},
      {"mentions of the wrong kind",
       Endpoint::mentionsTimeline,
       {.body = emulator::BodyFault::wrongKind},
       "tessary://mentions",
       "(top level): wrong kind",
       false},
      {"user 500",
       Endpoint::verifyCredentials,
       {.status = 500},
       "",
       "Error: HTTP 500: Internal error",
       true},
      // A 200 that is not JSON fails the request, so the user's line has its prefix.
      {"user malformed",
       Endpoint::verifyCredentials,
       {.body = emulator::BodyFault::malformed},
       "",
       "Error: HTTP 200: reply is not JSON: ",
       false},
      {"lists 429",
       Endpoint::ownedLists,
       {.status = 429},
       "tessary://ownedLists",
       "HTTP 429: Rate limit exceeded",
       true},
      {"lists malformed",
       Endpoint::ownedLists,
       {.body = emulator::BodyFault::malformed},
       "tessary://ownedLists",
       "HTTP 200: reply is not JSON: ",
       false},
  };
  signIn();
  ASSERT_TRUE(standard->set("currentAccountID", server.accountId()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.clearFaults();
    // The emulator is shared by all cases, so its record is emptied for the wait on four requests
    // below to count this case alone.
    server.clearRequests();
    server.setFault(c.endpoint, c.fault);
    // A cache folder and a recorder for each case keep an earlier case's feed or lines from
    // satisfying the checks below.
    ScratchFolder caseFolder;
    LineRecorder lines;
    auto d = dependencies();
    d.output = &lines.stream();
    d.cacheFile = caseFolder.path() / "feed-cache.json";
    auto service = start(d);

    // Successful fetches print lines too, so those are filtered out and only the failures are
    // counted.
    auto failureLines = [&] {
      std::vector<std::string> found;
      for (const auto& line : lines.lines()) {
        if (!line.starts_with("Captured response for URL: "))
          found.push_back(line);
      }
      return found;
    };
    const bool userFails = c.endpoint == Endpoint::verifyCredentials;
    const bool mentionsFail = c.endpoint == Endpoint::mentionsTimeline;
    const bool listsFail = c.endpoint == Endpoint::ownedLists;
    // Waits for the failure line and for every fetch that should succeed, leaving out only the
    // broken one. This shows that one failing fetch does not stop the others.
    ASSERT_TRUE(runUntil([&] {
      return !failureLines().empty() && !service->Feed().empty() &&
             (mentionsFail || !service->Mentions().empty()) &&
             (userFails || service->currentUser()) && (listsFail || !service->Lists().empty());
    }));
    ASSERT_TRUE(server.waitForRequests(4, kQueueTimeLimit));
    ASSERT_TRUE(queue.drain(kQueueTimeLimit));

    const auto printed = failureLines();
    // Checked after the requests have arrived and the queue is empty, so a second failure line
    // printed late would still be counted.
    ASSERT_EQ(printed.size(), 1u);
    if (c.wholeLine) {
      EXPECT_EQ(printed[0], c.line);
    } else {
      EXPECT_TRUE(printed[0].starts_with(c.line)) << printed[0];
    }
    // The user cases have an empty key because they have no cache entry to look for.
    if (!c.key.empty()) {
      EXPECT_FALSE(lines.contains("Captured response for URL: " + c.key));
      EXPECT_FALSE(service->cache().lastResponse(c.key));
    }
    if (userFails) {
      EXPECT_FALSE(service->currentUser());
    }
    // The service writes to `lines`, which is destroyed at the end of this iteration, so it has to
    // be gone before then.
    service.reset();
    ASSERT_TRUE(allServicesGone()) << "before this case's output goes";
  }
}

TEST_F(ServiceEmulatorTest, FeedFailuresReachTheCompletionWithTheirText) {
  struct Case {
    const char* label;
    Fault fault;
    Error::Kind kind;
    std::string text;  // whole text, or its start for reading errors
  };
  const std::vector<Case> cases = {
      {"503", {.status = 503}, Error::Kind::httpStatus, "HTTP 503: Over capacity"},
      {"malformed",
       {.body = emulator::BodyFault::malformed},
       Error::Kind::badReply,
       "HTTP 200: reply is not JSON: "},
      {"wrong kind",
       {.body = emulator::BodyFault::wrongKind},
       Error::Kind::reading,
       "(top level): wrong kind"},
  };
  signIn();
  auto service = start();
  // The start-up refresh sends three requests here (no account id for the lists yet).
  ASSERT_TRUE(runUntil([&] {
    return !service->Feed().empty() && !service->Mentions().empty() && service->currentUser();
  }));
  ASSERT_TRUE(queue.drain(kQueueTimeLimit));
  // Kept for comparison after each case: a failed fetch must leave the published feed as it was.
  const auto feedBefore = service->Feed();
  // Makes the cached feed stale for all the cases. A failure must not mark it fresh again, or the
  // next getFeed would be answered from memory and the check for an error would fail.
  clockOffset->store(200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.setFault(Endpoint::homeTimeline, c.fault);
    // Taken again for each case, so the comparison covers only what this failure might print. A
    // failed getFeed reports to its caller and not to the output.
    const auto linesBefore = output.lines();
    std::atomic<bool> answered = false;
    std::optional<FeedResult> answer;
    service->getFeed([&](FeedResult result) {
      answer = std::move(result);
      answered = true;
    });
    ASSERT_TRUE(runUntil([&] { return answered.load(); }));
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().kind, c.kind);
    EXPECT_TRUE(answer->error().message().starts_with(c.text)) << answer->error().message();
    EXPECT_EQ(service->Feed(), feedBefore);
    EXPECT_EQ(output.lines(), linesBefore) << "nothing printed";
  }
}

}  // namespace
}  // namespace tessary
