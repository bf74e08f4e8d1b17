// The Twitter REST API v1.1 client: signs each request with OAuth 1.0a and sends it on the
// client's own thread, which also delivers every success and failure callback.
//
//   auto client = TwitterClient::withUserToken(config, {token, tokenSecret});
//   client->homeTimeline([](std::string body) { ... }, [](Error error) { ... });
//
// Requests return at once. Callbacks run on the client's thread, one at a time, in the order
// the requests were made. Destroying the last handle lets requests already made finish and
// deliver their callbacks (it may therefore wait for them, bounded by the request time limit);
// dropped inside one of its own callbacks, it does not wait: the client thread finishes the
// queue and then ends by itself.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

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

class TwitterClient {
 public:
  // A successful reply's body, checked to be one JSON text (of whatever kind: what it holds
  // is for the caller to read).
  using Success = std::function<void(std::string body)>;
  // A failed request: no reply (Error::Kind::network), a failure status (httpStatus, with the
  // API's own message when the body carried one) or a success that is not JSON (badReply).
  using Failure = std::function<void(Error error)>;

  // Consumer credentials only, user-context mode (not app-only): requests carry no token.
  static std::shared_ptr<TwitterClient> consumerOnly(ClientConfig config);
  // Consumer credentials plus the user's token.
  static std::shared_ptr<TwitterClient> withUserToken(ClientConfig config, UserToken token);

  virtual ~TwitterClient() = default;

  // GET statuses/home_timeline.json: count=200, include_entities=true, tweet_mode=extended.
  virtual void homeTimeline(Success onSuccess, Failure onFailure) = 0;
  // GET statuses/mentions_timeline.json: count=50, tweet_mode=extended.
  virtual void mentionsTimeline(Success onSuccess, Failure onFailure) = 0;
  // GET lists/ownerships.json: user_id=<userId>. The body is the whole reply object.
  virtual void ownedLists(std::string userId, Success onSuccess, Failure onFailure) = 0;
  // GET account/verify_credentials.json, no parameters.
  virtual void verifyCredentials(Success onSuccess, Failure onFailure) = 0;
};

}  // namespace tessary::api
