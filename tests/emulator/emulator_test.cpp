/*
 * These tests run an emulator of the Twitter API inside the test process and talk to it over real
 * loopback HTTP. Signer builds OAuth 1.0a headers, EmulatorTest::get sends them, and the tests
 * compare each reply with what the emulator recorded or logged about the request. Both fixtures
 * start a new emulator for every test, so recorded requests, injected faults and timeline growth
 * do not carry over. The port is read back after start(), and signed URLs are built from it. The
 * sign-in tests obtain tokens through the application's own api::requestToken and replace the
 * emulator's clock and random source to make expiry and tokens repeatable.
 */
#include "emulator/emulator.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <png.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "twitter_service/api/pin_sign_in.h"

namespace tessary::emulator {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// A deliberately separate signer, written from RFC 5849 alone, so that the emulator's checker
// is tested against something other than itself.
std::string encode(std::string_view text) {
  std::string out;
  // The bytes must be unsigned: a negative char would be sign-extended when passed to %02X and
  // print eight hex digits instead of two.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating NUL. The digits are upper
      // case because the encoded text itself is signed, so %2b and %2B would give different
      // signatures.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

// Produces an Authorization header for one request. The four credentials come first so that
// positional initialisation can set them and leave nonce and timestamp at their defaults. Those
// defaults are fixed, so the same request always gets the same header; tests that repeat a request
// rely on the emulator accepting a repeated nonce.
struct Signer {
  std::string consumerKey, consumerSecret, token, tokenSecret;
  std::string nonce = "kllo9940pd9333jh";
  std::string timestamp = "1191242096";

  // Takes the URL without its query string and the query as decoded pairs. Both the query and the
  // oauth_ parameters enter the signature, but only the oauth_ ones are written to the header, so
  // the caller must send exactly the same query in the request.
  std::string header(const std::string& method, const std::string& url, const Params& query) const {
    std::map<std::string, std::string> oauth{{"oauth_consumer_key", consumerKey},
                                             {"oauth_nonce", nonce},
                                             {"oauth_signature_method", "HMAC-SHA1"},
                                             {"oauth_timestamp", timestamp},
                                             {"oauth_version", "1.0"}};
    // Without a token the parameter is left out altogether, from the signed text as well as from
    // the header.
    if (!token.empty())
      oauth["oauth_token"] = token;
    std::vector<std::string> pairs;
    for (const auto& [k, v] : oauth)
      pairs.push_back(encode(k) + "=" + encode(v));
    for (const auto& [k, v] : query)
      pairs.push_back(encode(k) + "=" + encode(v));
    // Sorting happens after encoding and across both sources, so a query parameter count=200 lands
    // in front of oauth_consumer_key. Client and server only agree on the signature if they order
    // the pairs alike.
    std::sort(pairs.begin(), pairs.end());
    std::string joined;
    for (const auto& pair : pairs)
      joined += (joined.empty() ? "" : "&") + pair;
    // The joined parameters are encoded a second time: count=200&oauth_nonce=n becomes
    // count%3D200%26oauth_nonce%3Dn, and a space already written as %20 becomes %2520. Only the
    // two separators between method, URL and parameters remain as plain ampersands.
    const std::string base = method + "&" + encode(url) + "&" + encode(joined);
    // The ampersand stays even when there is no token secret, so the key is then the consumer
    // secret followed by "&".
    const std::string key = encode(consumerSecret) + "&" + encode(tokenSecret);
    unsigned char digest[20];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(base.data()), base.size(), digest, &length);
    // An SHA-1 digest of 20 bytes makes 28 Base64 characters, and EVP_EncodeBlock adds a NUL, so
    // 29 of the 64 bytes are used. The NUL is what lets the buffer be read as a C string below.
    unsigned char signature[64];
    EVP_EncodeBlock(signature, digest, static_cast<int>(length));
    // Added only now, after the pairs were collected, because the signature cannot cover itself.
    // Base64 may contain +, / and =, which the loop below encodes; the padding of a 20-byte digest
    // shows up as a final %3D.
    oauth["oauth_signature"] = reinterpret_cast<char*>(signature);
    std::string header = "OAuth ";
    bool first = true;
    for (const auto& [k, v] : oauth) {
      header += (first ? "" : ", ") + k + "=\"" + encode(v) + "\"";
      first = false;
    }
    return header;
  }
};

// The published headers serve as fixed reference points, independent of Signer. The first one also
// carries a realm and has no oauth_version, so the checker has to cope with both.
TEST(OAuthVerificationTest, AcceptsPublishedExamplesAndRejectsTampering) {
  // RFC 5849, section 1.2.
  const std::string rfcHeader =
      R"(OAuth realm="Photos", oauth_consumer_key="dpf43f3p2l4k3l03", oauth_token="nnch734d00sl2jdk", )"
      R"(oauth_signature_method="HMAC-SHA1", oauth_timestamp="137131202", oauth_nonce="chapoH", )"
      R"(oauth_signature="MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D")";
  // Parameters are given decoded; the checker does the encoding itself.
  const Params rfcQuery{{"file", "vacation.jpg"}, {"size", "original"}};
  // The service's own documentation example (a POST whose form parameters are signed too).
  const std::string docHeader =
      R"(OAuth oauth_consumer_key="xvz1evFS4wEEPTGEFPHBog", oauth_nonce="kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg", )"
      R"(oauth_signature="hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D", oauth_signature_method="HMAC-SHA1", )"
      R"(oauth_timestamp="1318622958", oauth_token="370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb", )"
      R"(oauth_version="1.0")";
  // The status text has spaces, a comma, a plus and an exclamation mark, so this example fails if
  // any of them is encoded differently. The form parameters go in through the same argument as a
  // query.
  const Params docParams{{"include_entities", "true"},
                         {"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}};
  const std::string docURL = "https://api.twitter.com/1.1/statuses/update.json";
  const std::string docConsumer = "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw";
  const std::string docToken = "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE";

  struct Case {
    const char* label;
    std::string method, url;
    Params query;
    std::string header, consumerSecret, tokenSecret;
    bool valid;
  };
  // Each rejected row differs from an accepted one in a single argument, so a failure points at
  // the one input that the checker ignored.
  const std::vector<Case> cases{
      {"RFC 5849 example", "GET", "http://photos.example.net/photos", rfcQuery, rfcHeader,
       "kd94hf93k423kf44", "pfkkdhi9sl3r4s00", true},
      {"documentation example", "POST", docURL, docParams, docHeader, docConsumer, docToken, true},
      {"wrong token secret", "GET", "http://photos.example.net/photos", rfcQuery, rfcHeader,
       "kd94hf93k423kf44", "wrong", false},
      {"wrong consumer secret", "POST", docURL, docParams, docHeader, "wrong", docToken, false},
      {"a parameter changed", "GET", "http://photos.example.net/photos",
       Params{{"file", "vacation.jpg"}, {"size", "small"}}, rfcHeader, "kd94hf93k423kf44",
       "pfkkdhi9sl3r4s00", false},
      {"a parameter added", "GET", "http://photos.example.net/photos",
       Params{{"file", "vacation.jpg"}, {"size", "original"}, {"since_id", "1"}}, rfcHeader,
       "kd94hf93k423kf44", "pfkkdhi9sl3r4s00", false},
      {"another method", "POST", "http://photos.example.net/photos", rfcQuery, rfcHeader,
       "kd94hf93k423kf44", "pfkkdhi9sl3r4s00", false},
      {"another host", "GET", "http://photos.example.org/photos", rfcQuery, rfcHeader,
       "kd94hf93k423kf44", "pfkkdhi9sl3r4s00", false},
      {"no header", "GET", "http://photos.example.net/photos", rfcQuery, "", "kd94hf93k423kf44",
       "pfkkdhi9sl3r4s00", false},
      {"not OAuth", "GET", "http://photos.example.net/photos", rfcQuery, "Bearer abc",
       "kd94hf93k423kf44", "pfkkdhi9sl3r4s00", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const SignatureCheck check =
        verifyOAuthSignature(c.method, c.url, c.query, c.header, c.consumerSecret, c.tokenSecret);
    EXPECT_EQ(check.valid, c.valid) << check.problem;
  }
  // A valid result must also name who signed: consumer key and token are read out of the header
  // and returned with the verdict.
  const SignatureCheck rfc =
      verifyOAuthSignature("GET", "http://photos.example.net/photos", rfcQuery, rfcHeader,
                           "kd94hf93k423kf44", "pfkkdhi9sl3r4s00");
  EXPECT_EQ(rfc.consumerKey, "dpf43f3p2l4k3l03");
  EXPECT_EQ(rfc.token, "nnch734d00sl2jdk");
}

// A space becomes %20 and a literal plus %2B, so the two can't be confused. Encoding works on
// bytes, not characters: the snowman is three bytes in UTF-8 and yields three escapes.
TEST(OAuthVerificationTest, PercentEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(oauthPercentEncode("Ladies + Gentlemen"), "Ladies%20%2B%20Gentlemen");
  EXPECT_EQ(oauthPercentEncode("An encoded string!"), "An%20encoded%20string%21");
  EXPECT_EQ(oauthPercentEncode("Dogs, Cats & Mice"), "Dogs%2C%20Cats%20%26%20Mice");
  EXPECT_EQ(oauthPercentEncode("☃"), "%E2%98%83");
  EXPECT_EQ(oauthPercentEncode("-._~"), "-._~");
}

// Gives each test a running emulator and a signer that holds matching credentials. Tests wanting a
// refusal copy signer_ and spoil the copy.
class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EmulatorOptions options;
    options.printRequests = false;
    // The expected sizes in the tests below are worked out from these two counts.
    options.sample.homeTimelineCount = 60;
    options.sample.mentionsCount = 30;
    emulator_ = std::make_unique<TwitterEmulator>(options);
    // A fatal failure in SetUp keeps the test body from running, so no test uses an emulator that
    // did not start.
    ASSERT_TRUE(emulator_->start().has_value());
    signer_ = {credentials_.consumerKey, credentials_.consumerSecret, credentials_.token,
               credentials_.tokenSecret};
  }

  // Sends one GET, signed when a signer is given and without an Authorization header when it is
  // null. The result is false if no HTTP response arrived, which is why callers assert it before
  // they look at status or body.
  httplib::Result get(Endpoint endpoint, const Params& query, const Signer* signer) {
    const std::string path = "/1.1/" + TwitterEmulator::endpointPath(endpoint);
    std::string target = path;
    for (std::size_t i = 0; i < query.size(); ++i) {
      target += (i ? "&" : "?") + encode(query[i].first) + "=" + encode(query[i].second);
    }
    httplib::Headers headers;
    if (signer) {
      // The signature covers scheme, host and port, so this must be the address the request is
      // really sent to. The query is left out here and handed to the signer separately.
      const std::string url = "http://127.0.0.1:" + std::to_string(emulator_->port()) + path;
      headers.emplace("Authorization", signer->header("GET", url, query));
    }
    httplib::Client client("127.0.0.1", emulator_->port());
    // Seconds and microseconds. The limit turns a reply that never comes into a failed result
    // instead of a test run that stands still.
    client.set_read_timeout(10, 0);
    return client.Get(target, headers);
  }

  // Returns the id_str of the first array element, which in a timeline is the newest status.
  std::string firstId(const std::string& body) {
    simdjson::dom::parser parser;
    simdjson::dom::array statuses;
    if (parser.parse(body).get(statuses) != simdjson::SUCCESS || statuses.size() == 0)
      return "";
    std::string_view id;
    if (statuses.at(0)["id_str"].get(id) != simdjson::SUCCESS)
      return "";
    // The view points into memory owned by the local parser, so the id has to be copied before
    // returning.
    return std::string(id);
  }

  EmulatorCredentials credentials_;
  Signer signer_;
  std::unique_ptr<TwitterEmulator> emulator_;
};

// A body that is not a JSON array gives SIZE_MAX, which no test expects, whereas 0 would look like
// an empty timeline.
std::size_t arraySize(const std::string& body) {
  simdjson::dom::parser parser;
  simdjson::dom::array array;
  if (parser.parse(body).get(array) != simdjson::SUCCESS)
    return SIZE_MAX;
  return array.size();
}

// The DOM parser reads the whole document, so a body that is cut off or broken near its end fails
// too.
bool parses(const std::string& body) {
  simdjson::dom::parser parser;
  return parser.parse(body).error() == simdjson::SUCCESS;
}

TEST_F(EmulatorTest, BaseAddressIsLoopback) {
  EXPECT_EQ(emulator_->baseAddress(),
            "http://127.0.0.1:" + std::to_string(emulator_->port()) + "/1.1/");
}

TEST_F(EmulatorTest, HonoursCountAndRecordsTheExactRequest) {
  struct Case {
    const char* label;
    Endpoint endpoint;
    Params query;
    std::size_t expectedSize;
  };
  // The order of the rows matters. The count 200 row is the second home request, and by then two
  // statuses have been added to the 61 available at first: 60 + 1 + 2 = 63, still fewer than the
  // 200 asked for.
  const std::vector<Case> cases{
      {"home, count 5",
       Endpoint::homeTimeline,
       {{"count", "5"}, {"include_entities", "true"}, {"tweet_mode", "extended"}},
       5},
      {"home, count above what there is",
       Endpoint::homeTimeline,
       {{"count", "200"}, {"include_entities", "true"}, {"tweet_mode", "extended"}},
       60 + 1 + 2},
      {"home, no count: 20", Endpoint::homeTimeline, {}, 20},
      {"mentions, count 50 of 30",
       Endpoint::mentionsTimeline,
       {{"count", "50"}, {"tweet_mode", "extended"}},
       30},
      {"mentions, count 3", Endpoint::mentionsTimeline, {{"count", "3"}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Empties the record so that the single entry checked below belongs to this row.
    emulator_->clearRequests();
    auto result = get(c.endpoint, c.query, &signer_);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(arraySize(result->body), c.expectedSize);
    const auto recorded = emulator_->requests();
    ASSERT_EQ(recorded.size(), 1u);
    // The comparison is between vectors, so the emulator must keep the parameters decoded and in
    // the order they were sent.
    EXPECT_EQ(recorded[0].query, c.query);
    EXPECT_EQ(recorded[0].token, credentials_.token);
    EXPECT_EQ(recorded[0].consumerKey, credentials_.consumerKey);
    EXPECT_TRUE(recorded[0].authenticated);
    EXPECT_EQ(recorded[0].status, 200);
  }
}

TEST_F(EmulatorTest, EveryHomeRequestBringsNewerStatuses) {
  auto first = get(Endpoint::homeTimeline, {{"count", "200"}}, &signer_);
  auto second = get(Endpoint::homeTimeline, {{"count", "200"}}, &signer_);
  ASSERT_TRUE(first && second);
  const std::string firstNewest = firstId(first->body);
  const std::string secondNewest = firstId(second->body);
  ASSERT_FALSE(firstNewest.empty());
  // Ids are compared as numbers because as text "9" would sort after "10". The check above stops
  // an empty first id from reaching std::stoull, which would throw.
  EXPECT_GT(std::stoull(secondNewest), std::stoull(firstNewest));
  // With 60 statuses to start from, both replies stay well under the page of 200, so the growth by
  // two is visible in full.
  EXPECT_EQ(arraySize(second->body), arraySize(first->body) + 2);
  // Skips the opening bracket: in the second reply the older statuses follow the new ones and are
  // no longer at the start of the array.
  EXPECT_NE(second->body.find(first->body.substr(1, 200)), std::string::npos)
      << "earlier statuses stay in the timeline";
}

TEST_F(EmulatorTest, AccountAndListsReplies) {
  auto account = get(Endpoint::verifyCredentials, {}, &signer_);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->status, 200);
  simdjson::dom::parser parser;
  std::string_view id;
  // The view in id stays valid only as long as this parser lives and is not used to parse again.
  ASSERT_EQ(parser.parse(account->body)["id_str"].get(id), simdjson::SUCCESS);
  EXPECT_EQ(id, emulator_->accountId());

  struct Case {
    const char* label;
    std::string userId;
    std::size_t lists;
  };
  // Asking for another user's lists is no error: the reply is a 200 with an empty array.
  for (const Case& c :
       {Case{"own lists", emulator_->accountId(), 4}, Case{"someone else", "12", 0}}) {
    SCOPED_TRACE(c.label);
    auto lists = get(Endpoint::ownedLists, {{"user_id", c.userId}}, &signer_);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->status, 200);
    // Each reply gets a parser of its own, since a second parse with the outer one would
    // invalidate the document that id points into.
    simdjson::dom::parser own;
    simdjson::dom::array items;
    ASSERT_EQ(own.parse(lists->body)["lists"].get(items), simdjson::SUCCESS);
    EXPECT_EQ(items.size(), c.lists);
  }
}

// Two error codes are told apart, both with status 401: 32 when the header, the consumer key or
// the signature is wrong, and 89 when the token is absent or unknown.
TEST_F(EmulatorTest, RejectsBadOrMissingCredentials) {
  Signer wrongConsumerSecret = signer_;
  wrongConsumerSecret.consumerSecret = "nope";
  Signer wrongTokenSecret = signer_;
  wrongTokenSecret.tokenSecret = "nope";
  Signer wrongConsumerKey = signer_;
  wrongConsumerKey.consumerKey = "someone-else";
  // Clearing both fields keeps this request consistently signed: the header has no oauth_token and
  // the key ends after its ampersand. The complaint is therefore about the token, not the
  // signature.
  Signer noToken = signer_;
  noToken.token.clear();
  noToken.tokenSecret.clear();
  Signer unknownToken = signer_;
  unknownToken.token = "1-unknown";

  struct Case {
    const char* label;
    // Points at the signers above, which outlive the table; null means unsigned.
    const Signer* signer;
    int code;
  };
  const std::vector<Case> cases{
      {"no Authorization header", nullptr, 32},
      {"wrong consumer secret", &wrongConsumerSecret, 32},
      {"wrong token secret", &wrongTokenSecret, 32},
      {"unknown consumer key", &wrongConsumerKey, 32},
      {"no user token", &noToken, 89},
      {"unknown token", &unknownToken, 89},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    emulator_->clearRequests();
    auto result = get(Endpoint::homeTimeline, {{"count", "200"}}, c.signer);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    EXPECT_NE(result->body.find("\"code\":" + std::to_string(c.code)), std::string::npos)
        << result->body;
    const auto recorded = emulator_->requests();
    // Refused requests are recorded as well, marked as not authenticated.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_FALSE(recorded[0].authenticated);
    EXPECT_EQ(recorded[0].status, 401);
  }
}

TEST_F(EmulatorTest, InjectedFaults) {
  struct Case {
    const char* label;
    Fault fault;
    int status;
    bool bodyParses;
    std::string bodyHolds;
  };
  // Each row sets one field of the fault and leaves the others at their defaults. The two body
  // faults still answer 200, so a client notices them only when it parses the body.
  const std::vector<Case> cases{
      {"401", {.status = 401}, 401, true, "\"code\":89"},
      {"429", {.status = 429}, 429, true, "Rate limit exceeded"},
      {"500", {.status = 500}, 500, true, "\"code\":131"},
      {"503", {.status = 503}, 503, true, "Over capacity"},
      {"malformed", {.body = BodyFault::malformed}, 200, false, ""},
      {"truncated", {.body = BodyFault::truncated}, 200, false, ""},
      {"short delay", {.delay = std::chrono::milliseconds(5)}, 200, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The row is const, so the limit of one request is set on a copy.
    Fault once = c.fault;
    once.times = 1;
    emulator_->setFault(Endpoint::mentionsTimeline, once);
    auto faulty = get(Endpoint::mentionsTimeline, {{"count", "50"}}, &signer_);
    ASSERT_TRUE(faulty);
    EXPECT_EQ(faulty->status, c.status);
    EXPECT_EQ(parses(faulty->body), c.bodyParses);
    EXPECT_NE(faulty->body.find(c.bodyHolds), std::string::npos);
    // A rate-limit reply must also tell the client its limit and that nothing remains; for the
    // reset time only its presence is checked.
    if (c.status == 429) {
      EXPECT_EQ(faulty->get_header_value("x-rate-limit-remaining"), "0");
      EXPECT_FALSE(faulty->get_header_value("x-rate-limit-reset").empty());
      EXPECT_EQ(faulty->get_header_value("x-rate-limit-limit"), "15");
    }
    // Used up after one request; other endpoints were never affected.
    auto after = get(Endpoint::mentionsTimeline, {{"count", "50"}}, &signer_);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_TRUE(parses(after->body));
  }
  // With times left at its default the fault does not wear out, so both requests fail and only
  // clearFaults() below brings the endpoint back.
  emulator_->setFault(Endpoint::ownedLists, {.status = 500});
  for (int i = 0; i < 2; ++i) {
    auto result = get(Endpoint::ownedLists, {{"user_id", emulator_->accountId()}}, &signer_);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500) << "a fault without a limit stays";
  }
  emulator_->clearFaults();
  auto cleared = get(Endpoint::ownedLists, {{"user_id", emulator_->accountId()}}, &signer_);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->status, 200);
}

TEST_F(EmulatorTest, HungRequestIsReleasedWhenTheEmulatorStops) {
  emulator_->setFault(Endpoint::verifyCredentials, {.hang = true});
  // Written by the caller thread and read only after join(), which orders the two accesses, so no
  // lock is needed.
  std::optional<int> status;
  // The request needs its own thread because get() blocks until the emulator answers, and the
  // answer only comes once this thread calls stop().
  std::thread caller([&] {
    auto result = get(Endpoint::verifyCredentials, {}, &signer_);
    // Marks a broken or timed-out connection with -1, so that it can't pass for the expected 503.
    status = result ? result->status : -1;
  });
  // Makes sure the request has arrived and is being held. Stopping earlier could refuse the
  // connection, and the release of a held request would go untested.
  ASSERT_TRUE(emulator_->waitForHeldRequests(1, std::chrono::seconds(10)));
  // Must come before join(): the held request is answered with 503 by the stop, while joining
  // first would wait until the client's ten-second read timeout.
  emulator_->stop();
  caller.join();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 503);
}

TEST_F(EmulatorTest, ServesProfilePicturesAtBothSizes) {
  auto timeline = get(Endpoint::homeTimeline, {{"count", "1"}}, &signer_);
  ASSERT_TRUE(timeline);
  simdjson::dom::parser parser;
  std::string_view picture;
  ASSERT_EQ(parser.parse(timeline->body).at(0)["user"]["profile_image_url_https"].get(picture),
            simdjson::SUCCESS);
  const std::string prefix = emulator_->pictureBaseAddress();
  ASSERT_TRUE(picture.starts_with(prefix)) << picture;
  // Swaps the base address for the server path, keeping the part with user and key from the
  // timeline, so the test requests exactly what a client would.
  const std::string normalPath = "/profile_images/" + std::string(picture.substr(prefix.size()));
  std::string fullPath = normalPath;
  // Removes the seven characters of "_normal", so that abc_normal.png becomes abc.png, the name of
  // the full-size picture.
  fullPath.erase(fullPath.find("_normal"), 7);

  struct Case {
    const char* label;
    std::string path;
    int status;
    int size;
  };
  // The last row keeps the user's directory and replaces only the file name, so a known user with
  // a wrong key must also give 404.
  const std::vector<Case> cases{
      {"normal", normalPath, 200, 48},
      {"full size", fullPath, 200, 400},
      {"unknown user", "/profile_images/1/abc_normal.png", 404, 0},
      {"wrong key", normalPath.substr(0, normalPath.rfind('/')) + "/nope_normal.png", 404, 0},
  };
  httplib::Client client("127.0.0.1", emulator_->port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = client.Get(c.path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    if (c.status != 200)
      continue;
    EXPECT_EQ(result->get_header_value("Content-Type"), "image/png");
    // libpng's simplified reader needs a zeroed structure with its version set before the first
    // call. Beginning the read is enough to learn width and height; as the read is never finished,
    // png_image_free has to release what was allocated.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, result->body.data(), result->body.size()));
    EXPECT_EQ(image.width, static_cast<png_uint_32>(c.size));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(c.size));
    png_image_free(&image);
  }
}

TEST_F(EmulatorTest, KeepsOneLogLinePerRequest) {
  emulator_->clearRequests();
  get(Endpoint::homeTimeline, {{"count", "1"}}, &signer_);
  get(Endpoint::mentionsTimeline, {}, nullptr);
  // Sent without credentials, yet expected to give 404 and not 401: an unknown path is reported as
  // such first.
  httplib::Client("127.0.0.1", emulator_->port()).Get("/1.1/statuses/nothing.json");
  // A line holds method, path without query, and status; the token is named only for the signed
  // request.
  EXPECT_EQ(emulator_->log(),
            (std::vector<std::string>{"GET /1.1/statuses/home_timeline.json 200 token=demo",
                                      "GET /1.1/statuses/mentions_timeline.json 401",
                                      "GET /1.1/statuses/nothing.json 404"}));
  // The filter by endpoint counts the refused, unsigned request too.
  EXPECT_EQ(emulator_->requests(Endpoint::mentionsTimeline).size(), 1u);
}

// Settings for tests that manage their own emulator. A test passes a port only when it needs a
// particular one and otherwise asks port() after the start.
EmulatorOptions quietOptions(int port = 0) {
  EmulatorOptions options;
  options.port = port;
  options.sample.homeTimelineCount = 5;
  options.printRequests = false;
  return options;
}

// A demo serves thousands of requests over weeks: what the emulator keeps of them, and its
// home timeline, stay the same size however long it runs.
TEST(EmulatorBoundsTest, KeepsOnlyTheLatestRequestsAndTheLargestPage) {
  EmulatorOptions options = quietOptions();
  // One below the largest page: the first reply is full with 199 + 1 = 200, and the later ones
  // must stay at 200 although new statuses keep arriving.
  options.sample.homeTimelineCount = 199;
  // Five requests are made, so the first two home requests have to drop out, leaving two home
  // lines and the 404 in the log.
  options.requestsKept = 3;
  TwitterEmulator emulator(options);
  ASSERT_TRUE(emulator.start().has_value());
  const EmulatorCredentials credentials;
  const Signer signer{credentials.consumerKey, credentials.consumerSecret, credentials.token,
                      credentials.tokenSecret};
  const std::string path = "/1.1/" + TwitterEmulator::endpointPath(Endpoint::homeTimeline);
  const std::string url = "http://127.0.0.1:" + std::to_string(emulator.port()) + path;
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 4; ++i) {
    httplib::Client client("127.0.0.1", emulator.port());
    // The query is written twice, once in the target and once for the signature, and the two must
    // agree or the reply is a 401.
    auto reply = client.Get(path + "?count=200",
                            {{"Authorization", signer.header("GET", url, {{"count", "200"}})}});
    ASSERT_TRUE(reply);
    sizes.push_back(arraySize(reply->body));
  }
  httplib::Client("127.0.0.1", emulator.port()).Get("/1.1/statuses/nothing.json");

  EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 200, 200, 200}))
      << "new statuses push the oldest out of the largest page";
  // With a zero timeout this only asks whether five requests have been counted already. The count
  // is thus separate from the three entries that are kept.
  EXPECT_TRUE(emulator.waitForRequests(5, std::chrono::milliseconds(0)))
      << "every request counts, kept or not";
  EXPECT_EQ(emulator.log(),
            (std::vector<std::string>{"GET /1.1/statuses/home_timeline.json 200 token=demo",
                                      "GET /1.1/statuses/home_timeline.json 200 token=demo",
                                      "GET /1.1/statuses/nothing.json 404"}));
  EXPECT_EQ(emulator.requests().size(), 3u);
}

TEST(EmulatorLifecycleTest, StartsAndStopsRepeatedly) {
  TwitterEmulator emulator(quietOptions());
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(emulator.start().has_value());
    // The refused second start must not disturb the running server, which the request below
    // confirms. The port is read again in every round, since a restart may bind another.
    EXPECT_FALSE(emulator.start().has_value()) << "already running";
    httplib::Client client("127.0.0.1", emulator.port());
    auto result = client.Get("/1.1/account/verify_credentials.json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    emulator.stop();
    // Stopping an emulator that is already stopped has to be harmless.
    emulator.stop();
  }
  // One request per round: the record survives stop() and the next start().
  EXPECT_EQ(emulator.requests().size(), 4u);
}

TEST(EmulatorLifecycleTest, ABusyPortIsAnError) {
  TwitterEmulator first(quietOptions());
  ASSERT_TRUE(first.start().has_value());
  // The first emulator is still running and holds the port, so the second must report failure
  // through its return value.
  TwitterEmulator second(quietOptions(first.port()));
  EXPECT_FALSE(second.start().has_value());
}

// The sign-in's pages and POSTs: what a browser may see, and from where.
class EmulatorSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EmulatorOptions options = quietOptions();
    // Contains all five characters that HTML needs escaped: <, >, ", & and the apostrophe.
    options.appName = R"(<script>alert("x")</script> & 'Co')";
    // Lets a test move time forward by changing now_ instead of sleeping.
    options.clock = [this] { return TimePoint(std::chrono::seconds(now_.load())); };
    options.requestTokenLifetime = std::chrono::seconds(600);
    // Yields 7919, 15838 and so on. The counter sits behind a shared pointer so that copies of the
    // function continue one sequence instead of each starting over.
    options.random = [counter = std::make_shared<std::uint64_t>(0)] { return ++*counter * 7919; };
    emulator_ = std::make_unique<TwitterEmulator>(options);
    ASSERT_TRUE(emulator_->start().has_value());
  }

  api::SignInConfig config() const {
    api::SignInConfig config;
    config.oauthBaseAddress = emulator_->oauthBaseAddress();
    config.consumerKey = EmulatorCredentials{}.consumerKey;
    config.consumerSecret = EmulatorCredentials{}.consumerSecret;
    return config;
  }

  // Always connects to the loopback address but sends the given Host header, which is how a test
  // plays a browser that reached the server under another name.
  httplib::Result authorizePage(const std::string& token, const std::string& host) {
    httplib::Client client("127.0.0.1", emulator_->port());
    return client.Get("/oauth/authorize?oauth_token=" + token, {{"Host", host}});
  }

  std::string ownHost() const { return "127.0.0.1:" + std::to_string(emulator_->port()); }

  // Declared before emulator_ and so destroyed after it, because the emulator's clock reads this
  // value for as long as it runs.
  std::atomic<std::int64_t> now_{1'700'000'000};  // seconds; read on the server's threads
  std::unique_ptr<TwitterEmulator> emulator_;
};

TEST_F(EmulatorSignInTest, TheAuthorizePageShowsThePinAndEscapesWhatItNames) {
  auto pending = api::requestToken(config());
  ASSERT_TRUE(pending.has_value()) << pending.error().message();
  auto page = authorizePage(pending->token, ownHost());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  // The raw tag must not appear, and the next check wants the escaped form, so dropping the name
  // from the page would not pass either.
  EXPECT_EQ(page->body.find("<script>"), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;Co&#39;"),
            std::string::npos)
      << page->body;
  EXPECT_NE(page->body.find("id=\"oauth_pin\">"), std::string::npos);
  // The page shows a PIN but must not give away the request token or its secret.
  EXPECT_EQ(page->body.find(pending->token), std::string::npos);
  EXPECT_EQ(page->body.find(pending->secret), std::string::npos);
}

TEST_F(EmulatorSignInTest, ThePageIsRefusedUnderAnotherNameExpiredOrUnknown) {
  auto pending = api::requestToken(config());
  ASSERT_TRUE(pending.has_value());
  struct Case {
    const char* label;
    std::string token;
    std::string host;
    std::chrono::seconds later;
    int status;
  };
  // The rows share one token and one clock, so their order counts. The times add up to 0, 0, 600
  // and 601 seconds after issue: with a lifetime of 600 the token is still accepted at exactly 600
  // and refused one second later. The first row keeps the right port, so only the host name can be
  // the reason for its 403.
  const Case cases[] = {
      {"another host name", pending->token, "attacker.example:" + std::to_string(emulator_->port()),
       std::chrono::seconds(0), 403},
      {"unknown token", "not-a-token", ownHost(), std::chrono::seconds(0), 404},
      {"still valid", pending->token, ownHost(), std::chrono::seconds(600), 200},
      {"expired", pending->token, ownHost(), std::chrono::seconds(1), 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    now_ += c.later.count();
    auto page = authorizePage(c.token, c.host);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.status);
    // A refusal must not carry the PIN element.
    if (c.status != 200) {
      EXPECT_EQ(page->body.find("oauth_pin"), std::string::npos);
    }
  }
}

TEST_F(EmulatorSignInTest, APostFromAForeignPageIsRefused) {
  httplib::Client client("127.0.0.1", emulator_->port());
  auto result = client.Post("/oauth/request_token", {{"Origin", "https://attacker.example"}}, "",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 403);
  // The refused POST still leaves a line in the log.
  EXPECT_EQ(emulator_->log().back(), "POST /oauth/request_token 403");
}

TEST_F(EmulatorSignInTest, TokensComeFromTheInjectedSourceAndDifferPerSignIn) {
  auto first = api::requestToken(config());
  auto second = api::requestToken(config());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->token, second->token);
  EXPECT_NE(first->secret, second->secret);
  // Same source, same sequence: a second emulator issues the same first token.
  EmulatorOptions options = quietOptions();
  // A new counter with the same formula as in SetUp, so this emulator draws the same values from
  // the beginning.
  options.random = [counter = std::make_shared<std::uint64_t>(0)] { return ++*counter * 7919; };
  TwitterEmulator again(options);
  ASSERT_TRUE(again.start().has_value());
  // Keeps the consumer credentials and changes only the address, so the source of the tokens is
  // the one thing under test.
  api::SignInConfig otherConfig = config();
  otherConfig.oauthBaseAddress = again.oauthBaseAddress();
  auto repeated = api::requestToken(otherConfig);
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->token, first->token);
}

TEST_F(EmulatorSignInTest, TheCallbackMustBeOutOfBand) {
  // Signed by hand with the oauth_callback of a web application.
  const api::oauth::Credentials credentials{EmulatorCredentials{}.consumerKey,
                                            EmulatorCredentials{}.consumerSecret, "", ""};
  const std::string url = emulator_->oauthBaseAddress() + "request_token";
  // The callback is passed as an extra OAuth parameter and signed with the right consumer secret,
  // so that the 403 is about the callback and not about a bad signature.
  auto header = api::oauth::authorizationHeader("POST", url, {}, credentials, "n", "1",
                                                {{"oauth_callback", "https://example.com/cb"}});
  ASSERT_TRUE(header.has_value());
  httplib::Client client("127.0.0.1", emulator_->port());
  auto result = client.Post("/oauth/request_token", {{"Authorization", *header}}, "",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 403);
  // The refusal must not hand out a request token.
  EXPECT_EQ(result->body.find("oauth_token"), std::string::npos);
}

}  // namespace
}  // namespace tessary::emulator
