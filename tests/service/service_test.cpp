// The service's own logic against a scripted client: which client forms it makes, which
// requests it sends, what it publishes, caches and prints, and on which thread.
#include "twitter_service/twitter_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "base/files.h"
#include "model/records.h"
#include "service_test_support.h"

namespace tessary {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Builds tweets through the same reader that API replies go through, with the clock fixed at
// testNow(). Statuses that do not read fail the test and give an empty list, so the caller never
// dereferences an error.
std::vector<TweetPtr> tweetsFrom(const std::vector<std::string>& statuses) {
  auto tweets = readTweets(jsonArray(statuses), ReadContext::apiReply(fixedClock(testNow())));
  EXPECT_TRUE(tweets) << tweets.error().message();
  return tweets ? *tweets : std::vector<TweetPtr>{};
}

// Supplies every dependency of the service from objects that the test controls. `folder` is
// declared before the two defaults because their initializers use its path.
class ServiceTest : public ::testing::Test {
 protected:
  TwitterService::Dependencies dependencies() {
    TwitterService::Dependencies d;
    d.clientConfig.baseAddress = "http://127.0.0.1:1/1.1/";
    d.clientConfig.consumerKey = "consumer";
    d.clientConfig.consumerSecret = "consumer-secret";
    d.clock = fixedClock(testNow());
    // The service gets plain pointers to the queue and the output stream, so both must outlive it.
    // They are fixture members for that reason.
    d.mainQueue = &queue;
    d.output = &output.stream();
    // The service gets its own copy, yet tests change the suite through `group` and expect the
    // service to see it at its next refresh. Both must therefore reach the same stored values.
    d.groupDefaults = group;
    d.standardDefaults = standard;
    d.cacheFile = cacheFile();
    // Clients come from the scripted API, which records each client and request. Replies arrive
    // when a test calls succeed() or fail().
    d.makeClient = api.factory();
    return d;
  }

  std::filesystem::path cacheFile() const { return folder.path() / "feed-cache.json"; }

  // Must run before the service is created when a test wants the start-up refresh to sign as
  // account 7. Later changes need refreshCredential().
  void signIn() {
    ASSERT_TRUE(group->set("debugUser", DefaultsDictionary{{"token", "user-token"},
                                                           {"secret", "user-secret"},
                                                           {"userID", "7"},
                                                           {"screenName", "user7"}}));
  }

  // Writes a cache file; each fill runs with the clock set `age` before now.
  struct Capture {
    std::chrono::seconds age;
    std::function<void(TwitterCache&)> fill;
  };
  // Must run before the service is created, because the service reads the file during
  // construction. Responses of different ages go into one file by passing several captures.
  void writeCacheFile(const std::vector<Capture>& captures) {
    // The cache's clock reads this shared value, so moving it before each fill sets the capture
    // time. With `stale` the response is stamped 200 seconds before testNow(), 20 past the limit
    // of 180.
    auto moment = std::make_shared<TimePoint>(testNow());
    TwitterCache cache([moment] { return *moment; });
    for (const auto& capture : captures) {
      *moment = testNow() - capture.age;
      capture.fill(cache);
    }
    *moment = testNow();
    auto text = cache.write();
    ASSERT_TRUE(text);
    ASSERT_TRUE(writeFileAtomically(cacheFile(), *text));
  }
  void writeCacheFile(std::chrono::seconds age, std::function<void(TwitterCache&)> fill) {
    writeCacheFile({Capture{age, std::move(fill)}});
  }

  // Each call builds a new service on the same queue, scripted API and cache path, so two services
  // in one test see each other's cache file.
  std::shared_ptr<TwitterService> makeService() { return TwitterService::create(dependencies()); }

  // Creating a service queues its start-up refresh, which runs here. A test that calls a fetch
  // before draining therefore sees its own request as number 0, and many tests drain at the end
  // just to let the queued refresh run.
  bool drain() { return queue.drain(kQueueTimeLimit); }

  // Runs the main queue until `done` holds (false after the time limit).
  bool runUntil(const std::function<bool()>& done) { return queue.runUntil(done, kQueueTimeLimit); }

  static constexpr auto fresh = 60s;   // captured a minute before now
  static constexpr auto stale = 200s;  // older than the cache's 180 seconds

  ScratchFolder folder;
  MainQueue queue;
  LineRecorder output;
  ScriptedApi api;
  // Optional because the dependencies accept no suite at all, which stands for one that could not
  // be opened.
  std::optional<UserDefaults> group = UserDefaults(folder.path() / "group.json");
  std::optional<UserDefaults> standard = UserDefaults(folder.path() / "standard.json");
};

// ---- sign-in changes while the service runs ----

// A running widget meets logins, account switches, logouts and settings that moved to another
// service; each step is read at the next refresh: the client it makes (if any), why the
// credential may not be used, and whether the previous account's responses were dropped.
TEST_F(ServiceTest, SignInChangesReachTheServiceAtItsNextRefresh) {
  // Must equal the base address set in dependencies(), since the stored issuer is compared with
  // it.
  const std::string apiAddress = "http://127.0.0.1:1/1.1/";
  const std::string oauth = "http://127.0.0.1:1/oauth/";
  auto credential = [](const char* token, const char* id) {
    return DefaultsDictionary{
        {"token", token}, {"secret", "secret"}, {"userID", id}, {"screenName", "n"}};
  };
  auto issuer = [](const std::string& a, const std::string& o) {
    return CredentialIssuer{a, o}.dictionary();
  };
  // What one change to the suite must lead to. The steps run against a single service, so each
  // starts from what the one before left behind.
  struct Step {
    const char* label;
    std::function<void(UserDefaults&)> change;
    std::optional<std::string> clientMade;  // nothing: the client stays
    std::optional<std::string> problem;
    bool cacheDropped;
  };
  const std::string elsewhere = "https://api.example.com/1.1/";
  // The order matters. The last step stores no credential: it corrects the issuer, and the t3
  // sign-in stored two steps earlier becomes usable again. A wrong issuer alone leaves the cache
  // in place, because the account has not changed.
  const Step steps[] = {
      {"nothing changed", [](UserDefaults&) {}, std::nullopt, std::nullopt, false},
      {"another account signs in",
       [&](UserDefaults& suite) { ASSERT_TRUE(suite.set("debugUser", credential("t2", "8"))); },
       "user-token t2", std::nullopt, true},
      {"sign-out", [](UserDefaults& suite) { ASSERT_TRUE(suite.remove("debugUser")); },
       "consumer-only", "Nobody is signed in: run `tessaryctl login`", true},
      {"sign-in against the settings' service",
       [&](UserDefaults& suite) {
         ASSERT_TRUE(suite.set(CredentialIssuer::suiteKey, issuer(apiAddress, oauth)));
         ASSERT_TRUE(suite.set("debugUser", credential("t3", "9")));
       },
       "user-token t3", std::nullopt, true},
      {"the credential was issued elsewhere",
       [&](UserDefaults& suite) {
         ASSERT_TRUE(suite.set(CredentialIssuer::suiteKey, issuer(elsewhere, oauth)));
       },
       "consumer-only",
       "The sign-in was made with " + elsewhere + " but the settings name " + apiAddress +
           ": its credential is not sent there; run `tessaryctl login` to sign in to " + apiAddress,
       false},
      {"the issuer agrees again",
       [&](UserDefaults& suite) {
         ASSERT_TRUE(suite.set(CredentialIssuer::suiteKey, issuer(apiAddress, oauth)));
       },
       "user-token t3", std::nullopt, false},
  };

  signIn();
  auto d = dependencies();
  d.oauthBaseAddress = oauth;
  auto service = TwitterService::create(d);
  // Runs the start-up refresh first, so that the steps begin with the signed-in client and
  // "nothing changed" really expects no new one.
  ASSERT_TRUE(drain());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    // Gives every step something to lose. A response with an empty tweet list still counts as a
    // cache entry, so an empty cache afterwards means that it was dropped.
    service->modifyCache([](TwitterCache& cache) {
      cache.captureResponse(TwitterService::mentionsKey, std::vector<TweetPtr>{});
    });
    const std::size_t clientsBefore = api.clientsMade().size();
    step.change(*group);
    service->refreshCredential();
    const auto clients = api.clientsMade();
    if (step.clientMade) {
      // Exactly one new client: a refresh that made an extra one on the way to the right one would
      // fail here.
      ASSERT_EQ(clients.size(), clientsBefore + 1);
      EXPECT_EQ(clients.back(), *step.clientMade);
    } else {
      EXPECT_EQ(clients.size(), clientsBefore);
    }
    EXPECT_EQ(service->signInProblem(), step.problem);
    EXPECT_EQ(service->cache().entries().empty(), step.cacheDropped);
  }
}

// Every request is tagged with the sign-in that signed it: a reply that comes after the sign-in
// changed (another account, a sign-out, a credential that may no longer be sent there) is
// dropped, never published or cached, and a cache saved then holds none of it; a reply signed
// with the sign-in still in use is taken.
TEST_F(ServiceTest, AReplySignedWithAReplacedSignInIsDropped) {
  // `change` runs between the request and its reply; `taken` says whether that reply may still be
  // used.
  struct Case {
    const char* label;
    std::function<void(UserDefaults&)> change;
    bool taken;
  };
  const Case cases[] = {
      {"the same sign-in", [](UserDefaults&) {}, true},
      {"another account signs in",
       [](UserDefaults& suite) {
         ASSERT_TRUE(suite.set(
             "debugUser",
             DefaultsDictionary{
                 {"token", "t2"}, {"secret", "s2"}, {"userID", "8"}, {"screenName", "user8"}}));
       },
       false},
      {"sign-out", [](UserDefaults& suite) { ASSERT_TRUE(suite.remove("debugUser")); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh API for each case, so that request numbers and recorded clients do not carry over.
    ScriptedApi scripted;
    signIn();
    auto d = dependencies();
    d.makeClient = scripted.factory();
    auto service = TwitterService::create(d);
    ASSERT_TRUE(drain());
    // The count before the call is also the number of the next request. The start-up refresh has
    // sent home, mentions and user, so the count is 3 and the feed request below is number 3.
    const std::size_t sent = scripted.requestCount();
    std::optional<FeedResult> answer;
    service->getFeed([&](FeedResult result) { answer = std::move(result); });
    ASSERT_EQ(scripted.requestCount(), sent + 1);
    c.change(*group);
    // The service learns of the change here. Without this call it would still hold the old sign-in
    // when the reply arrives.
    service->refreshCredential();
    scripted.succeed(sent, jsonArray({statusJSON("old-account-tweet", 50)}));
    ASSERT_TRUE(drain());
    // The completion runs even when the reply is dropped; it then gets an error instead of tweets,
    // so a caller is not left waiting.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->has_value(), c.taken);
    EXPECT_EQ(service->Feed().size(), c.taken ? 1u : 0u);
    EXPECT_EQ(service->cache().storedResponse(TwitterService::feedKey).has_value(), c.taken);
    service->saveCache();
    const std::string saved = readFixture(cacheFile());
    EXPECT_EQ(saved.find("old-account-tweet") != std::string::npos, c.taken) << saved;
    // The first case saves its tweet, and the next service would load it from this file. Removing
    // the file and the credential lets each case start empty.
    std::filesystem::remove(cacheFile());
    ASSERT_TRUE(group->remove("debugUser"));
  }
}

// A credential issued by another service is never used to sign, not even by the start-up
// refresh; one stored without its issuer (the companion application's) still is.
TEST_F(ServiceTest, TheStartUpRefreshSignsOnlyWithACredentialOfTheSettingsService) {
  // `clients` lists the clients in the order they are made. The first comes from construction, the
  // second appears if the refresh accepts the credential.
  struct Case {
    const char* label;
    std::optional<CredentialIssuer> issuer;
    std::vector<std::string> clients;
  };
  // In the last case the API address agrees and just the OAuth address differs, which is enough to
  // reject the credential: both parts of the issuer have to match.
  const Case cases[] = {
      {"no issuer stored", std::nullopt, {"consumer-only", "user-token user-token"}},
      {"the settings' service",
       CredentialIssuer{"http://127.0.0.1:1/1.1/", "http://127.0.0.1:1/oauth/"},
       {"consumer-only", "user-token user-token"}},
      {"another OAuth address",
       CredentialIssuer{"http://127.0.0.1:1/1.1/", "https://api.example.com/oauth/"},
       {"consumer-only"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    ScratchFolder caseFolder;
    UserDefaults suite(caseFolder.path() / "group.json");
    ASSERT_TRUE(suite.set("debugUser",
                          DefaultsDictionary{{"token", "user-token"}, {"secret", "user-secret"}}));
    if (test.issuer) {
      ASSERT_TRUE(suite.set(CredentialIssuer::suiteKey, test.issuer->dictionary()));
    }
    ScriptedApi caseApi;
    auto d = dependencies();
    d.oauthBaseAddress = "http://127.0.0.1:1/oauth/";
    d.groupDefaults = suite;
    d.makeClient = caseApi.factory();
    auto service = TwitterService::create(d);
    ASSERT_TRUE(drain());
    EXPECT_EQ(caseApi.clientsMade(), test.clients);
    // A single client means the credential was not accepted. The refresh must then send nothing at
    // all, not even requests without the user token.
    if (test.clients.size() == 1) {
      EXPECT_EQ(caseApi.requestCount(), 0u);
    }
  }
}

// ---- construction and the start-up refresh ----

TEST_F(ServiceTest, CredentialDecidesTheStartUpRefresh) {
  struct Case {
    const char* label;
    std::optional<DefaultsDictionary> debugUser;  // nothing: the key is not set
    bool suiteOpens;
    std::optional<TwitterService::RequestAccessTokenResponse> expected;
  };
  // The token and the secret are required, and a value of the wrong type, such as the number 42,
  // counts as missing. The user id and screen name are optional and become empty strings.
  const std::vector<Case> cases = {
      {"suite cannot be opened", DefaultsDictionary{{"token", "t"}, {"secret", "s"}}, false, {}},
      {"empty suite", std::nullopt, true, {}},
      {"all four entries",
       DefaultsDictionary{{"token", "t"}, {"secret", "s"}, {"userID", "7"}, {"screenName", "n"}},
       true, TwitterService::RequestAccessTokenResponse{"t", "s", "7", "n"}},
      {"id and name missing", DefaultsDictionary{{"token", "t"}, {"secret", "s"}}, true,
       TwitterService::RequestAccessTokenResponse{"t", "s", "", ""}},
      {"no token", DefaultsDictionary{{"secret", "s"}, {"userID", "7"}}, true, {}},
      {"secret not text", DefaultsDictionary{{"token", "t"}, {"secret", 42}}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFolder caseFolder;
    UserDefaults suite(caseFolder.path() / "group.json");
    if (c.debugUser) {
      ASSERT_TRUE(suite.set("debugUser", *c.debugUser));
    }
    ScriptedApi caseApi;
    auto d = dependencies();
    // The credential has been written to the suite even in the first case; withholding the suite
    // shows that the service does not find it by another way.
    d.groupDefaults = c.suiteOpens ? std::optional(suite) : std::nullopt;
    d.makeClient = caseApi.factory();

    auto service = TwitterService::create(d);
    // The credential is already known when construction ends, while the client that signs with it
    // is made later, by the queued refresh. The checks before and after the drain separate the
    // two.
    EXPECT_EQ(service->credential(), c.expected);
    EXPECT_EQ(caseApi.clientsMade(), std::vector<std::string>{"consumer-only"});
    ASSERT_TRUE(drain());

    if (c.expected) {
      EXPECT_EQ(
          caseApi.clientsMade(),
          (std::vector<std::string>{"consumer-only", "user-token " + c.expected->accessToken}));
      // No account id yet and no user: the lists request has nothing to ask for.
      EXPECT_EQ(caseApi.requestsSent(),
                (std::vector<std::string>{"home @t", "mentions @t", "user @t"}));
    } else {
      EXPECT_EQ(caseApi.clientsMade(), std::vector<std::string>{"consumer-only"});
      EXPECT_EQ(caseApi.requestCount(), 0u);
    }
  }
}

TEST_F(ServiceTest, StartUpRefreshRunsTheFourFetchesInOrder) {
  signIn();
  // Without a stored account id or a current user the lists fetch sends nothing, and just three
  // requests would go out.
  ASSERT_TRUE(standard->set("currentAccountID", "7"));
  auto service = makeService();
  EXPECT_EQ(api.requestCount(), 0u) << "construction sends nothing";
  ASSERT_TRUE(drain());
  // "home @user-token", "mentions @user-token", "user @user-token", "lists 7 @user-token".
  std::vector<std::string> expected;
  // `accountParameter` is an empty string for fetches that take no account, so its first character
  // decides whether the id is added. The lists entry becomes "lists 7 @user-token".
  for (const FetchCase& c : fetchCases()) {
    expected.push_back(std::string(c.fetch) + (*c.accountParameter ? " 7" : "") + " @user-token");
  }
  EXPECT_EQ(api.requestsSent(), expected);
  EXPECT_TRUE(output.lines().empty());
}

// The table and the cases the suites expect of it agree: the same fetches in the same order,
// each sending its path and query.
TEST(FetchTable, EveryFetchHasItsCaseInStartUpOrder) {
  const auto& fetches = TwitterService::fetches();
  // Fatal, because the loop below uses one index for both tables.
  ASSERT_EQ(fetches.size(), fetchCases().size());
  for (std::size_t i = 0; i < fetches.size(); ++i) {
    const FetchCase& c = fetchCases()[i];
    SCOPED_TRACE(c.label);
    EXPECT_EQ(fetches[i]->name, c.fetch);
    const api::Request request = fetches[i]->requestFor("42");
    EXPECT_EQ(request.path, c.path);
    // Collected as name and value pairs in the order sent, so a reordered parameter fails as well
    // as a wrong one.
    FetchCase::Query query;
    for (const auto& parameter : request.parameters)
      query.emplace_back(parameter.name, parameter.value);
    EXPECT_EQ(query, c.query("42"));
  }
}

TEST_F(ServiceTest, DroppedBeforeItsRefreshChangesNothing) {
  signIn();
  // The only strong reference is the temporary, gone when this statement ends. The pointer being
  // expired shows that the queued refresh does not keep the service alive; the drain then shows
  // that the refresh copes with its absence.
  std::weak_ptr<TwitterService> weak = makeService();
  EXPECT_TRUE(weak.expired());
  ASSERT_TRUE(drain());
  EXPECT_EQ(api.clientsMade(), std::vector<std::string>{"consumer-only"});
  EXPECT_EQ(api.requestCount(), 0u);
}

TEST_F(ServiceTest, RequestBeforeTheRefreshGoesOutWithoutTheUserToken) {
  signIn();
  auto service = makeService();
  // Called before the drain, so the client is still the one made at construction and the request
  // carries no "@user-token". The refresh then asks for the feed again, this time signed.
  service->getFeed();
  ASSERT_TRUE(drain());
  EXPECT_EQ(api.requestsSent().front(), "home");
  EXPECT_EQ(api.requestsSent().at(1), "home @user-token");
}

TEST_F(ServiceTest, UnusableCacheFileStartsEmptyAndTheNextSaveReplacesIt) {
  struct Case {
    const char* label;
    std::optional<std::string> content;  // nothing: no file
  };
  // "dict" is a flat array in which each key is followed by its response. The last two cases break
  // that pairing or leave out the date, and the whole file is then ignored.
  const std::vector<Case> cases = {
      {"missing", std::nullopt},
      {"not JSON", "{\"dict\": ["},
      {"key without response", R"({"dict":["tessary://feed"]})"},
      {"response without date", R"({"dict":["tessary://feed",{"tweets":[]}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The save at the end of each case leaves a file behind, so the "missing" state has to be made
    // anew.
    std::filesystem::remove(cacheFile());
    if (c.content) {
      ASSERT_TRUE(writeFileAtomically(cacheFile(), *c.content));
    }

    LineRecorder lines;
    auto d = dependencies();
    d.output = &lines.stream();
    auto service = TwitterService::create(d);
    EXPECT_TRUE(service->cache().entries().empty());
    EXPECT_TRUE(lines.lines().empty()) << "loading is silent";

    service->saveCache();
    auto saved = readWholeFile(cacheFile());
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, R"({"dict":[]})");
    ASSERT_TRUE(drain());
  }
}

// ---- saveCache ----

TEST_F(ServiceTest, SaveCachePrintsItsLines) {
  struct Case {
    const char* label;
    bool writable;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"written", true, {"About to save cache...", "Saved cached"}},
      {"write fails", false, {"About to save cache...", "Data did not encode. Sorry."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LineRecorder lines;
    auto d = dependencies();
    d.output = &lines.stream();
    // Naming a folder that does not exist makes the write fail without touching any permissions,
    // so the result does not depend on the user running the tests.
    if (!c.writable)
      d.cacheFile = folder.path() / "no-such-folder" / "feed-cache.json";
    auto service = TwitterService::create(d);

    service->saveCache();

    EXPECT_EQ(lines.lines(), c.lines);
    // A failed save must not leave a file behind, nor create the folder that was missing.
    EXPECT_EQ(std::filesystem::exists(d.cacheFile), c.writable);
    ASSERT_TRUE(drain());
  }
}

TEST_F(ServiceTest, SavedCacheIsWhatTheNextServiceLoads) {
  writeCacheFile(fresh, [](TwitterCache& cache) {
    cache.captureResponse(TwitterService::feedKey, tweetsFrom({statusJSON("1", 5)}));
  });
  // Constructing `first` loads the file and saveCache() writes it again. `second` is constructed
  // afterwards, so what it loads has been through a full read and write.
  auto first = makeService();
  first->saveCache();
  auto second = makeService();
  ASSERT_TRUE(second->cache().lastResponse(TwitterService::feedKey));
  EXPECT_EQ(idsOf(*second->cache().lastResponse(TwitterService::feedKey)->tweets),
            std::vector<std::string>{"1"});
  ASSERT_TRUE(drain());
}

// ---- getFeed ----

TEST_F(ServiceTest, FreshFeedAnswersBeforeReturningWithRepeatsRemoved) {
  // Tweet 1 appears twice and its first copy is kept. The ages 5, 9 and 1 are not in time order,
  // and the expected 1, 2, 3 shows that a fresh feed is not sorted again: newest first would begin
  // with 3.
  writeCacheFile(fresh, [](TwitterCache& cache) {
    cache.captureResponse(TwitterService::feedKey,
                          tweetsFrom({statusJSON("1", 5, "first"), statusJSON("2", 9),
                                      statusJSON("1", 0, "second"), statusJSON("3", 1)}));
  });
  auto service = makeService();
  // Counts are compared with this baseline, so notices sent before the call do not matter.
  const auto notificationsBefore = service->objectWillChange().sentCount();

  std::optional<FeedResult> answer;
  service->getFeed([&](FeedResult result) {
    EXPECT_EQ(idsOf(service->Feed()), (std::vector<std::string>{"1", "2", "3"}))
        << "Feed is published before the completion runs";
    answer = std::move(result);
  });

  ASSERT_TRUE(answer.has_value()) << "answered before getFeed returned";
  ASSERT_TRUE(*answer);
  EXPECT_EQ(idsOf(**answer), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ((**answer)[0]->text, "first");
  EXPECT_EQ(service->objectWillChange().sentCount() - notificationsBefore, 2u)
      << "one for the assignment, one extra";
  EXPECT_EQ(api.requestCount(), 0u);
  ASSERT_TRUE(drain());
}

TEST_F(ServiceTest, FreshFeedPathPurgesOutdatedEntries) {
  // The mentions are 200 seconds old and the feed 60, so the limit of 180 falls between them and a
  // purge must remove just the first.
  writeCacheFile({
      {stale,
       [](TwitterCache& cache) {
         cache.captureResponse(TwitterService::mentionsKey, tweetsFrom({statusJSON("9", 1)}));
       }},
      {fresh,
       [](TwitterCache& cache) {
         cache.captureResponse(TwitterService::feedKey, tweetsFrom({statusJSON("1", 1)}));
       }},
  });
  auto service = makeService();
  // Loading keeps outdated entries. This shows that the mentions were there, so their absence
  // below is the work of getFeed().
  ASSERT_TRUE(service->cache().lastResponse(TwitterService::mentionsKey));

  service->getFeed();

  EXPECT_FALSE(service->cache().lastResponse(TwitterService::mentionsKey));
  EXPECT_TRUE(service->cache().lastResponse(TwitterService::feedKey));
  ASSERT_TRUE(drain());
}

TEST_F(ServiceTest, FeedReplyIsMergedWithTheCachedFeedAndPublishedOnTheMainQueue) {
  // The cached feed is too old to answer with, so a request goes out, but its tweets still take
  // part in the merge.
  writeCacheFile(stale, [](TwitterCache& cache) {
    cache.captureResponse(TwitterService::feedKey,
                          tweetsFrom({statusJSON("A", 100, "cached copy"), statusJSON("B", 300)}));
  });
  auto service = makeService();
  const auto mainThread = std::this_thread::get_id();

  // `answer` and `answeredOn` are filled by the completion. drain() runs the queue on the calling
  // thread, so the id recorded there must be this test's own.
  std::optional<FeedResult> answer;
  std::thread::id answeredOn;
  service->getFeed([&](FeedResult result) {
    answeredOn = std::this_thread::get_id();
    EXPECT_EQ(service->Feed().size(), 3u) << "Feed is assigned before the completion";
    EXPECT_TRUE(output.contains("Captured response for URL: tessary://feed"))
        << "and the reply is captured";
    answer = std::move(result);
  });
  ASSERT_EQ(api.requestsSent(), std::vector<std::string>{"home"});

  // The reply is handled during this call, but its publication is just queued. Tweet A is in both
  // lists: the merge keeps the reply's copy and orders by age, giving C (50), A (100), B (300).
  api.succeed(0, jsonArray({statusJSON("C", 50), statusJSON("A", 100, "reply copy")}));
  EXPECT_FALSE(answer.has_value()) << "publication waits for the main queue";
  EXPECT_TRUE(service->Feed().empty());
  ASSERT_TRUE(drain());

  ASSERT_TRUE(answer.has_value() && *answer);
  EXPECT_EQ(answeredOn, mainThread);
  EXPECT_EQ(idsOf(**answer), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ((**answer)[1]->text, "reply copy");
  EXPECT_EQ(idsOf(service->Feed()), idsOf(**answer));
  // What is cached is the merged feed, not the bare reply, so tweet B is still available to the
  // next merge.
  EXPECT_EQ(idsOf(*service->cache().storedResponse(TwitterService::feedKey)->tweets),
            idsOf(**answer));
}

TEST_F(ServiceTest, MergedFeedIsCutToTheNewest500) {
  std::vector<std::string> cached, reply;
  // Cached tweets get the odd ages 1 to 899 and replies the even ages 0 to 398. No two are equally
  // old, so the merged order is fully determined.
  for (int i = 0; i < 450; ++i)
    cached.push_back(statusJSON("c" + std::to_string(i), 2 * i + 1));
  for (int i = 0; i < 200; ++i)
    reply.push_back(statusJSON("r" + std::to_string(i), 2 * i));
  writeCacheFile(stale, [&](TwitterCache& cache) {
    cache.captureResponse(TwitterService::feedKey, tweetsFrom(cached));
  });
  auto service = makeService();
  service->getFeed();
  api.succeed(0, jsonArray(reply));
  ASSERT_TRUE(drain());

  // The 650 tweets are cut to 500: all 200 replies and the 300 newest cached ones. The last kept
  // is c299, which is 2 * 299 + 1 = 599 seconds old.
  const auto feed = service->Feed();
  ASSERT_EQ(feed.size(), 500u);
  EXPECT_EQ(feed.front()->id, "r0");
  // Every tweet up to 399 seconds old (200 replies, c0..c199), then c200..c299.
  EXPECT_EQ(feed.back()->id, "c299");
}

TEST_F(ServiceTest, FeedFailuresGoToTheCompletionOnly) {
  struct Case {
    const char* label;
    std::function<void(ScriptedApi&)> answer;
    Error::Kind kind;
    std::string message;
  };
  // An empty message means that just the error kind is compared. In the second case one good tweet
  // stands beside a bad one, and the whole reply still fails rather than being taken in part.
  const std::vector<Case> cases = {
      {"request fails", [](ScriptedApi& a) { a.fail(0, Error::status(503, "Over capacity")); },
       Error::Kind::httpStatus, Error::status(503, "Over capacity").message()},
      {"one tweet does not read",
       [](ScriptedApi& a) {
         a.succeed(0, jsonArray({statusJSON("1", 1), R"({"id_str":"2"})"}));
       },
       Error::Kind::reading, ""},
      {"not JSON", [](ScriptedApi& a) { a.succeed(0, "[{"); }, Error::Kind::reading, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedApi caseApi;
    LineRecorder lines;
    auto d = dependencies();
    d.makeClient = caseApi.factory();
    d.output = &lines.stream();
    auto service = TwitterService::create(d);

    std::optional<FeedResult> answer;
    service->getFeed([&](FeedResult result) { answer = std::move(result); });
    // Answers request number 0, which is this getFeed() because the start-up refresh has not run
    // yet.
    c.answer(caseApi);
    ASSERT_TRUE(drain());

    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().kind, c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(answer->error().message(), c.message);
    }
    EXPECT_FALSE(answer->error().message().empty());
    EXPECT_TRUE(service->Feed().empty());
    EXPECT_TRUE(service->cache().entries().empty());
    EXPECT_TRUE(lines.lines().empty()) << "nothing printed";
  }
}

// With no completion a failed feed request leaves no trace at all. The other fetches differ: they
// print a line when they fail.
TEST_F(ServiceTest, FeedFailureWithoutCompletionLeavesEverythingAlone) {
  auto service = makeService();
  service->getFeed();
  api.fail(0, Error::status(401, "Could not authenticate you."));
  ASSERT_TRUE(drain());
  EXPECT_TRUE(service->Feed().empty());
  EXPECT_TRUE(service->cache().entries().empty());
  EXPECT_TRUE(output.lines().empty());
}

TEST_F(ServiceTest, FeedReplyAfterTheServiceIsGoneStillReachesTheCompletion) {
  auto service = makeService();
  std::optional<FeedResult> answer;
  service->getFeed([&](FeedResult result) { answer = std::move(result); });
  // Dropped while the request is open. The caller still gets the reply's tweets, but without a
  // service nothing is captured, so the captured line must not appear.
  service.reset();
  api.succeed(0, jsonArray({statusJSON("1", 1)}));
  ASSERT_TRUE(drain());
  ASSERT_TRUE(answer.has_value() && *answer);
  EXPECT_EQ(idsOf(**answer), std::vector<std::string>{"1"});
  EXPECT_FALSE(output.contains("Captured response for URL: tessary://feed"));
}

// ---- getMentions ----

TEST_F(ServiceTest, FreshMentionsArePublishedAsTheyAre) {
  // The feed would remove the repeated tweet; mentions keep it, so the list comes out exactly as
  // cached.
  writeCacheFile(fresh, [](TwitterCache& cache) {
    cache.captureResponse(TwitterService::mentionsKey,
                          tweetsFrom({statusJSON("1", 5), statusJSON("1", 5), statusJSON("2", 9)}));
  });
  auto service = makeService();
  service->getMentions();
  EXPECT_EQ(idsOf(service->Mentions()), (std::vector<std::string>{"1", "1", "2"}));
  EXPECT_EQ(api.requestCount(), 0u);
  ASSERT_TRUE(drain());
}

TEST_F(ServiceTest, MentionsReplyIsPublishedAndCaptured) {
  auto service = makeService();
  service->getMentions();
  // Tweet 6 is newer than 5 and yet stays last, and the repeat stays too: a mentions reply is
  // neither sorted nor cleared of repeats.
  api.succeed(0, jsonArray({statusJSON("5", 9), statusJSON("5", 9), statusJSON("6", 1)}));
  ASSERT_TRUE(drain());
  EXPECT_EQ(idsOf(service->Mentions()), (std::vector<std::string>{"5", "5", "6"}));
  EXPECT_EQ(output.lines(),
            std::vector<std::string>{"Captured response for URL: tessary://mentions"});
  EXPECT_EQ(service->cache().lastResponse(TwitterService::mentionsKey)->tweets->size(), 3u);
}

// ---- getCurrentUser ----

TEST_F(ServiceTest, CachedUserIsPublishedAtOnceAndTheRequestStillGoesOut) {
  struct Case {
    const char* label;
    std::vector<std::string> cachedUsers;
    std::optional<std::string> publishedAtOnce;
  };
  // The cache stores the user as a list, which may be empty. That still counts as a response:
  // nothing is published, yet both notices are sent.
  const std::vector<Case> cases = {
      {"one user", {"3"}, "3"},
      {"no users", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<User> users;
    for (const auto& id : c.cachedUsers) {
      users.push_back(*readUser(userJSON(id), ReadContext::apiReply()));
    }
    // Stale on purpose: age does not matter for the user.
    writeCacheFile(stale, [&](TwitterCache& cache) {
      cache.captureResponse(TwitterService::currentUserKey, users);
    });
    ScriptedApi caseApi;
    auto d = dependencies();
    d.makeClient = caseApi.factory();
    auto service = TwitterService::create(d);
    const auto before = service->objectWillChange().sentCount();

    service->getCurrentUser();

    // Checked before the drain, so the cached value has to be published during the call itself.
    EXPECT_EQ(service->objectWillChange().sentCount() - before, 2u);
    EXPECT_EQ(service->currentUser().transform([](const User& u) { return u.id; }),
              c.publishedAtOnce);
    EXPECT_EQ(caseApi.requestsSent(), std::vector<std::string>{"user"});
    ASSERT_TRUE(drain());
  }
}

TEST_F(ServiceTest, UserReplyStoresTheAccountIdThenPublishes) {
  auto service = makeService();
  service->getCurrentUser();
  // The handler runs during this call, so the account id is stored before the user is published. A
  // lists fetch can therefore use the id without waiting for the main queue.
  api.succeed(0, userJSON("42"));
  EXPECT_EQ(standard->stringForKey("currentAccountID"), "42") << "stored on the reply's thread";
  EXPECT_FALSE(service->currentUser()) << "published on the main queue";
  ASSERT_TRUE(drain());
  ASSERT_TRUE(service->currentUser());
  EXPECT_EQ(service->currentUser()->id, "42");
  EXPECT_TRUE(service->cache().entries().empty()) << "the user is not captured";
}

TEST_F(ServiceTest, UserReplyHandlerKeepsTheServiceAlive) {
  auto service = makeService();
  service->getCurrentUser();
  std::weak_ptr<TwitterService> weak = service;
  service.reset();
  // The open request is now what holds the service, so the reply can still store the account id.
  // The last check shows that it is let go once the queued publication has run.
  EXPECT_FALSE(weak.expired());
  api.succeed(0, userJSON("42"));
  EXPECT_EQ(standard->stringForKey("currentAccountID"), "42");
  ASSERT_TRUE(drain());
  EXPECT_TRUE(weak.expired());
}

// ---- getLists ----

TEST_F(ServiceTest, ListsAskForTheStoredAccountIdElseTheCurrentUsersElseNothing) {
  struct Case {
    const char* label;
    std::optional<std::string> storedId;
    std::optional<std::string> cachedUser;
    std::vector<std::string> requests;
  };
  // The stored id 11 and the cached user 3 differ, so the request shows which of the two was used.
  const std::vector<Case> cases = {
      {"stored id wins", "11", "3", {"lists 11"}},
      {"current user", std::nullopt, "3", {"lists 3"}},
      {"neither", std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFolder caseFolder;
    // Separate defaults for each case, because an id stored by the first would otherwise also
    // answer the other two.
    UserDefaults caseStandard(caseFolder.path() / "standard.json");
    if (c.storedId) {
      ASSERT_TRUE(caseStandard.set("currentAccountID", *c.storedId));
    }
    ScriptedApi caseApi;
    auto d = dependencies();
    d.standardDefaults = caseStandard;
    d.makeClient = caseApi.factory();
    d.cacheFile = caseFolder.path() / "feed-cache.json";
    auto service = TwitterService::create(d);
    if (c.cachedUser) {
      // Puts the user in the cache directly, since publishing a cached user is the quickest way to
      // have a current user without a reply.
      service->modifyCache([&](TwitterCache& cache) {
        cache.captureResponse(
            TwitterService::currentUserKey,
            std::vector<User>{*readUser(userJSON(*c.cachedUser), ReadContext::apiReply())});
      });
      service->getCurrentUser();  // publishes the cached user at once
    }
    // The getCurrentUser() call above has sent a request of its own. The first `requestsBefore`
    // entries are cut off below, so that just what getLists() sent is compared.
    const auto requestsBefore = caseApi.requestCount();
    const auto listsBefore = service->objectWillChange().sentCount();

    service->getLists();

    auto sent = caseApi.requestsSent();
    sent.erase(sent.begin(), sent.begin() + static_cast<long>(requestsBefore));
    EXPECT_EQ(sent, c.requests);
    if (c.requests.empty()) {
      EXPECT_EQ(service->objectWillChange().sentCount(), listsBefore) << "nothing published";
    }
    ASSERT_TRUE(drain());
  }
}

TEST_F(ServiceTest, ListsReplyIsPublishedCapturedAndNotified) {
  ASSERT_TRUE(standard->set("currentAccountID", "7"));
  auto service = makeService();
  service->getLists();
  api.succeed(0, R"({"lists":[)" + listJSON("1") + "," + listJSON("2") +
                     R"(],"next_cursor_str":"0","previous_cursor_str":"0"})");
  // Taken after the reply but before the drain, so the two notices counted below belong to the
  // publication on the main queue.
  const auto before = service->objectWillChange().sentCount();
  ASSERT_TRUE(drain());
  ASSERT_EQ(service->Lists().size(), 2u);
  EXPECT_EQ(service->Lists()[1]->id, "2");
  EXPECT_EQ(service->objectWillChange().sentCount() - before, 2u);
  EXPECT_EQ(output.lines(),
            std::vector<std::string>{"Captured response for URL: tessary://ownedLists"});

  // Now fresh in the cache: the next call answers without a request.
  service->getLists();
  // The count is still the one request made at the top. Nobody is signed in, so the start-up
  // refresh run by the drain added none.
  EXPECT_EQ(api.requestCount(), 1u);
}

// ---- published values ----

// Every fetch's published value belongs to the account that fetched it: another account's
// credential empties them all at once, each with its will-change notice.
TEST_F(ServiceTest, AnotherAccountEmptiesEveryPublishedValue) {
  signIn();
  ASSERT_TRUE(standard->set("currentAccountID", "7"));
  const std::string listsReply =
      R"({"lists":[)" + listJSON("1") + R"(],"next_cursor_str":"0","previous_cursor_str":"0"})";
  // Every response is fresh, so the start-up refresh can publish all four values without a single
  // reply being scripted.
  writeCacheFile(fresh, [&](TwitterCache& cache) {
    cache.captureResponse(TwitterService::feedKey, tweetsFrom({statusJSON("1", 5)}));
    cache.captureResponse(TwitterService::mentionsKey, tweetsFrom({statusJSON("2", 5)}));
    cache.captureResponse(TwitterService::currentUserKey,
                          std::vector<User>{*readUser(userJSON("7"), ReadContext::apiReply())});
    cache.captureResponse(TwitterService::ownedListsKey,
                          *readLists(listsReply, ReadContext::apiReply()));
  });
  auto service = makeService();
  ASSERT_TRUE(drain());  // the start-up refresh publishes every row from the cache
  ASSERT_EQ(service->Feed().size(), 1u);
  ASSERT_EQ(service->Mentions().size(), 1u);
  ASSERT_TRUE(service->currentUser());
  ASSERT_EQ(service->Lists().size(), 1u);

  ASSERT_TRUE(
      group->set("debugUser",
                 DefaultsDictionary{
                     {"token", "t2"}, {"secret", "s2"}, {"userID", "8"}, {"screenName", "other"}}));
  const auto before = service->objectWillChange().sentCount();
  // The values are checked straight after this call with no drain between, so they must be emptied
  // before it returns.
  service->refreshCredential();
  EXPECT_TRUE(service->Feed().empty());
  EXPECT_TRUE(service->Mentions().empty());
  EXPECT_FALSE(service->currentUser());
  EXPECT_TRUE(service->Lists().empty());
  EXPECT_EQ(service->objectWillChange().sentCount() - before, 5u)
      << "one for the credential, one for each fetch's value";
}

// ---- failure lines ----

TEST_F(ServiceTest, FetchFailuresPrintTheirLines) {
  const Error unavailable = Error::status(503, "Service Unavailable");
  // Takes the expected line from the reader itself, given the same bad body, so the test does not
  // fix the wording. The body must really fail to read, as error() may not be called on a value.
  const auto reading = [](auto decoded) { return decoded.error().message(); };
  const std::string badTweets = R"([{"id_str":"1"}])";
  const std::string badUser = R"({"id_str":"1"})";
  const std::string badLists = R"({"lists":[{"id_str":"1"}]})";
  const auto context = ReadContext::apiReply();
  struct Case {
    const char* label;
    std::function<void(TwitterService&)> fetch;
    std::function<void(ScriptedApi&)> answer;
    std::string line;
  };
  // Each fetch fails once as a request and once as an unreadable reply. The user request alone
  // puts "Error: " before the message.
  const std::vector<Case> cases = {
      {"mentions request", [](TwitterService& s) { s.getMentions(); },
       [&](ScriptedApi& a) { a.fail(0, unavailable); }, unavailable.message()},
      {"mentions reply", [](TwitterService& s) { s.getMentions(); },
       [&](ScriptedApi& a) { a.succeed(0, badTweets); }, reading(readTweets(badTweets, context))},
      {"user request", [](TwitterService& s) { s.getCurrentUser(); },
       [&](ScriptedApi& a) { a.fail(0, unavailable); }, "Error: " + unavailable.message()},
      {"user reply", [](TwitterService& s) { s.getCurrentUser(); },
       [&](ScriptedApi& a) { a.succeed(0, badUser); }, reading(readUser(badUser, context))},
      {"lists request", [](TwitterService& s) { s.getLists(); },
       [&](ScriptedApi& a) { a.fail(0, unavailable); }, unavailable.message()},
      {"lists reply", [](TwitterService& s) { s.getLists(); },
       [&](ScriptedApi& a) { a.succeed(0, badLists); }, reading(readLists(badLists, context))},
  };
  // Needed by the lists cases, which would send nothing without an id. It also lets the final
  // check show that the bad user reply, whose id is 1, does not replace the stored 7.
  ASSERT_TRUE(standard->set("currentAccountID", "7"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedApi caseApi;
    LineRecorder lines;
    auto d = dependencies();
    d.makeClient = caseApi.factory();
    d.output = &lines.stream();
    auto service = TwitterService::create(d);

    c.fetch(*service);
    c.answer(caseApi);
    ASSERT_TRUE(drain());

    // An empty expected line would make the comparison below say little, so the message taken from
    // the reader has to have some text.
    EXPECT_FALSE(c.line.empty());
    EXPECT_EQ(lines.lines(), std::vector<std::string>{c.line});
    EXPECT_TRUE(service->Mentions().empty());
    EXPECT_TRUE(service->Lists().empty());
    EXPECT_FALSE(service->currentUser());
    EXPECT_TRUE(service->cache().entries().empty());
    EXPECT_EQ(standard->stringForKey("currentAccountID"), "7");
  }
}

TEST_F(ServiceTest, RepliesHaveCarriageReturnsRemoved) {
  auto service = makeService();
  service->getMentions();
  // The raw literal passes the backslashes on as JSON escapes. The carriage returns go, including
  // the one at the very end, while the line feed stays.
  api.succeed(0, jsonArray({statusJSON("1", 1, R"(one\r\ntwo\r)")}));
  ASSERT_TRUE(drain());
  ASSERT_EQ(service->Mentions().size(), 1u);
  EXPECT_EQ(service->Mentions()[0]->text, "one\ntwo");
}

// ---- threads ----

TEST_F(ServiceTest, ObserversMayReadTheServiceWhileBeingNotified) {
  writeCacheFile(fresh, [](TwitterCache& cache) {
    cache.captureResponse(TwitterService::feedKey, tweetsFrom({statusJSON("1", 1)}));
  });
  auto service = makeService();
  std::vector<std::size_t> seen;
  // The subscription is kept in a variable so that it lasts through the fetch. The observer sees
  // size 0 at the notice before the assignment and size 1 at the extra notice after it.
  auto subscription = service->objectWillChange().subscribe([&] {
    seen.push_back(service->Feed().size());  // would deadlock if the lock were held
  });
  service->getFeed();
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1})) << "notified before the assignment";
  ASSERT_TRUE(drain());
}

// Runs fetches, replies and publications on three threads at once. What it checks at the end holds
// for any interleaving.
TEST_F(ServiceTest, HostThreadFetchesDoNotRaceMainQueuePublications) {
  writeCacheFile(stale, [](TwitterCache& cache) {
    cache.captureResponse(TwitterService::feedKey, tweetsFrom({statusJSON("0", 500)}));
  });
  auto service = makeService();
  constexpr std::size_t rounds = 20;
  // All 20 requests go out before the threads start, so the replies thread can answer numbers 0 to
  // 19 without waiting for the host.
  for (std::size_t i = 0; i < rounds; ++i)
    service->getFeed();

  // The host asks until a published reply makes the cache fresh and answers it at once.
  std::atomic<int> answeredAtOnce = 0;
  std::thread host([&] {
    // The limit ends the loop even if no publication ever makes the cache fresh, so the thread can
    // still be joined.
    for (int i = 0; i < 100'000 && answeredAtOnce == 0; ++i) {
      // Tells an answer given inside getFeed() from a later one: the flag is still false only
      // while the call runs. It is shared because the completion may outlive this round of the
      // loop.
      auto returned = std::make_shared<std::atomic<bool>>(false);
      service->getFeed([returned, &answeredAtOnce](FeedResult) {
        if (!*returned)
          ++answeredAtOnce;
      });
      *returned = true;
      (void)service->Feed();
      std::this_thread::yield();
    }
    // Saves from the host thread while the main queue may still be publishing, so the cache is
    // read and changed at the same time.
    service->saveCache();
  });
  std::thread replies([&] {
    for (std::size_t i = 0; i < rounds; ++i) {
      api.succeed(i, jsonArray({statusJSON(std::to_string(i + 1), static_cast<int>(i))}));
    }
  });
  // This thread has to run the queue while the others work. The host waits for a publication, and
  // publications happen just here, so joining first would leave it looping until its limit.
  ASSERT_TRUE(runUntil([&] { return answeredAtOnce.load() > 0; }));
  host.join();
  replies.join();
  // Replies that arrived after runUntil() stopped may still have publications queued. They are run
  // before the final state is read.
  ASSERT_TRUE(drain());
  // Overlapping fetches are independent and the last publication wins; each merged the
  // cached tweet, so it is always there, last.
  ASSERT_FALSE(service->Feed().empty());
  // Tweet 0 is 500 seconds old and the replies at most 19, so in a feed ordered newest first it
  // comes last whichever publication won.
  EXPECT_EQ(service->Feed().back()->id, "0");
  EXPECT_TRUE(output.contains("Saved cached"));
}

}  // namespace
}  // namespace tessary
