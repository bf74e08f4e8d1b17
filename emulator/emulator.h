// A loopback Twitter API v1.1 server for tests, the demo and manual runs: it serves the sample
// timelines, lists, account and profile pictures, the PIN-based OAuth sign-in (request token,
// authorization page, access token), checks every OAuth 1.0a signature, records each request
// and can be told to fail in the ways the real service does.
//
//   tessary::emulator::TwitterEmulator emulator({.credentials = {...}});
//   if (auto started = emulator.start(); !started) { ... }
//   client.baseAddress = emulator.baseAddress();  // "http://127.0.0.1:PORT/1.1/"
//
// Every member is thread-safe. The server answers on its own threads; stop() (also run by the
// destructor) releases hung and delayed requests and waits for every server thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "emulator/sample_data.h"

namespace tessary::emulator {

// Public demo values; the emulator checks signatures made with these unless told otherwise.
struct EmulatorCredentials {
  std::string consumerKey = "tessary-demo-consumer-key";
  std::string consumerSecret = "tessary-demo-consumer-secret";
  std::string token = "987654321012345678-tessaryDemoAccessToken";
  std::string tokenSecret = "tessary-demo-token-secret";
};

enum class Endpoint {
  homeTimeline,
  mentionsTimeline,
  ownedLists,
  verifyCredentials,
  profileImages,
  oauthRequestToken,  // POST oauth/request_token
  oauthAuthorize,     // GET oauth/authorize: the page showing the PIN
  oauthAccessToken    // POST oauth/access_token
};

// A 200 reply with a damaged body. wrongKind is valid JSON of the wrong kind: an object
// where a timeline's array or the lists' array is expected, an array where the account
// object is expected; for request_token, a reply with oauth_callback_confirmed=false.
enum class BodyFault { none, malformed, truncated, wrongKind };

// A profile picture served with status 200 that must not become a picture: HTML text, the
// first half of the PNG, or a small PNG whose header claims 100000 x 100000 pixels and whose
// zlib stream inflates to far more than it weighs (a decompression bomb).
enum class PictureFault { none, notAnImage, truncated, enormousDimensions };

// How one endpoint misbehaves. A default Fault behaves normally.
struct Fault {
  int status = 0;                             // 0: the normal status; else 401, 429, 500, 503, ...
  std::chrono::milliseconds delay{0};         // before answering; cut short by stop()
  bool hang = false;                          // never answer until stop()
  BodyFault body = BodyFault::none;           // a 200 reply whose body does not read
  int times = -1;                             // how many requests it applies to; -1: all
  PictureFault picture = PictureFault::none;  // Endpoint::profileImages only
};

// Random 64-bit values for the tokens, secrets and PINs the sign-in issues; tests pin them.
using RandomSource = std::function<std::uint64_t()>;
// OpenSSL's cryptographic generator.
RandomSource cryptographicRandomSource();

struct EmulatorOptions {
  int port = 0;  // 0: any free port
  EmulatorCredentials credentials;
  SampleOptions sample;         // pictureBaseAddress is replaced by the emulator's own address
  Clock clock = systemClock();  // also decides when request tokens expire
  RandomSource random = cryptographicRandomSource();
  std::string appName = "Tessary";  // the app the authorization page names
  std::chrono::seconds requestTokenLifetime{900};
  bool printRequests = true;  // one line per request on standard error
  // How many of the latest requests requests() and log() keep.
  std::size_t requestsKept = 1000;
  // Threads answering requests, so at most this many requests are answered (or held by a
  // delay or a hang) at once; the others wait for a thread. Each thread that has answered
  // keeps its own cache of freed memory for as long as the emulator runs.
  std::size_t serverThreads = 8;
  // While this file exists the home timeline answers 503 (for tests of programs that must
  // outlive a failing service while they run in another process); empty: never.
  std::filesystem::path failWhileExists;
};

// One request as the emulator saw it. Holds no secret; the token itself stays in memory
// (the log shows only its label).
struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in the order sent
  std::vector<std::pair<std::string, std::string>> form;   // a form body's, decoded
  std::string consumerKey;                                 // from the Authorization header
  std::string token;                                       // empty when none was sent
  // Which token signed it: "demo", "sign-in-N" (the Nth access token issued), "request-N"
  // (the Nth request token), "unknown", or empty when none was sent.
  std::string tokenLabel;
  bool authenticated = false;
  int status = 0;
};

class TwitterEmulator {
 public:
  explicit TwitterEmulator(EmulatorOptions options = {});
  ~TwitterEmulator();
  TwitterEmulator(const TwitterEmulator&) = delete;
  TwitterEmulator& operator=(const TwitterEmulator&) = delete;

  // Binds 127.0.0.1 and starts serving; fails when the port cannot be bound or it already runs.
  std::expected<void, std::string> start();
  // Idempotent.
  void stop();

  int port() const;
  // "http://127.0.0.1:PORT/1.1/"; empty before start().
  std::string baseAddress() const;
  // "http://127.0.0.1:PORT/profile_images/".
  std::string pictureBaseAddress() const;
  // "http://127.0.0.1:PORT/oauth/", the sign-in's base address.
  std::string oauthBaseAddress() const;

  void setFault(Endpoint endpoint, Fault fault);
  void clearFaults();

  // The latest requests answered (EmulatorOptions::requestsKept), in order (waitForRequests counts
  // every one), so that an emulator serving for weeks stays the same size.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(Endpoint endpoint) const;
  // The same lines as printed: "GET /1.1/statuses/home_timeline.json 200", followed by
  // " token=LABEL" when the request carried a token.
  std::vector<std::string> log() const;
  void clearRequests();
  // Waits until at least `count` requests have been answered or `limit` passes.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds limit) const;
  // Waits until at least `count` requests are being held by a delay or a hang.
  bool waitForHeldRequests(std::size_t count, std::chrono::milliseconds limit) const;

  // The sample the emulator serves (the home timeline grows by one or two statuses per request).
  std::string accountId() const;
  std::string accountScreenName() const;

  // The path of an endpoint under its base address, e.g. "statuses/home_timeline.json" or,
  // under the OAuth base address, "request_token".
  static std::string endpointPath(Endpoint endpoint);
  // The API endpoint served at `path` under the base address ("lists/ownerships.json"), so
  // that a caller holding a request can find its route; nothing for any other path.
  static std::optional<Endpoint> apiEndpointAt(std::string_view path);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Checks an OAuth 1.0a HMAC-SHA1 signature (RFC 5849) independently of any client: rebuilds
// the signature base string from the method, the base URL (scheme, host, port, path), the
// request's parameters (the query's and a form body's, together in `query`) and the
// Authorization header's oauth_* parameters.
struct SignatureCheck {
  bool valid = false;
  std::string consumerKey;
  std::string token;
  std::string callback;  // oauth_callback, from the header or the parameters
  std::string verifier;  // oauth_verifier, likewise
  std::string problem;   // why it is not valid; never holds a secret
};
// The oauth_token of an Authorization header, without checking anything; empty when none.
std::string authorizationToken(std::string_view authorizationHeader);
SignatureCheck verifyOAuthSignature(std::string_view method, std::string_view baseURL,
                                    const std::vector<std::pair<std::string, std::string>>& query,
                                    std::string_view authorizationHeader,
                                    std::string_view consumerSecret, std::string_view tokenSecret);

// RFC 3986 percent-encoding of everything but the unreserved characters, as OAuth wants it.
std::string oauthPercentEncode(std::string_view text);

}  // namespace tessary::emulator
