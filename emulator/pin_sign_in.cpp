/*
 * Runs a PIN-based sign-in over three endpoints and keeps the tokens it hands out. A request token
 * is stored with its own secret and PIN, the authorization page looks that entry up to display the
 * PIN, and the access_token step trades the signed token and the PIN for an access token.
 * SignIns::answer carries the three steps, which share requestTokens_ and accessTokens_ under
 * mutex_. restore() belongs before the first answer(), because it replaces the list that save()
 * later writes out.
 */
#include "emulator/pin_sign_in.h"

#include <httplib.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/html_text.h"
#include "emulator/oauth_signature.h"

namespace tessary::emulator {
namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";
constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

constexpr std::string_view kBadAuthentication =
    R"({"errors":[{"code":32,"message":"Could not authenticate you."}]})";
constexpr std::string_view kBadToken =
    R"({"errors":[{"code":89,"message":"Invalid or expired token."}]})";

// The title is escaped here but the content goes in as markup, so callers escape the names they
// put inside it.
std::string page(std::string_view title, std::string_view content) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
         htmlEscaped(title) + "</title></head>\n<body>\n" + std::string(content) +
         "\n</body></html>\n";
}

// True when the Host header names this server (a page reached through another name, as a
// rebinding attack would, is refused) and a POST comes from no foreign page.
bool fromOurOrigin(const httplib::Request& request, int port) {
  const std::string portText = std::to_string(port);
  const std::string host = request.get_header_value("Host");
  // The port is part of the comparison: on port 8080, localhost:8080 passes while a bare localhost
  // is refused.
  if (host != "127.0.0.1:" + portText && host != "localhost:" + portText)
    return false;
  if (request.method == "POST" && request.has_header("Origin")) {
    const std::string origin = request.get_header_value("Origin");
    return origin == "http://127.0.0.1:" + portText || origin == "http://localhost:" + portText;
  }
  return true;
}

}  // namespace

RandomSource cryptographicRandomSource() {
  return []() -> std::uint64_t {
    std::uint64_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
      std::abort();  // no randomness: issuing guessable tokens would be worse than stopping
    return value;
  };
}

SignIns::SignIns(SignInOptions options) : options_(std::move(options)) {}

// Draws one 64-bit value per character and uses its remainder as an index into the alphabet. The
// ten digits come first there, so a base of 10 yields digits alone: a draw of 75 gives 75 % 10 =
// 5, a 5, while with all 62 characters it gives 75 % 62 = 13, a D.
std::string SignIns::randomText(std::size_t length, bool digitsOnly) {
  static constexpr std::string_view kAlphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::size_t base = digitsOnly ? 10 : kAlphabet.size();
  std::string text;
  while (text.size() < length)
    text += kAlphabet[options_.random() % base];
  return text;
}

std::expected<void, std::string> SignIns::restore() {
  if (options_.keptIn.empty())
    return {};
  auto kept = loadSignIns(options_.keptIn);
  if (!kept)
    return std::unexpected(kept.error());
  MutexLock lock(mutex_);
  for (const IssuedSignIn& signIn : *kept) {
    accessTokens_.insert_or_assign(signIn.token, IssuedToken{signIn.secret, signIn.label});
    // The counter rises to the highest number found, whatever the file's order: after sign-in-2
    // and sign-in-5 the next label is sign-in-6.
    accessTokensIssued_ =
        std::max(accessTokensIssued_, static_cast<int>(signInNumber(signIn.label)));
  }
  // Replaces the list instead of adding to it, so entries issued before this call would drop out
  // of the next save. The move comes last because the loop reads the same records.
  keptSignIns_ = std::move(*kept);
  return {};
}

std::size_t SignIns::kept() const {
  MutexLock lock(mutex_);
  return keptSignIns_.size();
}

// Takes saving_ first and mutex_ second, and holds mutex_ just for the copy, so token lookups go
// on during the disk write. The whole list is written, so a later save also carries entries whose
// own save failed.
void SignIns::save() {
  MutexLock saving(saving_);
  std::vector<IssuedSignIn> now;
  {
    MutexLock lock(mutex_);
    now = keptSignIns_;
  }
  if (auto saved = saveSignIns(options_.keptIn, now); !saved)
    std::fprintf(stderr, "the sign-in is not kept for a restart: %s\n", saved.error().c_str());
}

std::optional<IssuedToken> SignIns::accessTokenFor(const std::string& token) const {
  MutexLock lock(mutex_);
  if (token == options_.credentials.token)
    return IssuedToken{options_.credentials.tokenSecret, "demo"};
  if (auto found = accessTokens_.find(token); found != accessTokens_.end())
    return found->second;
  return std::nullopt;
}

std::string SignIns::labelFor(const std::string& token) const {
  if (token.empty())
    return {};
  // accessTokenFor() takes mutex_ itself, so the lock below is taken after it has returned.
  if (auto issued = accessTokenFor(token))
    return issued->label;
  MutexLock lock(mutex_);
  if (auto found = requestTokens_.find(token); found != requestTokens_.end())
    return found->second.label;
  return "unknown";
}

void SignIns::answer(Endpoint endpoint, const httplib::Request& request, const SignInServer& server,
                     RecordedRequest& entry, const Fault& fault, httplib::Response& response) {
  auto answer = [&](int status, std::string body, std::string_view type) {
    entry.status = status;
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(std::move(body), std::string(type));
  };
  // The order of these checks decides which answer wins: a foreign origin gets 403 and a wrong
  // method 405 even when a fault is set, and an injected status ends the request before a token is
  // looked up.
  if (!fromOurOrigin(request, server.port)) {
    answer(403, R"({"errors":[{"code":200,"message":"Forbidden."}]})", kJsonType);
    return;
  }
  const bool wantsPost = endpoint != Endpoint::oauthAuthorize;
  if (request.method != (wantsPost ? "POST" : "GET")) {
    answer(405, errorBody(404), kJsonType);
    return;
  }
  if (fault.status != 0) {
    answer(fault.status, errorBody(fault.status), kJsonType);
    return;
  }

  if (endpoint == Endpoint::oauthAuthorize) {
    std::string token;
    for (const auto& [name, value] : entry.query) {
      if (name == "oauth_token")
        token = value;
    }
    entry.tokenLabel = labelFor(token);
    std::string pin;
    std::string screenName;
    {
      MutexLock lock(mutex_);
      auto found = requestTokens_.find(token);
      // A token exactly as old as the lifetime still counts, matching the > test in the
      // access_token step. The entry is left alone, so reloading the page shows the same PIN.
      if (found != requestTokens_.end() &&
          options_.clock() - found->second.issued <= options_.requestTokenLifetime) {
        pin = found->second.pin;
        screenName = server.account.screenName;
      }
    }
    // The page must never be framed, cached or handed on in a Referer: it shows the PIN.
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Content-Security-Policy", "default-src 'none'");
    response.set_header("Referrer-Policy", "no-referrer");
    if (pin.empty()) {
      answer(404,
             page("Sign-in expired", "<h1>This sign-in is not valid any more</h1>\n<p>Go back to " +
                                         htmlEscaped(options_.appName) +
                                         " and start the sign-in again.</p>"),
             kHtmlType);
      return;
    }
    answer(
        200,
        page("Authorize " + options_.appName,
             "<h1>You have authorized " + htmlEscaped(options_.appName) +
                 " to use your account</h1>\n<p>Signed in as <strong>@" + htmlEscaped(screenName) +
                 "</strong>.</p>\n<p>Go back to " + htmlEscaped(options_.appName) +
                 " and enter this PIN to finish signing in:</p>\n<kbd id=\"oauth_pin\">" + pin +
                 "</kbd>"),
        kHtmlType);
    return;
  }

  // The two POSTs: signed with the consumer's secret and, for access_token, the request
  // token's; the form body's parameters are part of what was signed.
  std::string host = request.get_header_value("Host");
  Parameters parameters = entry.query;
  parameters.insert(parameters.end(), entry.form.begin(), entry.form.end());
  const std::string authorization = request.get_header_value("Authorization");
  // Read ahead of verification because the token decides which secret the signature is checked
  // with; until then it is just the client's claim.
  const std::string token = authorizationToken(authorization);
  entry.tokenLabel = labelFor(token);
  const EmulatorCredentials& credentials = options_.credentials;

  if (endpoint == Endpoint::oauthRequestToken) {
    const SignatureCheck check =
        verifyOAuthSignature("POST", "http://" + host + entry.path, parameters, authorization,
                             credentials.consumerSecret, "");
    entry.consumerKey = check.consumerKey;
    entry.token = check.token;
    if (!check.valid || check.consumerKey != credentials.consumerKey || !check.token.empty()) {
      answer(401, std::string(kBadAuthentication), kJsonType);
      return;
    }
    entry.authenticated = true;
    if (check.callback != "oob") {
      answer(
          403,
          R"({"errors":[{"code":415,"message":"Callback URL not approved for this client application."}]})",
          kJsonType);
      return;
    }
    std::string body;
    {
      MutexLock lock(mutex_);
      // Braced initialisers run left to right, so the draws go to the secret, the PIN and then,
      // below, the token. Another order would change what a pinned random source produces.
      PendingSignIn pending{randomText(40, false), randomText(7, true), options_.clock(),
                            "request-" + std::to_string(++requestTokensIssued_)};
      std::string issued = randomText(32, false);
      body = encodedForm({{"oauth_token", issued},
                          {"oauth_token_secret", pending.secret},
                          {"oauth_callback_confirmed", "true"}});
      // The body has to be built before this line, which moves the token and its secret away.
      requestTokens_.emplace(std::move(issued), std::move(pending));
    }
    if (fault.body == BodyFault::wrongKind)
      body = damagedBody(endpoint, std::move(body), BodyFault::wrongKind);
    if (fault.body == BodyFault::malformed)
      body = "<html><body>Something went wrong.</body></html>";
    // Cuts at the first &, leaving the oauth_token pair without its secret.
    if (fault.body == BodyFault::truncated)
      body.resize(body.find('&'));
    answer(200, std::move(body), kFormType);
    return;
  }

  // access_token: the request token is used up by this attempt, whatever its outcome.
  std::optional<PendingSignIn> pending;
  {
    MutexLock lock(mutex_);
    if (auto found = requestTokens_.find(token); found != requestTokens_.end())
      pending = found->second;
  }
  if (!pending) {
    answer(401, std::string(kBadToken), kJsonType);
    return;
  }
  const SignatureCheck check =
      verifyOAuthSignature("POST", "http://" + host + entry.path, parameters, authorization,
                           credentials.consumerSecret, pending->secret);
  entry.consumerKey = check.consumerKey;
  entry.token = check.token;
  if (!check.valid || check.consumerKey != credentials.consumerKey) {
    answer(401, std::string(kBadAuthentication), kJsonType);
    return;
  }
  entry.authenticated = true;
  {
    MutexLock lock(mutex_);
    // Removed ahead of the expiry and PIN checks, so a mistyped PIN means starting again from
    // request_token.
    requestTokens_.erase(token);
  }
  const bool expired = options_.clock() - pending->issued > options_.requestTokenLifetime;
  const bool pinMatches = sameSecret(check.verifier, pending->pin);
  if (expired || !pinMatches) {
    answer(401,
           expired ? std::string(kBadToken)
                   : R"({"errors":[{"code":89,"message":"Invalid oauth_verifier parameter"}]})",
           kJsonType);
    return;
  }
  std::string body;
  {
    MutexLock lock(mutex_);
    IssuedToken issued{randomText(45, false), "sign-in-" + std::to_string(++accessTokensIssued_)};
    const std::string newToken = server.account.id + "-" + randomText(40, false);
    body = encodedForm({{"oauth_token", newToken},
                        {"oauth_token_secret", issued.secret},
                        {"user_id", server.account.id},
                        {"screen_name", server.account.screenName}});
    // The reply body and this list take copies, so both come before the move into accessTokens_.
    if (!options_.keptIn.empty())
      keptSignIns_.push_back({newToken, issued.secret, issued.label});
    accessTokens_.emplace(newToken, std::move(issued));
  }
  // save() locks mutex_ itself, hence the call outside the block. It runs before the reply is
  // filled in, so the file is written, or the failure printed, by the time the client learns the
  // token.
  if (!options_.keptIn.empty())
    save();
  if (fault.body == BodyFault::malformed)
    body = "<html><body>Something went wrong.</body></html>";
  // Keeps the token and its secret but drops user_id and screen_name; both faults damage this
  // reply alike.
  if (fault.body == BodyFault::truncated || fault.body == BodyFault::wrongKind)
    body.resize(body.find("&user_id="));
  answer(200, std::move(body), kFormType);
}

}  // namespace tessary::emulator
