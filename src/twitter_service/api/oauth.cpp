/*
 * Builds the signed OAuth Authorization value and reads and writes form-encoded text.
 * authorizationHeader drives the signing: splitAddress normalizes the address and decodes its
 * query, signatureBaseString puts the parameters into one canonical text, and hmacSha1Signature
 * signs that text. The signature holds only if the same parameters are signed and sent, so the
 * form body has to match the extraParameters passed in. Nothing is shared between calls; nonce and
 * timestamp come from the caller.
 */
#include "twitter_service/api/oauth.h"

#include <nettle/base64.h>
#include <nettle/hmac.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>

#include "base/form_text.h"

namespace tessary::api::oauth {
namespace {

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// may hold for bytes from 0x80 up.
bool isUnreserved(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string toLower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Splits on "&" and "=" before decoding, so an encoded separator stays inside its value:
// "a=1%262&b" gives a="1&2" and b="".
std::vector<Parameter> parseQuery(std::string_view query) {
  std::vector<Parameter> parameters;
  while (!query.empty()) {
    const auto end = query.find('&');
    const auto pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    // Stray separators, as in "a=1&&b=2", add no parameter.
    if (pair.empty())
      continue;
    // Only the first "=" divides the pair: "a=b=c" is the name "a" with the value "b=c".
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) {
      parameters.push_back({formDecoded(pair), ""});
    } else {
      parameters.push_back(
          {formDecoded(pair.substr(0, equals)), formDecoded(pair.substr(equals + 1))});
    }
  }
  return parameters;
}

// The raw encoder writes padding but no terminating zero, so the string has exactly the encoded
// length: 28 characters for a 20-byte SHA-1 digest.
std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(BASE64_ENCODE_RAW_LENGTH(size), '\0');
  base64_encode_raw(out.data(), size, data);
  return out;
}

}  // namespace

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three output characters per byte is the worst case, so the string does not grow again in the
  // loop.
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Without the unsigned conversion a byte such as 0xC3 could be negative and index outside
    // kHex; here it becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::expected<SplitAddress, std::string> splitAddress(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos)
    return std::unexpected("not an absolute address");
  const std::string scheme = toLower(url.substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https")
    return std::unexpected("not an http or https address");

  std::string_view rest = url.substr(schemeEnd + 3);
  // The fragment goes first, so a "?" inside it is not taken for the start of a query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos)
    rest = rest.substr(0, hash);
  std::string_view query;
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  const auto slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
  // User information before an "@" is refused; otherwise it would end up in the signed base
  // address.
  if (authority.empty() || authority.find('@') != std::string_view::npos) {
    return std::unexpected("no usable host in the address");
  }

  // The port follows the last ":" outside an IPv6 literal's brackets.
  std::string_view host = authority;
  std::string_view port;
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // In "[::1]" the last colon lies before the bracket, so the whole text is the host; "[::1]:8080"
  // splits into "[::1]" and "8080".
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty())
    return std::unexpected("no usable host in the address");
  // A port is dropped only when it is the default of its own scheme: port 80 stays in an https
  // address. A bare trailing colon counts as no port.
  const bool defaultPort =
      port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");

  SplitAddress split;
  split.baseAddress = scheme + "://" + toLower(host);
  if (!defaultPort)
    split.baseAddress += ":" + std::string(port);
  split.baseAddress += path;
  split.queryParameters = parseQuery(query);
  return split;
}

// The parameters b=2, a=3, a=1 become "a=1&a=3&b=2", which is then encoded once more as
// "a%3D1%26a%3D3%26b%3D2". Values are therefore encoded twice: a space ends up as "%2520".
std::string signatureBaseString(std::string_view method, std::string_view baseAddress,
                                const std::vector<Parameter>& parameters) {
  std::vector<Parameter> encoded;
  encoded.reserve(parameters.size());
  for (const auto& parameter : parameters) {
    encoded.push_back({percentEncode(parameter.name), percentEncode(parameter.value)});
  }
  // Sorts the encoded text, since encoding can change the order, and breaks ties by value so that
  // repeated names have one fixed order.
  std::ranges::sort(encoded, [](const Parameter& a, const Parameter& b) {
    return a.name != b.name ? a.name < b.name : a.value < b.value;
  });
  std::string parameterString;
  for (const auto& parameter : encoded) {
    if (!parameterString.empty())
      parameterString += '&';
    parameterString += parameter.name + "=" + parameter.value;
  }
  std::string upperMethod(method);
  std::ranges::transform(upperMethod, upperMethod.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upperMethod + "&" + percentEncode(baseAddress) + "&" + percentEncode(parameterString);
}

std::string hmacSha1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret) {
  // The "&" stays even when there is no token secret, so the key for a request without a token
  // ends in "&".
  const std::string key = percentEncode(consumerSecret) + "&" + percentEncode(tokenSecret);
  hmac_sha1_ctx context{};
  hmac_sha1_set_key(&context, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  hmac_sha1_update(&context, baseString.size(),
                   reinterpret_cast<const std::uint8_t*>(baseString.data()));
  std::array<std::uint8_t, SHA1_DIGEST_SIZE> digest{};
  hmac_sha1_digest(&context, digest.size(), digest.data());
  return base64(digest.data(), digest.size());
}

namespace {

// An HTTP method is a token: one or more of the letters, digits and !#$%&'*+-.^_`|~.
bool isMethodToken(std::string_view method) {
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return !method.empty() && std::ranges::all_of(method, [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || kMarks.find(c) != kMarks.npos;
  });
}

// oauth_timestamp is a count of seconds: decimal digits only.
bool isSecondsCount(std::string_view timestamp) {
  // 20 digits hold any unsigned 64-bit count. A sign is not a digit, so a time before 1970 fails.
  return !timestamp.empty() && timestamp.size() <= 20 &&
         std::ranges::all_of(timestamp, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Checks the inputs, gathers the OAuth parameters, signs them with the query and extra parameters,
// then writes only the OAuth ones into the header. The extra parameters are signed but not
// returned, so the caller must send them itself.
std::expected<std::string, std::string> authorizationHeader(
    std::string_view method, std::string_view url, const std::vector<Parameter>& extraParameters,
    const Credentials& credentials, std::string_view nonce, std::string_view timestamp,
    const std::vector<Parameter>& protocolParameters) {
  if (!isMethodToken(method)) {
    return std::unexpected("the method '" + std::string(method) +
                           "' is not an HTTP method (letters, digits and !#$%&'*+-.^_`|~, "
                           "e.g. GET or POST)");
  }
  auto split = splitAddress(url);
  if (!split)
    return std::unexpected(split.error());
  if (nonce.empty())
    return std::unexpected("no nonce");
  if (!isSecondsCount(timestamp)) {
    return std::unexpected("the timestamp '" + std::string(timestamp) +
                           "' is not a number of seconds since 1970 (digits only)");
  }

  std::vector<Parameter> oauthParameters{
      {"oauth_consumer_key", credentials.consumerKey},
      {"oauth_nonce", std::string(nonce)},
      {"oauth_signature_method", "HMAC-SHA1"},
      {"oauth_timestamp", std::string(timestamp)},
  };
  // Left out entirely when empty, as in the request that first asks for a token.
  if (!credentials.token.empty())
    oauthParameters.push_back({"oauth_token", credentials.token});
  oauthParameters.push_back({"oauth_version", "1.0"});
  for (const auto& parameter : protocolParameters) {
    if (!parameter.name.starts_with("oauth_"))
      return std::unexpected("a protocol parameter's name must start with oauth_");
    oauthParameters.push_back(parameter);
  }

  // This list is complete before oauth_signature is added below, because the signature cannot
  // cover itself.
  std::vector<Parameter> signedParameters = split->queryParameters;
  signedParameters.insert(signedParameters.end(), extraParameters.begin(), extraParameters.end());
  signedParameters.insert(signedParameters.end(), oauthParameters.begin(), oauthParameters.end());
  const auto baseString = signatureBaseString(method, split->baseAddress, signedParameters);
  oauthParameters.push_back(
      {"oauth_signature",
       hmacSha1Signature(baseString, credentials.consumerSecret, credentials.tokenSecret)});
  std::ranges::sort(oauthParameters, {}, &Parameter::name);

  std::string header = "OAuth ";
  for (std::size_t i = 0; i < oauthParameters.size(); ++i) {
    if (i > 0)
      header += ", ";
    // Encoding keeps quotes and commas in a value from breaking the header's syntax, and turns the
    // signature's trailing "=" into "%3D".
    header += oauthParameters[i].name + "=\"" + percentEncode(oauthParameters[i].value) + "\"";
  }
  return header;
}

// A space is written as "%20", not "+", which matches the encoding used for signing.
std::string formEncode(const std::vector<Parameter>& parameters) {
  std::string body;
  for (const auto& parameter : parameters) {
    if (!body.empty())
      body += '&';
    body += percentEncode(parameter.name) + "=" + percentEncode(parameter.value);
  }
  return body;
}

std::vector<Parameter> formDecode(std::string_view text) {
  return parseQuery(text);
}

NonceSource randomNonceSource() {
  return []() -> std::string {
    std::array<unsigned char, 16> bytes{};
    // The kernel's generator; a read this short is whole unless a signal cuts it off first.
    ssize_t got = -1;
    // A signal can interrupt the call before any byte arrives; that case is retried, while other
    // errors fall through to the empty result.
    do {
      got = getrandom(bytes.data(), bytes.size(), 0);
    } while (got < 0 && errno == EINTR);
    // A partial read is not padded out: the empty nonce makes authorizationHeader fail instead of
    // signing with less randomness.
    if (got != static_cast<ssize_t>(bytes.size()))
      return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string nonce;
    for (const unsigned char b : bytes) {
      nonce += kHex[b >> 4];
      nonce += kHex[b & 0x0F];
    }
    return nonce;
  };
}

}  // namespace tessary::api::oauth
