// The OAuth 1.0a side of the emulator that knows nothing of its server: RFC 3986 percent-
// encoding and the form decoding that RFC 5849 takes a query with, and an HMAC-SHA1 signature
// check written independently of any client (on OpenSSL, so that it never shares code with the
// widget's own signer on nettle).
//
//   const SignatureCheck check = verifyOAuthSignature("GET", "http://127.0.0.1:8080/1.1/x.json",
//                                                     query, header, consumerSecret, tokenSecret);
//   if (!check.valid) reply(401, check.problem);
//
// Pure functions of their arguments; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary::emulator {

using Parameters = std::vector<std::pair<std::string, std::string>>;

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
                                    const Parameters& query, std::string_view authorizationHeader,
                                    std::string_view consumerSecret, std::string_view tokenSecret);

// RFC 3986 percent-encoding of everything but the unreserved characters, as OAuth wants it.
std::string oauthPercentEncode(std::string_view text);

// A query or form body ("a=1&b=x+y") decoded, in the order sent; "+" is a space.
Parameters decodedForm(std::string_view form);
// The reverse, as the token endpoints answer: "oauth_token=...&oauth_token_secret=...".
std::string encodedForm(const Parameters& values);

// Equal texts, compared in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace tessary::emulator
