// The Twitter REST API v1.1 client: signs each request with OAuth 1.0a and sends it on the
// client's own thread, which also delivers every reply. It knows no endpoint: what to ask for
// is the caller's (the service's fetch table), so one seam serves every fetch and every fake.
//
//   auto client = TwitterClient::withUserToken(config, {token, tokenSecret});
//   client->send({"account/verify_credentials.json", {}}, [](Reply reply) { ... });
//
// Requests return at once. Replies are delivered on the client's thread, one at a time, in the
// order the requests were made. Destroying the last handle lets requests already made finish and
// deliver their callbacks (it may therefore wait for them, bounded by the request time limit);
// dropped inside one of its own callbacks, it does not wait: the client thread finishes the
// queue and then ends by itself.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "twitter_service/api/oauth.h"

namespace tessary::api {

struct ClientConfig {
  std::string baseAddress;  // e.g. "https://api.twitter.com/1.1/" (trailing slash optional)
  std::string consumerKey;
  std::string consumerSecret;                  // never printed
  std::chrono::milliseconds timeLimit{30000};  // per request, connecting included
  // Sources of the oauth_timestamp and oauth_nonce values; tests pin them.
  Clock clock = systemClock();
  oauth::NonceSource nonceSource = oauth::randomNonceSource();
};

struct UserToken {
  std::string token;
  std::string secret;  // never printed
};

// One GET request: its path under the client's base address and its query parameters, in the
// order they are sent.
struct Request {
  std::string path;
  std::vector<oauth::Parameter> parameters;

  bool operator==(const Request&) const = default;
};

// A successful reply's body, checked to be one JSON text (of whatever kind: what it holds is
// for the caller to read); or why there is none: no reply (Error::Kind::network), a failure
// status (httpStatus, with the API's own message when the body carried one) or a success that
// is not JSON (badReply).
using Reply = std::expected<std::string, Error>;
using ReplyHandler = std::function<void(Reply reply)>;

class TwitterClient {
 public:
  // Consumer credentials only, user-context mode (not app-only): requests carry no token.
  static std::shared_ptr<TwitterClient> consumerOnly(ClientConfig config);
  // Consumer credentials plus the user's token.
  static std::shared_ptr<TwitterClient> withUserToken(ClientConfig config, UserToken token);

  virtual ~TwitterClient() = default;

  // Signs and sends `request`, then hands its reply to `onReply` (which may be empty).
  virtual void send(Request request, ReplyHandler onReply) = 0;
};

}  // namespace tessary::api
