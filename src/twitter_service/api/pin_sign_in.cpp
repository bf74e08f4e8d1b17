/*
 * Runs the two signed POSTs of the PIN sign-in and turns their replies into tokens or typed
 * errors. requestToken must come first: its token goes into authorizeAddress for the person to
 * approve, and its token and secret then sign the accessToken call that carries the PIN. Both
 * calls go through post, which handles signing, transfer and HTTP status, and then through a
 * reader that checks the form-encoded values. No state is kept between the calls, so the caller
 * holds the RequestToken.
 */
#include "twitter_service/api/pin_sign_in.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "twitter_service/api/http_transfer.h"

namespace tessary::api {
namespace {

// Replaces the far larger default of TransferRequest, since these replies are a few short form
// values.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

std::string endpointAddress(std::string_view base, std::string_view name) {
  std::string address(base);
  if (!address.empty() && address.back() != '/')
    address += '/';
  return address + std::string(name);
}

// One signed form POST with an empty body; the reply's body on 2xx.
std::expected<std::string, SignInError> post(const SignInConfig& config, SignInStep step,
                                             const oauth::Credentials& credentials,
                                             const std::vector<oauth::Parameter>& protocol) {
  const std::string url = endpointAddress(
      config.oauthBaseAddress, step == SignInStep::requestToken ? "request_token" : "access_token");
  // Starts as unreachable with status 0, which also covers failures before anything is sent; kind,
  // status and cause are refined as more becomes known.
  SignInError error{SignInError::Kind::unreachable, step, 0, {}};
  const std::string nonce = config.nonceSource ? config.nonceSource() : "";
  if (nonce.empty()) {
    error.cause = "no random source for the nonce";
    return std::unexpected(error);
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(config.clock().time_since_epoch());
  // This one empty list is both signed and encoded as the body, so the two agree. A form parameter
  // added here would be covered by the signature too.
  const std::vector<oauth::Parameter> bodyParameters;
  auto header = oauth::authorizationHeader("POST", url, bodyParameters, credentials, nonce,
                                           std::to_string(seconds.count()), protocol);
  if (!header) {
    error.cause = "bad oauth_base_address: " + header.error();
    return std::unexpected(error);
  }
  const std::string body = oauth::formEncode(bodyParameters);

  const CurlHandle curl = makeCurlHandle();
  if (!curl) {
    error.cause = "no transfer handle";
    return std::unexpected(error);
  }
  TransferRequest transfer;
  transfer.url = url;
  transfer.headers = {"Authorization: " + *header};
  // Setting the body, though it is empty, is what makes performTransfer send a POST instead of a
  // GET, matching the signed method.
  transfer.formBody = body;
  transfer.timeLimit = config.timeLimit;
  transfer.userAgent = "tessaryctl";
  transfer.maxReplyBytes = kMaxReplyBytes;
  transfer.abandoned = config.abandoned;
  auto reply = performTransfer(curl.get(), transfer);
  if (!reply) {
    // An oversized reply did arrive, so it counts as unreadable and keeps its status; other
    // transfer failures stay unreachable with libcurl's text as the cause.
    if (reply.error().kind == TransferFailure::Kind::tooLarge) {
      error.kind = SignInError::Kind::unreadableReply;
      error.httpStatus = static_cast<int>(reply.error().status);
    } else {
      error.cause = std::move(reply.error().detail);
    }
    return std::unexpected(error);
  }
  const long status = reply->status;
  error.httpStatus = static_cast<int>(status);
  error.cause = reply->reason;
  if (status == 401 || status == 403) {
    error.kind = SignInError::Kind::refused;
    return std::unexpected(error);
  }
  // Redirects are not followed, so a 302 ends here as failedStatus.
  if (status < 200 || status > 299) {
    error.kind = SignInError::Kind::failedStatus;
    return std::unexpected(error);
  }
  return std::move(reply->body);
}

// A missing name and a repeated one both give nullopt, so callers treat an ambiguous reply like an
// incomplete one.
std::optional<std::string> valueOf(const std::vector<oauth::Parameter>& parameters,
                                   std::string_view name) {
  std::optional<std::string> found;
  for (const auto& parameter : parameters) {
    if (parameter.name == name) {
      if (found)
        return std::nullopt;  // given twice: which one is meant is unclear
      found = parameter.value;
    }
  }
  return found;
}

// Tokens are printable ASCII without spaces; anything else would not survive a header.
bool isTokenText(const std::optional<std::string>& text) {
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7F.
  return text && !text->empty() && text->size() <= 1024 &&
         std::ranges::all_of(*text, [](char c) { return c > 0x20 && c < 0x7F; });
}

// The value stays text, so a long id needs no integer type and leading zeros survive.
bool isDigits(const std::optional<std::string>& text, std::size_t maxLength) {
  return text && !text->empty() && text->size() <= maxLength &&
         std::ranges::all_of(*text, [](char c) { return c >= '0' && c <= '9'; });
}

// Screen names are letters, digits and "_"; they are printed, so nothing else passes.
bool isScreenName(const std::optional<std::string>& text) {
  return text && !text->empty() && text->size() <= 50 && std::ranges::all_of(*text, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_';
         });
}

const char* stepName(SignInStep step) {
  return step == SignInStep::requestToken ? "request_token" : "access_token";
}

}  // namespace

// Chooses the wording by kind and, for refused, by step, because the same 401 means bad consumer
// credentials in the first call and a bad PIN in the second. The status part reads like "HTTP 401
// Unauthorized", or just "HTTP 401" without a reason phrase.
std::string SignInError::message() const {
  const std::string status =
      "HTTP " + std::to_string(httpStatus) + (cause.empty() ? "" : " " + cause);
  switch (kind) {
    case Kind::refused:
      if (step == SignInStep::accessToken) {
        return "The service did not accept the PIN (" + status +
               "): it is wrong or has expired. Run tessaryctl login again for a new one.";
      }
      return "The service refused the consumer key and secret (" + status + ").";
    case Kind::unreachable:
      return "Could not reach the sign-in service (" + std::string(stepName(step)) +
             "): " + (cause.empty() ? "no reply" : cause) + ".";
    case Kind::failedStatus:
      return "The sign-in service failed (" + std::string(stepName(step)) + ": " + status + ").";
    case Kind::unreadableReply:
      return std::string("The sign-in service's reply to ") + stepName(step) +
             " could not be read (" +
             (step == SignInStep::requestToken
                  ? "expected oauth_token and oauth_token_secret"
                  : "expected oauth_token, oauth_token_secret, user_id and screen_name") +
             ").";
    case Kind::callbackNotConfirmed:
      return "The sign-in service did not confirm the PIN sign-in "
             "(oauth_callback_confirmed is not true).";
  }
  return "Sign-in failed.";
}

// Works from the body alone, so its errors carry 200 to stand for any 2xx status.
std::expected<RequestToken, SignInError> readRequestTokenReply(std::string_view body) {
  const auto parameters = oauth::formDecode(body);
  const auto token = valueOf(parameters, "oauth_token");
  const auto secret = valueOf(parameters, "oauth_token_secret");
  // Tokens are checked before the confirmation flag, so a reply that lacks both is reported as
  // unreadable, not as unconfirmed.
  if (!isTokenText(token) || !isTokenText(secret)) {
    return std::unexpected(
        SignInError{SignInError::Kind::unreadableReply, SignInStep::requestToken, 200, {}});
  }
  // An absent or repeated flag is nullopt, which compares unequal to "true", so only a single
  // exact "true" passes.
  if (valueOf(parameters, "oauth_callback_confirmed") != "true") {
    return std::unexpected(
        SignInError{SignInError::Kind::callbackNotConfirmed, SignInStep::requestToken, 200, {}});
  }
  return RequestToken{*token, *secret};
}

std::expected<AccessToken, SignInError> readAccessTokenReply(std::string_view body) {
  const auto parameters = oauth::formDecode(body);
  const auto token = valueOf(parameters, "oauth_token");
  const auto secret = valueOf(parameters, "oauth_token_secret");
  const auto userId = valueOf(parameters, "user_id");
  const auto screenName = valueOf(parameters, "screen_name");
  // All four values must pass before an AccessToken is built; callers do not receive a partly
  // filled account.
  if (!isTokenText(token) || !isTokenText(secret) || !isDigits(userId, 20) ||
      !isScreenName(screenName)) {
    return std::unexpected(
        SignInError{SignInError::Kind::unreadableReply, SignInStep::accessToken, 200, {}});
  }
  return AccessToken{*token, *secret, *userId, *screenName};
}

std::expected<RequestToken, SignInError> requestToken(const SignInConfig& config) {
  // With no token yet, authorizationHeader omits oauth_token and the signing key is the consumer
  // secret followed by "&".
  const oauth::Credentials credentials{config.consumerKey, config.consumerSecret, "", ""};
  auto body = post(config, SignInStep::requestToken, credentials, {{"oauth_callback", "oob"}});
  if (!body)
    return std::unexpected(body.error());
  return readRequestTokenReply(*body);
}

// The token is encoded because it may hold characters such as "&" or "+", which would otherwise
// change the meaning of the query.
std::string authorizeAddress(const SignInConfig& config, const RequestToken& requestToken) {
  return endpointAddress(config.oauthBaseAddress, "authorize") +
         "?oauth_token=" + oauth::percentEncode(requestToken.token);
}

// Checks form only; whether the PIN is right is known once the service answers. accessToken sends
// the PIN as given, so callers run this first.
bool isPlausiblePin(std::string_view pin) {
  return !pin.empty() && pin.size() <= 32 &&
         std::ranges::all_of(pin, [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<AccessToken, SignInError> accessToken(const SignInConfig& config,
                                                    const RequestToken& requestToken,
                                                    std::string_view pin) {
  // The request token's secret becomes the second half of the signing key, so the RequestToken
  // passed here must be the one whose address the person approved.
  const oauth::Credentials credentials{config.consumerKey, config.consumerSecret,
                                       requestToken.token, requestToken.secret};
  auto body =
      post(config, SignInStep::accessToken, credentials, {{"oauth_verifier", std::string(pin)}});
  if (!body)
    return std::unexpected(body.error());
  return readAccessTokenReply(*body);
}

}  // namespace tessary::api
