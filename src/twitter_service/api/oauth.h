// OAuth 1.0a request signing (HMAC-SHA1): percent-encoding, the signature base string, the
// signature and the Authorization header value, as pure functions of their inputs.
//
//   auto header = oauth::authorizationHeader("GET", url, {}, credentials, nonce, timestamp);
//   // header: "OAuth oauth_consumer_key=\"...\", oauth_nonce=\"...\", ..."
//
// Every function is pure and may be called from any thread. The default nonce source reads
// the process's cryptographic random generator and is thread-safe too.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::api::oauth {

struct Parameter {
  std::string name;
  std::string value;
  friend bool operator==(const Parameter&, const Parameter&) = default;
};

struct Credentials {
  std::string consumerKey;
  std::string consumerSecret;
  std::string token;        // empty: a request without a user token
  std::string tokenSecret;  // empty when there is no token
};

// Encodes every byte except the unreserved characters of RFC 3986 (ALPHA, DIGIT, "-", ".",
// "_", "~") as %XX with upper-case hexadecimal digits.
std::string percentEncode(std::string_view text);

// A request address split the way signing needs it: the base address (scheme and host in
// lower case, default port dropped, no query or fragment) and the query's parameters,
// decoded.
struct SplitAddress {
  std::string baseAddress;
  std::vector<Parameter> queryParameters;
};

// Fails with a short cause when the text is not an absolute http or https address.
std::expected<SplitAddress, std::string> splitAddress(std::string_view url);

// method "&" encoded base address "&" encoded parameter string, where the parameter string
// is every parameter encoded, sorted by encoded name then encoded value, joined as
// name=value with "&".
std::string signatureBaseString(std::string_view method, std::string_view baseAddress,
                                const std::vector<Parameter>& parameters);

// Base64 of HMAC-SHA1 over the base string, keyed by the encoded secrets joined with "&".
std::string hmacSha1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret);

// The Authorization header value for one request. The request's own parameters are those of
// the address's query plus `extraParameters` (the form parameters of a POST body, if any),
// and all of them are signed. `protocolParameters` are further oauth_* parameters that
// travel in the header and are signed with it (oauth_callback, oauth_verifier).
// The OAuth parameters appear sorted by name, each as name="encoded value", joined by ", ".
// A method that is not an HTTP token ("", "G ET") or a timestamp that is not digits fails.
std::expected<std::string, std::string> authorizationHeader(
    std::string_view method, std::string_view url, const std::vector<Parameter>& extraParameters,
    const Credentials& credentials, std::string_view nonce, std::string_view timestamp,
    const std::vector<Parameter>& protocolParameters = {});

// An application/x-www-form-urlencoded body: each name and value percent-encoded as above,
// joined as name=value with "&", in the order given.
std::string formEncode(const std::vector<Parameter>& parameters);

// Reads form-encoded text (a query or a form body): "+" is a space, %XX a byte; a pair
// without "=" has an empty value. Order is kept.
std::vector<Parameter> formDecode(std::string_view text);

// Produces one nonce per call; an empty text means no random bytes were available.
using NonceSource = std::function<std::string()>;

// 32 hexadecimal digits from 16 bytes of the kernel's cryptographic generator (getrandom).
NonceSource randomNonceSource();

}  // namespace tessary::api::oauth
