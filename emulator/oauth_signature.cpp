/*
 * Rebuilds the signature a client should have sent and compares it with the one in the
 * Authorization header. verifyOAuthSignature parses the header, merges its parameters with the
 * request's, sorts and joins them into the base string, and signs that with the two secrets. The
 * parsers return decoded text, and encoding is done afresh here, so a client's own choice of
 * escapes does not affect the result. The form helpers use the same encoder and decoder for
 * request and reply bodies.
 */
#include "emulator/oauth_signature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/hex_digit.h"

namespace tessary::emulator {
namespace {

// Form-style decoding, as RFC 5849 takes the query: "+" is a space.
std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An escape needs two hex digits after the "%"; a cut-off or invalid one, such as "%4" at the
    // end or "%zz", is copied as it stands.
    if (c == '%' && i + 2 < text.size()) {
      const int high = hexDigitValue(text[i + 1]);
      const int low = hexDigitValue(text[i + 2]);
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

Parameters parseQuery(std::string_view query) {
  Parameters pairs;
  while (!query.empty()) {
    // Splits before decoding, so an escaped "&" or "=" stays inside its value. Empty parts are
    // skipped and a name without "=" gets an empty value: "a=1&&b" gives ("a", "1") and ("b", "").
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (!part.empty()) {
      const std::size_t equals = part.find('=');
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
std::optional<Parameters> parseAuthorization(std::string_view header) {
  constexpr std::string_view kScheme = "OAuth ";
  if (header.size() < kScheme.size())
    return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) !=
        std::tolower(static_cast<unsigned char>(kScheme[i]))) {
      return std::nullopt;
    }
  }
  header.remove_prefix(kScheme.size());
  Parameters pairs;
  while (true) {
    while (!header.empty() && (header.front() == ' ' || header.front() == ','))
      header.remove_prefix(1);
    if (header.empty())
      break;
    const std::size_t equals = header.find('=');
    if (equals == std::string_view::npos || equals + 1 >= header.size() ||
        header[equals + 1] != '"') {
      return std::nullopt;
    }
    const std::size_t close = header.find('"', equals + 2);
    if (close == std::string_view::npos)
      return std::nullopt;
    // "+" stays a plus here, unlike in a query; a Base64 signature may contain one.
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
  // Base64 turns each 3 bytes, or a last part of them, into 4 characters, and EVP_EncodeBlock adds
  // a NUL. SHA-1's 20 bytes need 4 * 7 + 1 = 29; the resize below drops the NUL and leaves 28.
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest,
                                      static_cast<int>(length));
  encoded.resize(static_cast<std::size_t>(written));
  return encoded;
}

}  // namespace

std::string oauthPercentEncode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // The bound keeps bytes of UTF-8 sequences from passing as letters in some locales: "é"
    // becomes "%C3%A9". The hex digits must be upper case, because the encoded text is itself
    // signed.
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

// The fields read from the header are filled in even when the check fails later, so a caller must
// look at `valid` before relying on them.
SignatureCheck verifyOAuthSignature(std::string_view method, std::string_view baseURL,
                                    const Parameters& query, std::string_view authorizationHeader,
                                    std::string_view consumerSecret, std::string_view tokenSecret) {
  SignatureCheck check;
  auto oauth = parseAuthorization(authorizationHeader);
  if (!oauth) {
    check.problem = "no OAuth Authorization header";
    return check;
  }
  std::string signature;
  std::string signatureMethod;
  Parameters parameters;
  for (const auto& [name, value] : *oauth) {
    // The signature cannot cover itself, and RFC 5849 leaves realm out too; every other header
    // parameter is signed.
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
    // The header's value wins; the request's parameters only fill a gap.
    if (name == "oauth_callback" && check.callback.empty())
      check.callback = value;
    if (name == "oauth_verifier" && check.verifier.empty())
      check.verifier = value;
  }
  // Sorted after encoding, because OAuth orders the encoded bytes. Pairs compare by name, then
  // value, so repeated names are kept and get a fixed order.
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
  // Parameters are encoded a second time here: the value "a b" is "a%20b" in the normalized text
  // and "a%2520b" in the base string.
  const std::string baseString =
      upperMethod + "&" + oauthPercentEncode(baseURL) + "&" + oauthPercentEncode(normalized);
  // The "&" stays even when there is no token secret yet, as when asking for a request token: the
  // key is then "secret&".
  const std::string key =
      oauthPercentEncode(consumerSecret) + "&" + oauthPercentEncode(tokenSecret);
  const std::string expected = hmacSha1Base64(key, baseString);
  // The sizes must agree first, since CRYPTO_memcmp reads the same number of bytes from both.
  if (signature.size() != expected.size() ||
      CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0) {
    check.problem = "signature does not match";
    return check;
  }
  check.valid = true;
  return check;
}

// Checking a signature takes the token's secret, so this lets a caller learn which token is meant
// beforehand.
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

Parameters decodedForm(std::string_view form) {
  return parseQuery(form);
}

// Spaces become "%20" and a plus "%2B", so decodedForm gives back the same pairs.
std::string encodedForm(const Parameters& values) {
  std::string body;
  for (const auto& [name, value] : values)
    body += (body.empty() ? "" : "&") + oauthPercentEncode(name) + "=" + oauthPercentEncode(value);
  return body;
}

bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tessary::emulator
