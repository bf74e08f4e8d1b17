// Signing an account in with the service's PIN-based OAuth 1.0a flow: a request token
// (oauth_callback=oob, signed with the consumer credentials only), the address where the
// person approves the app and is shown a PIN, and the access token that PIN unlocks.
//
//   auto pending = api::requestToken(config);            // then show authorizeAddress(...)
//   auto account = api::accessToken(config, *pending, pin);
//
// Each call blocks the calling thread for one POST, bounded by the time limit; separate calls
// may run on separate threads. Errors never carry a token, a secret, a PIN or reply text.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "twitter_service/api/oauth.h"

namespace tessary::api {

struct SignInConfig {
  std::string oauthBaseAddress;  // e.g. "https://api.twitter.com/oauth/"
  std::string consumerKey;
  std::string consumerSecret;  // never printed
  std::chrono::milliseconds timeLimit{30000};
  Clock clock = systemClock();
  oauth::NonceSource nonceSource = oauth::randomNonceSource();
  // When set and it turns true, a request under way ends within about a second, as unreachable
  // ("Callback aborted"): the person gave up, or the program is quitting. It must outlive the
  // calls that use this config.
  const std::atomic<bool>* abandoned = nullptr;
};

// A request token waiting for the person's approval.
struct RequestToken {
  std::string token;
  std::string secret;  // never printed
};

// The account's credential, as the access_token reply gives it.
struct AccessToken {
  std::string token;   // never printed
  std::string secret;  // never printed
  std::string userId;
  std::string screenName;
};

enum class SignInStep { requestToken, accessToken };

struct SignInError {
  enum class Kind {
    refused,               // 401 or 403: the consumer credentials, or the PIN, were turned down
    unreachable,           // no reply arrived (no network, refused connection, time limit)
    failedStatus,          // any other status that is not 2xx
    unreadableReply,       // a 2xx reply without the expected values
    callbackNotConfirmed,  // request_token without oauth_callback_confirmed=true
  };
  Kind kind = Kind::unreachable;
  SignInStep step = SignInStep::requestToken;
  int httpStatus = 0;
  std::string cause;  // transport failure or reason phrase; never reply text

  // One line for the person signing in.
  std::string message() const;
};

std::expected<RequestToken, SignInError> requestToken(const SignInConfig& config);

// "<oauth base>authorize?oauth_token=<token>".
std::string authorizeAddress(const SignInConfig& config, const RequestToken& requestToken);

// A PIN is the digits the authorization page shows; anything else is refused before a
// request is made.
bool isPlausiblePin(std::string_view pin);

std::expected<AccessToken, SignInError> accessToken(const SignInConfig& config,
                                                    const RequestToken& requestToken,
                                                    std::string_view pin);

// The readers of the two form-encoded replies (2xx bodies), on their own for tests.
std::expected<RequestToken, SignInError> readRequestTokenReply(std::string_view body);
std::expected<AccessToken, SignInError> readAccessTokenReply(std::string_view body);

}  // namespace tessary::api
