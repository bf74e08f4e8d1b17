/*
 * Runs a small HTTP server on the loopback address that answers timeline, list, credential,
 * picture and three-step sign-in requests from sample data. start() binds a port, builds the
 * sample around it and starts a listening thread. Its worker threads pass each request to
 * State::handle(), which picks the endpoint, takes any injected fault, waits if told to, checks
 * the OAuth signature where one is needed, then answers and records the request. Worker threads
 * and the caller share one State under one mutex, so the helpers that lock it must be called
 * without it held. stop() releases waiting requests before it joins the thread.
 */
#include "emulator/emulator.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "base/html_text.h"
#include "emulator/picture_maker.h"

namespace tessary::emulator {
namespace {

// The prefixes end in a slash, so removing one leaves the bare name that endpointPathView()
// returns, and the public address methods can put the same prefix after the port.
constexpr std::string_view kApiPrefix = "/1.1/";
constexpr std::string_view kPicturePrefix = "/profile_images/";
constexpr std::string_view kOAuthPrefix = "/oauth/";
// The largest page the API serves: older statuses could never be asked for again.
constexpr std::size_t kMaxHomeStatuses = 200;

// Code 32 answers a signature or consumer key that does not hold, code 89 a token that is unknown
// or expired. A client can tell the two apart by the code, as both come with status 401.
constexpr std::string_view kBadAuthentication =
    R"({"errors":[{"code":32,"message":"Could not authenticate you."}]})";
constexpr std::string_view kBadToken =
    R"({"errors":[{"code":89,"message":"Invalid or expired token."}]})";
constexpr std::string_view kNotFound =
    R"({"errors":[{"code":34,"message":"Sorry, that page does not exist."}]})";

// Sent with status 200 and an HTML content type, so a client that checks only the status would
// hand this page to its picture decoder.
constexpr std::string_view kNotAPicture =
    "<!DOCTYPE html><html><head><title>Not Found</title></head>"
    "<body><p>The picture you asked for is not here.</p></body></html>";
// Used for both sides: 100000 by 100000 is 10,000,000,000 pixels, more than a 32-bit count can
// hold (4,294,967,295).
constexpr std::uint32_t kBombSide = 100000;

// Valid JSON of the wrong kind for the endpoint, built around its normal reply.
std::string wrongKindBody(Endpoint endpoint, std::string body) {
  // Timelines, normally arrays, become objects; the credentials object becomes an array; the lists
  // reply loses its array of lists. The request-token reply keeps its token and secret but says
  // the callback was not confirmed. The remaining endpoints get their body back unchanged.
  switch (endpoint) {
    case Endpoint::homeTimeline:
    case Endpoint::mentionsTimeline:
      return R"({"statuses":)" + body + "}";
    case Endpoint::ownedLists:
      return R"({"lists":{"count":0},"next_cursor":0,"next_cursor_str":"0",)"
             R"("previous_cursor":0,"previous_cursor_str":"0"})";
    case Endpoint::verifyCredentials:
      return "[" + body + "]";
    case Endpoint::oauthRequestToken:
      return body.substr(0, body.find("&oauth_callback_confirmed=")) +
             "&oauth_callback_confirmed=false";
    case Endpoint::profileImages:
    case Endpoint::oauthAuthorize:
    case Endpoint::oauthAccessToken:
      break;
  }
  return body;
}

// The body is chosen by status alone, so an injected failure looks the same on every endpoint. A
// status without a case of its own still gets well-formed error JSON, with code 0.
std::string errorBody(int status) {
  switch (status) {
    case 401:
      return std::string(kBadToken);
    case 404:
      return std::string(kNotFound);
    case 429:
      return R"({"errors":[{"code":88,"message":"Rate limit exceeded"}]})";
    case 500:
      return R"({"errors":[{"code":131,"message":"Internal error"}]})";
    case 503:
      return R"({"errors":[{"code":130,"message":"Over capacity"}]})";
    default:
      return R"({"errors":[{"code":0,"message":"Injected failure"}]})";
  }
}

// The -1 lets percentDecode() tell a broken escape from the digit 0.
int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Form-style decoding, as RFC 5849 takes the query: "+" is a space.
std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text: "%41" becomes "A", while "%4" or "%zz" is copied
    // through unchanged rather than refused.
    if (c == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += (plusIsSpace && c == '+') ? ' ' : c;
  }
  return out;
}

// Keeps the pairs in order and keeps duplicates, since a signature covers every parameter sent.
// "a=1&&b" gives ("a", "1") and ("b", ""): an empty part is skipped, and a name without "=" gets
// an empty value.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (!part.empty()) {
      const std::size_t equals = part.find('=');
      // The split comes before the decoding, so an escaped "%26" or "%3D" inside a value cannot be
      // taken for a separator.
      pairs.emplace_back(percentDecode(part.substr(0, equals), true),
                         equals == std::string_view::npos
                             ? std::string()
                             : percentDecode(part.substr(equals + 1), true));
    }
    if (amp == std::string_view::npos)
      break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

// The Authorization header's parameters: OAuth name="value", name="value", ...
std::optional<std::vector<std::pair<std::string, std::string>>> parseAuthorization(
    std::string_view header) {
  constexpr std::string_view kScheme = "OAuth ";
  if (header.size() < kScheme.size())
    return std::nullopt;
  // The scheme name is compared without regard to case. A header holding the scheme and nothing
  // else passes and yields an empty list, which later fails for want of a signature method.
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) !=
        std::tolower(static_cast<unsigned char>(kScheme[i]))) {
      return std::nullopt;
    }
  }
  header.remove_prefix(kScheme.size());
  std::vector<std::pair<std::string, std::string>> pairs;
  while (true) {
    while (!header.empty() && (header.front() == ' ' || header.front() == ','))
      header.remove_prefix(1);
    if (header.empty())
      break;
    // One parameter without a quoted value refuses the whole header, so callers never work with
    // part of it. Inside the quotes "+" stays a plus, unlike in a query.
    const std::size_t equals = header.find('=');
    if (equals == std::string_view::npos || equals + 1 >= header.size() ||
        header[equals + 1] != '"') {
      return std::nullopt;
    }
    const std::size_t close = header.find('"', equals + 2);
    if (close == std::string_view::npos)
      return std::nullopt;
    pairs.emplace_back(percentDecode(header.substr(0, equals), false),
                       percentDecode(header.substr(equals + 2, close - equals - 2), false));
    header.remove_prefix(close + 1);
  }
  return pairs;
}

std::string hmacSha1Base64(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  // EVP_EncodeBlock writes a terminating zero after the text, hence the extra byte. A SHA-1 digest
  // of 20 bytes needs 4 * ((20 + 2) / 3) = 28 characters, so 29 are reserved and the resize drops
  // the last.
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest,
                                      static_cast<int>(length));
  encoded.resize(static_cast<std::size_t>(written));
  return encoded;
}

// The one table of endpoint names, used both to build addresses and to recognise incoming paths.
// Pictures have no fixed name, so theirs is empty and endpointFor() matches them by prefix
// instead.
std::string_view endpointPathView(Endpoint endpoint) {
  switch (endpoint) {
    case Endpoint::homeTimeline:
      return "statuses/home_timeline.json";
    case Endpoint::mentionsTimeline:
      return "statuses/mentions_timeline.json";
    case Endpoint::ownedLists:
      return "lists/ownerships.json";
    case Endpoint::verifyCredentials:
      return "account/verify_credentials.json";
    case Endpoint::oauthRequestToken:
      return "request_token";
    case Endpoint::oauthAuthorize:
      return "authorize";
    case Endpoint::oauthAccessToken:
      return "access_token";
    case Endpoint::profileImages:
      return "";
  }
  return "";
}

// Expects the path without its query. Whatever lies under the picture prefix counts as a picture
// request, even when parsePicturePath() later refuses it; the other endpoints need an exact match.
// Each name is tried only under its own prefix, so "/1.1/authorize" is no endpoint.
std::optional<Endpoint> endpointFor(std::string_view path) {
  if (path.starts_with(kPicturePrefix))
    return Endpoint::profileImages;
  if (path.starts_with(kOAuthPrefix)) {
    path.remove_prefix(kOAuthPrefix.size());
    for (Endpoint endpoint :
         {Endpoint::oauthRequestToken, Endpoint::oauthAuthorize, Endpoint::oauthAccessToken}) {
      if (path == endpointPathView(endpoint))
        return endpoint;
    }
    return std::nullopt;
  }
  if (!path.starts_with(kApiPrefix))
    return std::nullopt;
  path.remove_prefix(kApiPrefix.size());
  return TwitterEmulator::apiEndpointAt(path);
}

// The service's "count": 20 when missing or unreadable, held to 1..200.
std::size_t countParameter(const std::vector<std::pair<std::string, std::string>>& query) {
  for (const auto& [name, value] : query) {
    if (name != "count")
      continue;
    try {
      // stol stops at the first character it cannot use, so `used` catches "50x" (2 of 3
      // characters read). Text without a number, or a number too large for long, throws and also
      // gives 20. "0" becomes 1 and "500" becomes 200.
      std::size_t used = 0;
      const long count = std::stol(value, &used);
      if (used != value.size())
        return 20;
      return static_cast<std::size_t>(std::clamp(count, 1l, 200l));
    } catch (...) {
      return 20;
    }
  }
  return 20;
}

struct PictureRequest {
  std::string userId;
  std::string key;
  int size = 0;
};

// "/profile_images/<id>/<key><suffix>.png", where the suffix names the rendition.
std::optional<PictureRequest> parsePicturePath(std::string_view path) {
  // The caller must have matched the picture prefix already, as endpointFor() does.
  // "/profile_images/12/abc_bigger.png" gives user 12, key "abc" and size 73.
  path.remove_prefix(kPicturePrefix.size());
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos || !path.ends_with(".png"))
    return std::nullopt;
  PictureRequest request;
  request.userId = std::string(path.substr(0, slash));
  std::string_view name = path.substr(slash + 1);
  // The ".png" just checked for holds no slash, so it lies wholly after the slash found and the
  // name has at least these four characters.
  name.remove_suffix(4);
  static constexpr std::pair<std::string_view, int> kRenditions[] = {
      {"_normal", kNormalPictureSize},
      {"_bigger", 73},
      {"_mini", 24},
      {"_200x200", 200},
      {"_400x400", 400},
  };
  request.size = kFullPictureSize;
  // No suffix here is the ending of another, so the order of the table does not matter. A name
  // with none of them keeps the full size.
  for (const auto& [suffix, size] : kRenditions) {
    if (name.ends_with(suffix)) {
      name.remove_suffix(suffix.size());
      request.size = size;
      break;
    }
  }
  request.key = std::string(name);
  return request;
}

}  // namespace

// Follows the OAuth rules, not those of forms: a space becomes "%20", never "+", and the hex
// digits are upper case. Client and server must encode alike to the byte, or their signatures
// differ.
std::string oauthPercentEncode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // The bound of 0x80 keeps out bytes that some locales count as letters. UTF-8 text is thus
    // escaped byte by byte: 0xE2 becomes "%E2".
    if (std::isalnum(u) && u < 0x80) {
      out += c;
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kDigits[u >> 4];
      out += kDigits[u & 0xF];
    }
  }
  return out;
}

// Rebuilds the text the client should have signed, signs it with the two secrets and compares. The
// key, token, callback and verifier are copied out before any check of the signature, so they may
// be filled in when `valid` is false: callers can record them but must test `valid` before relying
// on them.
SignatureCheck verifyOAuthSignature(std::string_view method, std::string_view baseURL,
                                    const std::vector<std::pair<std::string, std::string>>& query,
                                    std::string_view authorizationHeader,
                                    std::string_view consumerSecret, std::string_view tokenSecret) {
  SignatureCheck check;
  auto oauth = parseAuthorization(authorizationHeader);
  if (!oauth) {
    check.problem = "no OAuth Authorization header";
    return check;
  }
  std::string signature;
  std::string signatureMethod;
  std::vector<std::pair<std::string, std::string>> parameters;
  for (const auto& [name, value] : *oauth) {
    // The signature cannot cover itself, and realm is not part of what is signed. The other header
    // parameters join those of the query and form.
    if (name == "oauth_signature") {
      signature = value;
    } else if (name != "realm") {
      parameters.emplace_back(oauthPercentEncode(name), oauthPercentEncode(value));
    }
    if (name == "oauth_consumer_key")
      check.consumerKey = value;
    if (name == "oauth_token")
      check.token = value;
    if (name == "oauth_signature_method")
      signatureMethod = value;
    if (name == "oauth_callback")
      check.callback = value;
    if (name == "oauth_verifier")
      check.verifier = value;
  }
  if (signatureMethod != "HMAC-SHA1") {
    check.problem = "signature method is not HMAC-SHA1";
    return check;
  }
  for (const auto& [name, value] : query) {
    parameters.emplace_back(oauthPercentEncode(name), oauthPercentEncode(value));
    // A callback or verifier in the header wins over one in the query or form.
    if (name == "oauth_callback" && check.callback.empty())
      check.callback = value;
    if (name == "oauth_verifier" && check.verifier.empty())
      check.verifier = value;
  }
  // Names and values are already encoded here, and the sort must see them that way: pairs are
  // ordered by encoded name, then by encoded value, whatever order the client sent them in.
  std::ranges::sort(parameters);
  std::string normalized;
  for (const auto& [name, value] : parameters) {
    if (!normalized.empty())
      normalized += '&';
    normalized += name;
    normalized += '=';
    normalized += value;
  }
  std::string upperMethod(method);
  for (char& c : upperMethod)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The joined parameters are encoded a second time, so "a=1&b=2" appears as "a%3D1%26b%3D2". Only
  // the two "&" that join the three parts stay bare.
  const std::string baseString =
      upperMethod + "&" + oauthPercentEncode(baseURL) + "&" + oauthPercentEncode(normalized);
  // The "&" stays even when there is no token secret, as in the first sign-in step.
  const std::string key =
      oauthPercentEncode(consumerSecret) + "&" + oauthPercentEncode(tokenSecret);
  const std::string expected = hmacSha1Base64(key, baseString);
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must be equal
  // first. Its running time does not depend on where the bytes differ.
  if (signature.size() != expected.size() ||
      CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0) {
    check.problem = "signature does not match";
    return check;
  }
  check.valid = true;
  return check;
}

// Reads the token before anything is verified, because its secret must be looked up to check the
// signature at all. The result is empty both for an unreadable header and for one without a token.
std::string authorizationToken(std::string_view authorizationHeader) {
  auto oauth = parseAuthorization(authorizationHeader);
  if (!oauth)
    return {};
  for (const auto& [name, value] : *oauth) {
    if (name == "oauth_token")
      return value;
  }
  return {};
}

// Each call draws eight fresh bytes from OpenSSL and keeps no state between calls.
RandomSource cryptographicRandomSource() {
  return []() -> std::uint64_t {
    std::uint64_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
      std::abort();  // no randomness: issuing guessable tokens would be worse than stopping
    return value;
  };
}

namespace {

// Compared as the beginning of the Content-Type header, so a charset after it is accepted.
constexpr std::string_view kFormType = "application/x-www-form-urlencoded";
constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

// Names and values are encoded, so a "&" in the result can only be a separator. The injected
// faults rely on this when they cut a reply at one.
std::string formReply(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string body;
  for (const auto& [name, value] : values)
    body += (body.empty() ? "" : "&") + oauthPercentEncode(name) + "=" + oauthPercentEncode(value);
  return body;
}

// The title is escaped here but the content goes in as it is, because it carries markup. Callers
// must escape any text they put into it.
std::string page(std::string_view title, std::string_view content) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
         htmlEscaped(title) + "</title></head>\n<body>\n" + std::string(content) +
         "\n</body></html>\n";
}

}  // namespace

// Everything the worker threads share with the emulator's owner. It lives behind a pointer so that
// the request handlers can keep its address; stop() must join those threads before it is
// destroyed.
struct TwitterEmulator::State {
  explicit State(EmulatorOptions given) : options(std::move(given)) {}

  EmulatorOptions options;
  // Guards the fields that change after construction. It is not recursive: a method that locks it
  // must not call another that does.
  mutable std::mutex mutex;
  std::condition_variable released;          // hung and delayed requests wait on it
  // Signalled both when a request is recorded and when one starts to wait, so
  // waitForHeldRequests() can use it too.
  mutable std::condition_variable answered;  // waitForRequests() waits on it
  bool stopping = false;
  bool running = false;
  // Requests waiting in wait() at this moment, not a running total.
  std::size_t held = 0;
  int port = 0;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  // Null until the first successful start, since its picture addresses need the port.
  std::unique_ptr<SampleData> sample;
  // Home statuses as JSON, newest at the front. It starts as a copy of the sample's and grows at
  // the front with each answered home request.
  std::deque<std::string> home;
  std::uint64_t homeRequests = 0;
  std::map<Endpoint, Fault> faults;
  // The most recent requests only, so that an emulator serving a demo for weeks stays the
  // same size; `answeredCount` counts every request ever answered.
  std::deque<RecordedRequest> records;
  // One line for each entry of `records`, at the same index; the two are trimmed and cleared
  // together.
  std::deque<std::string> lines;
  std::size_t answeredCount = 0;
  // Finished PNG bytes by "<user id>/<size>", so each rendition is kept once made.
  std::map<std::string, std::string> pictures;

  // The sign-in's tokens. A request token lives until one access_token attempt or its
  // lifetime ends; an access token lives as long as the emulator.
  struct PendingSignIn {
    std::string secret;
    std::string pin;
    TimePoint issued;
    std::string label;
  };
  struct IssuedToken {
    std::string secret;
    std::string label;
  };
  std::map<std::string, PendingSignIn> requestTokens;
  std::map<std::string, IssuedToken> accessTokens;
  // The counters number the labels ("request-1", "sign-in-1") and keep counting across a restart,
  // as the tokens themselves are kept too.
  int requestTokensIssued = 0;
  int accessTokensIssued = 0;

  void handle(const httplib::Request& request, httplib::Response& response);
  std::optional<Fault> takeFault(Endpoint endpoint);
  // Waits for `delay`, or forever when `hang`, unless the emulator stops. False when stopped.
  bool wait(std::chrono::milliseconds delay, bool hang);
  std::string body(Endpoint endpoint, const std::vector<std::pair<std::string, std::string>>& query,
                   int& status);
  std::optional<std::string> picture(std::string_view path);
  void record(RecordedRequest entry);

  // Under the mutex: random text of letters and digits, or of digits only.
  std::string randomText(std::size_t length, bool digitsOnly);
  // The secret and label of a token the v1.1 endpoints accept; nullopt when none.
  std::optional<IssuedToken> accessTokenFor(const std::string& token);
  std::string labelFor(const std::string& token);
  // True when the Host header names this server (a page reached through another name, as a
  // rebinding attack would, is refused) and a POST comes from no foreign page.
  bool fromOurOrigin(const httplib::Request& request) const;
  void handleOAuth(Endpoint endpoint, const httplib::Request& request, RecordedRequest& entry,
                   const Fault& fault, httplib::Response& response);
};

std::string TwitterEmulator::State::randomText(std::size_t length, bool digitsOnly) {
  static constexpr std::string_view kAlphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The digits come first in the alphabet, so a base of 10 reaches digits only and the full base
  // all 62 characters.
  const std::size_t base = digitsOnly ? 10 : kAlphabet.size();
  std::string text;
  while (text.size() < length)
    text += kAlphabet[options.random() % base];
  return text;
}

// Locks the mutex itself, so it must be called without it. The result is a copy, which stays
// usable while other requests change the map.
std::optional<TwitterEmulator::State::IssuedToken> TwitterEmulator::State::accessTokenFor(
    const std::string& token) {
  std::lock_guard lock(mutex);
  if (token == options.credentials.token)
    return IssuedToken{options.credentials.tokenSecret, "demo"};
  if (auto found = accessTokens.find(token); found != accessTokens.end())
    return found->second;
  return std::nullopt;
}

std::string TwitterEmulator::State::labelFor(const std::string& token) {
  if (token.empty())
    return {};
  // Asked before the lock below is taken, because accessTokenFor() takes the same mutex and would
  // otherwise block forever.
  if (auto issued = accessTokenFor(token))
    return issued->label;
  std::lock_guard lock(mutex);
  if (auto found = requestTokens.find(token); found != requestTokens.end())
    return found->second.label;
  return "unknown";
}

bool TwitterEmulator::State::fromOurOrigin(const httplib::Request& request) const {
  std::string portText;
  {
    std::lock_guard lock(mutex);
    portText = std::to_string(port);
  }
  const std::string host = request.get_header_value("Host");
  if (host != "127.0.0.1:" + portText && host != "localhost:" + portText)
    return false;
  // Browsers name the page a POST came from in Origin; other clients usually send none, and a
  // request without it is accepted. A GET is judged by its Host alone.
  if (request.method == "POST" && request.has_header("Origin")) {
    const std::string origin = request.get_header_value("Origin");
    return origin == "http://127.0.0.1:" + portText || origin == "http://localhost:" + portText;
  }
  return true;
}

void TwitterEmulator::State::handleOAuth(Endpoint endpoint, const httplib::Request& request,
                                         RecordedRequest& entry, const Fault& fault,
                                         httplib::Response& response) {
  // Fills in the entry and the response but does not record: handle() does that once, after this
  // method returns.
  auto answer = [&](int status, std::string body, std::string_view type) {
    entry.status = status;
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(std::move(body), std::string(type));
  };
  // Host, method and injected status are checked before any token is looked up. An injected
  // failure therefore leaves the request token usable for a later attempt.
  if (!fromOurOrigin(request)) {
    answer(403, R"({"errors":[{"code":200,"message":"Forbidden."}]})", kJsonType);
    return;
  }
  const bool wantsPost = endpoint != Endpoint::oauthAuthorize;
  if (request.method != (wantsPost ? "POST" : "GET")) {
    answer(405, std::string(kNotFound), kJsonType);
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
    // An empty PIN stands for both an unknown and an expired token, which works because issued
    // PINs have seven digits. Both get the same page.
    std::string pin;
    std::string screenName;
    {
      std::lock_guard lock(mutex);
      auto found = requestTokens.find(token);
      // An age exactly equal to the lifetime still counts as valid, and the access_token step
      // below draws the line at the same place.
      if (found != requestTokens.end() &&
          options.clock() - found->second.issued <= options.requestTokenLifetime) {
        pin = found->second.pin;
        screenName = sample->account().screenName;
      }
    }
    // The page must never be framed, cached or handed on in a Referer: it shows the PIN.
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Content-Security-Policy", "default-src 'none'");
    response.set_header("Referrer-Policy", "no-referrer");
    if (pin.empty()) {
      answer(404,
             page("Sign-in expired", "<h1>This sign-in is not valid any more</h1>\n<p>Go back to " +
                                         htmlEscaped(options.appName) +
                                         " and start the sign-in again.</p>"),
             kHtmlType);
      return;
    }
    answer(
        200,
        page("Authorize " + options.appName,
             "<h1>You have authorized " + htmlEscaped(options.appName) +
                 " to use your account</h1>\n<p>Signed in as <strong>@" + htmlEscaped(screenName) +
                 "</strong>.</p>\n<p>Go back to " + htmlEscaped(options.appName) +
                 " and enter this PIN to finish signing in:</p>\n<kbd id=\"oauth_pin\">" + pin +
                 "</kbd>"),
        kHtmlType);
    return;
  }

  // The two POSTs: signed with the consumer's secret and, for access_token, the request
  // token's; the form body's parameters are part of what was signed.
  std::string host = request.get_header_value("Host");
  std::vector<std::pair<std::string, std::string>> parameters = entry.query;
  parameters.insert(parameters.end(), entry.form.begin(), entry.form.end());
  const std::string authorization = request.get_header_value("Authorization");
  const std::string token = authorizationToken(authorization);
  entry.tokenLabel = labelFor(token);
  const EmulatorCredentials& credentials = options.credentials;

  if (endpoint == Endpoint::oauthRequestToken) {
    const SignatureCheck check =
        verifyOAuthSignature("POST", "http://" + host + entry.path, parameters, authorization,
                             credentials.consumerSecret, "");
    entry.consumerKey = check.consumerKey;
    entry.token = check.token;
    // A correct signature is not enough: the consumer must be the known one, and no token may be
    // sent, as this step is what hands out the first.
    if (!check.valid || check.consumerKey != credentials.consumerKey || !check.token.empty()) {
      answer(401, std::string(kBadAuthentication), kJsonType);
      return;
    }
    entry.authenticated = true;
    // Only the PIN flow is offered, so the callback must be "oob". The request is already marked
    // authenticated, because its signature did hold.
    if (check.callback != "oob") {
      answer(
          403,
          R"({"errors":[{"code":415,"message":"Callback URL not approved for this client application."}]})",
          kJsonType);
      return;
    }
    std::string body;
    {
      std::lock_guard lock(mutex);
      // The braces evaluate in order: secret, PIN, time, label. With a repeatable random source
      // the same calls therefore give the same texts, so reordering these draws changes the
      // tokens.
      PendingSignIn pending{randomText(40, false), randomText(7, true), options.clock(),
                            "request-" + std::to_string(++requestTokensIssued)};
      std::string issued = randomText(32, false);
      body = formReply({{"oauth_token", issued},
                        {"oauth_token_secret", pending.secret},
                        {"oauth_callback_confirmed", "true"}});
      requestTokens.emplace(std::move(issued), std::move(pending));
    }
    // The token is stored before the reply is spoiled, so it exists even when the client cannot
    // read it. `fault.body` holds one value, so at most one of these changes applies.
    if (fault.body == BodyFault::wrongKind)
      body = wrongKindBody(endpoint, std::move(body));
    if (fault.body == BodyFault::malformed)
      body = "<html><body>Something went wrong.</body></html>";
    // Leaves "oauth_token=..." alone, without the secret.
    if (fault.body == BodyFault::truncated)
      body.resize(body.find('&'));
    answer(200, std::move(body), kFormType);
    return;
  }

  // access_token: the request token is used up by this attempt, whatever its outcome.
  std::optional<PendingSignIn> pending;
  {
    // Copied out under the lock, since another request may erase the entry while the signature is
    // being checked.
    std::lock_guard lock(mutex);
    if (auto found = requestTokens.find(token); found != requestTokens.end())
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
    std::lock_guard lock(mutex);
    // Reached only with a good signature: a badly signed attempt returns above and leaves the
    // token in place, while a wrong PIN or an expired token uses it up.
    requestTokens.erase(token);
  }
  const bool expired = options.clock() - pending->issued > options.requestTokenLifetime;
  const bool pinMatches =
      check.verifier.size() == pending->pin.size() &&
      CRYPTO_memcmp(check.verifier.data(), pending->pin.data(), pending->pin.size()) == 0;
  // Expiry is reported first, so a late attempt gets the token error even when its PIN is right.
  if (expired || !pinMatches) {
    answer(401,
           expired ? std::string(kBadToken)
                   : R"({"errors":[{"code":89,"message":"Invalid oauth_verifier parameter"}]})",
           kJsonType);
    return;
  }
  std::string body;
  {
    std::lock_guard lock(mutex);
    IssuedToken issued{randomText(45, false), "sign-in-" + std::to_string(++accessTokensIssued)};
    const std::string newToken = sample->account().id + "-" + randomText(40, false);
    // The reply is written before `issued` is moved into the map, as the move would take its
    // secret away. From then on accessTokenFor() accepts the new token on the API endpoints.
    body = formReply({{"oauth_token", newToken},
                      {"oauth_token_secret", issued.secret},
                      {"user_id", sample->account().id},
                      {"screen_name", sample->account().screenName}});
    accessTokens.emplace(newToken, std::move(issued));
  }
  if (fault.body == BodyFault::malformed)
    body = "<html><body>Something went wrong.</body></html>";
  // Cuts off the user's id and name but leaves a complete token and secret, so the reply still
  // reads as a valid form.
  if (fault.body == BodyFault::truncated || fault.body == BodyFault::wrongKind)
    body.resize(body.find("&user_id="));
  answer(200, std::move(body), kFormType);
}

std::optional<Fault> TwitterEmulator::State::takeFault(Endpoint endpoint) {
  // The file is looked for on every home request, before the lock is taken. While it exists the
  // answer is 503, and a counted fault set for the endpoint is left untouched.
  if (endpoint == Endpoint::homeTimeline && !options.failWhileExists.empty()) {
    std::error_code ignored;
    if (std::filesystem::exists(options.failWhileExists, ignored))
      return Fault{.status = 503};
  }
  std::lock_guard lock(mutex);
  auto found = faults.find(endpoint);
  if (found == faults.end())
    return std::nullopt;
  // Copied first, because the erase below destroys the entry.
  Fault fault = found->second;
  // Only a positive count runs down. With times = 2 the first request leaves 1, and the second
  // still gets the fault and removes it.
  if (found->second.times > 0 && --found->second.times == 0)
    faults.erase(found);
  return fault;
}

bool TwitterEmulator::State::wait(std::chrono::milliseconds delay, bool hang) {
  std::unique_lock lock(mutex);
  // The usual case with no fault returns here and is never counted as held.
  if (!hang && delay.count() <= 0)
    return !stopping;
  // Counted and announced under the mutex, before the wait lets go of it, so waitForHeldRequests()
  // cannot miss a request that has begun to wait.
  ++held;
  answered.notify_all();
  if (hang) {
    // The condition is tested again after each wake-up, so a stray one does not let the request go
    // early. Only stop() ends a hang.
    released.wait(lock, [this] { return stopping; });
  } else if (delay.count() > 0) {
    released.wait_for(lock, delay, [this] { return stopping; });
  }
  --held;
  return !stopping;
}

std::string TwitterEmulator::State::body(
    Endpoint endpoint, const std::vector<std::pair<std::string, std::string>>& query, int& status) {
  std::lock_guard lock(mutex);
  status = 200;
  switch (endpoint) {
    case Endpoint::homeTimeline: {
      // One or two new statuses per request, so that a client's merge meets real news.
      const int fresh = 1 + static_cast<int>(homeRequests++ % 2);
      for (int i = 0; i < fresh; ++i)
        home.push_front(sample->makeNewerStatus(options.clock()));
      // New statuses go in at the front, so the oldest are the ones dropped.
      while (home.size() > kMaxHomeStatuses)
        home.pop_back();
      return joinJsonArray(home, countParameter(query));
    }
    case Endpoint::mentionsTimeline:
      return SampleData::joinArray(sample->mentionStatuses(), countParameter(query));
    case Endpoint::ownedLists: {
      // A request naming another user gets an empty but well-formed list. One that names nobody is
      // taken to mean the signed-in account.
      for (const auto& [name, value] : query) {
        if ((name == "user_id" && value != sample->account().id) ||
            (name == "screen_name" && value != sample->account().screenName)) {
          return R"({"lists":[],"next_cursor":0,"next_cursor_str":"0","previous_cursor":0,"previous_cursor_str":"0"})";
        }
      }
      return sample->ownedListsJSON();
    }
    case Endpoint::verifyCredentials:
      return sample->verifyCredentialsJSON();
    case Endpoint::profileImages:
    case Endpoint::oauthRequestToken:
    case Endpoint::oauthAuthorize:
    case Endpoint::oauthAccessToken:
      break;
  }
  // handle() sends the picture and sign-in endpoints elsewhere, so this is the answer for an
  // endpoint with no JSON body here.
  status = 404;
  return std::string(kNotFound);
}

std::optional<std::string> TwitterEmulator::State::picture(std::string_view path) {
  auto wanted = parsePicturePath(path);
  if (!wanted)
    return std::nullopt;
  std::uint64_t seed = 0;
  const std::string cacheKey = wanted->userId + "/" + std::to_string(wanted->size);
  {
    std::lock_guard lock(mutex);
    const SampleUser* user = sample->findUser(wanted->userId);
    // The key in the address must be the user's own, so an address with another key is answered as
    // not found. The cache can then leave the key out of its own.
    if (!user || user->pictureKey != wanted->key)
      return std::nullopt;
    if (auto cached = pictures.find(cacheKey); cached != pictures.end())
      return cached->second;
    // Copied while locked, so drawing the picture needs neither the mutex nor the pointer into the
    // sample.
    seed = user->pictureSeed;
  }
  // Drawn without the mutex, so slow picture making does not hold up other requests. Two requests
  // may draw the same picture at once; the first one stored stays and each returns its own bytes.
  auto png = makeAvatarPNG(seed, wanted->size);
  if (!png)
    return std::nullopt;
  std::string bytes(png->begin(), png->end());
  std::lock_guard lock(mutex);
  pictures.emplace(cacheKey, bytes);
  return bytes;
}

void TwitterEmulator::State::record(RecordedRequest entry) {
  // Built before the entry is moved away, for example "GET /1.1/statuses/home_timeline.json 200
  // token=demo". The query and the token itself stay out of the line; only the token's label is
  // shown.
  std::string line = entry.method + " " + entry.path + " " + std::to_string(entry.status);
  if (!entry.tokenLabel.empty())
    line += " token=" + entry.tokenLabel;
  bool print = false;
  {
    std::lock_guard lock(mutex);
    print = options.printRequests;
    lines.push_back(line);
    records.push_back(std::move(entry));
    ++answeredCount;
    // At least one request is kept even when the option says zero. The trimming does not touch
    // `answeredCount`, so waitForRequests() can wait for more requests than are kept.
    while (records.size() > std::max<std::size_t>(options.requestsKept, 1)) {
      records.pop_front();
      lines.pop_front();
    }
  }
  answered.notify_all();
  if (print)
    std::fprintf(stderr, "%s\n", line.c_str());
}

void TwitterEmulator::State::handle(const httplib::Request& request, httplib::Response& response) {
  // The raw target is split here so that the path stays undecoded, as the signature needs it, and
  // repeated parameters keep their order.
  RecordedRequest entry;
  entry.method = request.method;
  const std::string_view target = request.target;
  const std::size_t question = target.find('?');
  entry.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos)
    entry.query = parseQuery(target.substr(question + 1));

  // Moves the entry away into the records, so each caller must return right after it.
  auto finish = [&](int status, std::string body, const char* contentType) {
    entry.status = status;
    response.status = status;
    response.set_content(std::move(body), contentType);
    record(std::move(entry));
  };

  const std::optional<Endpoint> endpoint = endpointFor(entry.path);
  const bool oauthEndpoint = endpoint == Endpoint::oauthRequestToken ||
                             endpoint == Endpoint::oauthAuthorize ||
                             endpoint == Endpoint::oauthAccessToken;
  // Unknown paths are refused before a fault is taken, so they cannot use one up. A wrong method
  // on a sign-in path goes on and gets 405 from handleOAuth().
  if (!endpoint || (request.method != "GET" && !oauthEndpoint)) {
    finish(404, std::string(kNotFound), "application/json; charset=utf-8");
    return;
  }
  // Taken before any signature is checked, so a request refused later still counts against the
  // fault's number of times. Without a fault, the default one stands in.
  const Fault fault = takeFault(*endpoint).value_or(Fault{});
  if (!wait(fault.delay, fault.hang)) {
    finish(503, errorBody(503), "application/json; charset=utf-8");
    return;
  }

  if (oauthEndpoint) {
    // A body of another type is not read as parameters, so it takes no part in the signature.
    if (request.get_header_value("Content-Type").starts_with(kFormType))
      entry.form = parseQuery(request.body);
    handleOAuth(*endpoint, request, entry, fault, response);
    record(std::move(entry));
    return;
  }

  if (*endpoint == Endpoint::profileImages) {
    if (fault.status != 0) {
      finish(fault.status, errorBody(fault.status), "application/json; charset=utf-8");
      return;
    }
    // A copy of the cached bytes: the faults below spoil this one reply and leave the cache as it
    // was.
    auto bytes = picture(entry.path);
    if (!bytes) {
      finish(404, std::string(kNotFound), "application/json; charset=utf-8");
      return;
    }
    if (fault.body == BodyFault::truncated)
      bytes->resize(bytes->size() / 2);
    if (fault.body == BodyFault::malformed)
      *bytes = "this is not a picture";
    switch (fault.picture) {
      case PictureFault::none:
        break;
      case PictureFault::notAnImage:
        finish(200, std::string(kNotAPicture), "text/html; charset=utf-8");
        return;
      case PictureFault::truncated:
        bytes->resize(bytes->size() / 2);
        break;
      case PictureFault::enormousDimensions: {
        const auto bomb = makeOversizedPNG(kBombSide, kBombSide, 64 * 1024);
        *bytes = std::string(bomb.begin(), bomb.end());
        break;
      }
    }
    finish(200, std::move(*bytes), "image/png");
    return;
  }

  // The signature covers the URL the client asked for, as it named the host.
  std::string host = request.get_header_value("Host");
  // Clients sign the host in lower case and without the default port, so "LocalHost:80" must
  // become "localhost" here for the signatures to agree. Any other port stays.
  for (char& c : host)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host.ends_with(":80"))
    host.resize(host.size() - 3);
  const EmulatorCredentials& credentials = options.credentials;
  const std::string authorization = request.get_header_value("Authorization");
  // The signature can only be checked with the token's own secret. For an unknown token an empty
  // one is used, and the outcome is told apart below.
  const std::optional<IssuedToken> known = accessTokenFor(authorizationToken(authorization));
  const SignatureCheck check =
      verifyOAuthSignature(request.method, "http://" + host + entry.path, entry.query,
                           authorization, credentials.consumerSecret, known ? known->secret : "");
  entry.consumerKey = check.consumerKey;
  entry.token = check.token;
  entry.tokenLabel = labelFor(check.token);
  entry.authenticated = check.valid && check.consumerKey == credentials.consumerKey &&
                        !check.token.empty() && known.has_value();

  // The limits are for show and nothing is counted: the reset lies 900 seconds ahead of the
  // emulator's clock. They are set before the checks, so 401 replies carry them too.
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(options.clock().time_since_epoch()).count();
  response.set_header("x-rate-limit-limit", "15");
  response.set_header("x-rate-limit-reset", std::to_string(now + 900));
  // A token the service never issued is named as such, whatever it was signed with.
  const bool unknownToken = !check.token.empty() && !known;
  // An unknown token from the right consumer passes this test even though its signature fails, and
  // gets code 89 below. A known token with a bad signature, or a wrong consumer key, gets code 32.
  if ((!check.valid && !unknownToken) || check.consumerKey != credentials.consumerKey) {
    response.set_header("x-rate-limit-remaining", "14");
    finish(401, std::string(kBadAuthentication), "application/json; charset=utf-8");
    return;
  }
  if (check.token.empty() || !known) {
    response.set_header("x-rate-limit-remaining", "14");
    finish(401, std::string(kBadToken), "application/json; charset=utf-8");
    return;
  }
  response.set_header("x-rate-limit-remaining", fault.status == 429 ? "0" : "14");
  // Comes after the signature check, so a badly signed request gets its 401 even while a failure
  // is injected. The sign-in endpoints do it the other way round.
  if (fault.status != 0) {
    finish(fault.status, errorBody(fault.status), "application/json; charset=utf-8");
    return;
  }
  int status = 200;
  std::string body = this->body(*endpoint, entry.query, status);
  // The spoiled body still goes out with its normal status and content type, so only reading the
  // JSON shows the damage. The home timeline has already moved on by then.
  if (fault.body == BodyFault::truncated)
    body.resize(body.size() / 2);
  if (fault.body == BodyFault::malformed)
    body.insert(body.size() / 2, "\"}{,:]");
  if (fault.body == BodyFault::wrongKind && status == 200)
    body = wrongKindBody(*endpoint, std::move(body));
  finish(status, std::move(body), "application/json; charset=utf-8");
}

// Opens no socket and builds no sample; both wait for start().
TwitterEmulator::TwitterEmulator(EmulatorOptions options)
    : state_(std::make_unique<State>(std::move(options))) {}

TwitterEmulator::~TwitterEmulator() {
  stop();
}

std::expected<void, std::string> TwitterEmulator::start() {
  // Held until the method returns, so a request that arrives early waits at its first use of the
  // state and finds it complete.
  std::lock_guard lock(state_->mutex);
  if (state_->running)
    return std::unexpected("the emulator is already running");
  auto server = std::make_unique<httplib::Server>();
  // Short keep-alive and read limits keep stop() quick while a client holds a connection.
  server->set_keep_alive_timeout(1);
  server->set_read_timeout(2, 0);
  // The server owns the pool it gets from here. At least one thread is made, even when the option
  // says zero.
  server->new_task_queue = [threads = std::max<std::size_t>(state_->options.serverThreads, 1)] {
    return new httplib::ThreadPool(threads);
  };
  // Address reuse for quick restarts, but no port sharing: a second emulator on a busy port
  // must fail rather than split the requests.
  server->set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The handlers keep a plain pointer, which stays good because stop() joins the listening thread
  // before the state goes away.
  State* state = state_.get();
  server->Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
    state->handle(request, response);
  });
  server->Post(".*", [state](const httplib::Request& request, httplib::Response& response) {
    state->handle(request, response);
  });
  // Bound here rather than on the thread, so a busy port is reported to the caller and a freely
  // chosen port is known before the sample is built.
  const int port =
      state_->options.port == 0
          ? server->bind_to_any_port("127.0.0.1")
          : (server->bind_to_port("127.0.0.1", state_->options.port) ? state_->options.port : -1);
  // Nothing in the state has changed yet, so a failed start can simply be tried again.
  if (port <= 0) {
    return std::unexpected("cannot listen on 127.0.0.1 port " +
                           std::to_string(state_->options.port));
  }
  state_->port = port;
  // A copy, so that the options keep the address they were given and a restart on another port
  // starts from them again.
  SampleOptions sampleOptions = state_->options.sample;
  sampleOptions.pictureBaseAddress =
      "http://127.0.0.1:" + std::to_string(port) + std::string(kPicturePrefix);
  state_->sample = std::make_unique<SampleData>(std::move(sampleOptions));
  // A restart begins with the sample's own timeline. Faults, recorded requests and issued tokens
  // are kept across it.
  state_->home.assign(state_->sample->homeStatuses().begin(), state_->sample->homeStatuses().end());
  state_->homeRequests = 0;
  state_->pictures.clear();
  state_->stopping = false;
  state_->running = true;
  state_->server = std::move(server);
  httplib::Server* raw = state_->server.get();
  // The thread gets the plain pointer because stop() moves the owning one out of the state while
  // the loop still runs.
  state_->thread = std::thread([raw] { raw->listen_after_bind(); });
  // stop() can only end a listen loop that has begun; wait for it, boundedly.
  for (int i = 0; i < 5000 && !raw->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

void TwitterEmulator::stop() {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  {
    // The server and thread are taken out under the lock, but the join comes after it is released:
    // requests being finished need the mutex, and joining with it held would never end. A second
    // call finds `running` false and returns.
    std::lock_guard lock(state_->mutex);
    if (!state_->running)
      return;
    state_->running = false;
    state_->stopping = true;
    server = std::move(state_->server);
    thread = std::move(state_->thread);
  }
  // Must come before the join. Held requests wake, answer 503 and free their worker threads; a
  // hung one would otherwise keep the server from finishing.
  state_->released.notify_all();
  server->stop();
  if (thread.joinable())
    thread.join();
}

int TwitterEmulator::port() const {
  std::lock_guard lock(state_->mutex);
  // Zero until a start succeeds. After stop() it keeps the last port, and so do the addresses
  // built from it.
  return state_->port;
}

// Ends in "/1.1/", so an endpointPath() can be put straight after it. Empty before the first
// start. port() does the locking, so none is done here.
std::string TwitterEmulator::baseAddress() const {
  const int current = port();
  return current == 0 ? std::string()
                      : "http://127.0.0.1:" + std::to_string(current) + std::string(kApiPrefix);
}

std::string TwitterEmulator::pictureBaseAddress() const {
  const int current = port();
  return current == 0 ? std::string()
                      : "http://127.0.0.1:" + std::to_string(current) + std::string(kPicturePrefix);
}

std::string TwitterEmulator::oauthBaseAddress() const {
  const int current = port();
  return current == 0 ? std::string()
                      : "http://127.0.0.1:" + std::to_string(current) + std::string(kOAuthPrefix);
}

void TwitterEmulator::setFault(Endpoint endpoint, Fault fault) {
  std::lock_guard lock(state_->mutex);
  // A count of zero removes the fault. Any other value replaces the earlier fault whole, with
  // whatever was left of its count.
  if (fault.times == 0) {
    state_->faults.erase(endpoint);
  } else {
    state_->faults[endpoint] = fault;
  }
}

void TwitterEmulator::clearFaults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
}

std::vector<RecordedRequest> TwitterEmulator::requests() const {
  std::lock_guard lock(state_->mutex);
  // A copy, so the caller can go through it while new requests arrive.
  return {state_->records.begin(), state_->records.end()};
}

std::vector<RecordedRequest> TwitterEmulator::requests(Endpoint endpoint) const {
  std::vector<RecordedRequest> matching;
  // Works on the copy from requests(), so its entries can be moved out. The endpoint is worked out
  // again from the path, since entries do not store it.
  for (auto& entry : requests()) {
    if (endpointFor(entry.path) == endpoint)
      matching.push_back(std::move(entry));
  }
  return matching;
}

std::vector<std::string> TwitterEmulator::log() const {
  std::lock_guard lock(state_->mutex);
  return {state_->lines.begin(), state_->lines.end()};
}

void TwitterEmulator::clearRequests() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
  state_->lines.clear();
  // waitForRequests() then counts from zero again. A request still being handled is recorded after
  // the clearing and counts as new.
  state_->answeredCount = 0;
}

bool TwitterEmulator::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // Counts requests since the last clearRequests(), so it returns true at once if enough have been
  // answered, and false when the limit passes first.
  return state_->answered.wait_for(lock, limit, [&] { return state_->answeredCount >= count; });
}

bool TwitterEmulator::waitForHeldRequests(std::size_t count,
                                          std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // Looks at the requests waiting right now: one that was held and has since gone on no longer
  // counts.
  return state_->answered.wait_for(lock, limit, [&] { return state_->held >= count; });
}

std::string TwitterEmulator::accountId() const {
  // The account does not depend on the port, so a sample built here matches the served one.
  std::lock_guard lock(state_->mutex);
  if (state_->sample)
    return state_->sample->account().id;
  // Before the first start a sample is built just to read the account, and thrown away again.
  return SampleData(state_->options.sample).account().id;
}

std::string TwitterEmulator::accountScreenName() const {
  std::lock_guard lock(state_->mutex);
  if (state_->sample)
    return state_->sample->account().screenName;
  return SampleData(state_->options.sample).account().screenName;
}

std::string TwitterEmulator::endpointPath(Endpoint endpoint) {
  return std::string(endpointPathView(endpoint));
}

std::optional<Endpoint> TwitterEmulator::apiEndpointAt(std::string_view path) {
  // Takes the path without "/1.1/" and compares it whole. The sign-in names are left out, so they
  // cannot be reached through the API prefix.
  for (Endpoint endpoint : {Endpoint::homeTimeline, Endpoint::mentionsTimeline,
                            Endpoint::ownedLists, Endpoint::verifyCredentials}) {
    if (path == endpointPathView(endpoint))
      return endpoint;
  }
  return std::nullopt;
}

}  // namespace tessary::emulator
