/*
 * Checks OAuth 1.0 request signing from its smallest step up to the finished Authorization header,
 * plus the form body and the nonces that go with it. An address is split into a base address and
 * decoded query parameters, body and OAuth parameters are appended to these, and the list becomes
 * a base string that is hashed with the two secrets. authorizationHeader does all of this in one
 * call, so some tests build the signature by hand and expect the header to carry the same one.
 * Nonce and timestamp are passed in by the caller, which is what lets the results be compared with
 * fixed strings.
 */
#include "twitter_service/api/oauth.h"

#include <gtest/gtest.h>

#include <set>

namespace tessary::api::oauth {
namespace {

// Letters, digits and -._~ pass through, and every other byte becomes % and two upper-case hex
// digits, so the three bytes E2 98 83 give nine characters. Both ends of a request hash the
// encoded text, so a + for a space or a lower-case hex digit would already give another signature.
TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
  struct Case {
    const char* label;
    // A std::string can hold the NUL case: std::string("\0\n", 2) states its length, where a bare
    // literal would end at the NUL and repeat the empty case.
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"unreserved stay", "AZaz09-._~", "AZaz09-._~"},
      {"space is %20, never +", "a b", "a%20b"},
      {"plus", "+", "%2B"},
      {"sub-delims and gen-delims", "!*'();:@&=$,/?#[]",
       "%21%2A%27%28%29%3B%3A%40%26%3D%24%2C%2F%3F%23%5B%5D"},
      {"percent itself", "%", "%25"},
      {"upper-case hex digits", "\x7f", "%7F"},
      {"UTF-8 bytes one by one", "\xE2\x98\x83", "%E2%98%83"},
      {"NUL and control", std::string("\0\n", 2), "%00%0A"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(percentEncode(c.input), c.expected);
  }
}

// The path keeps its escapes as written (/r%20v/X), while the query is decoded exactly once:
// %3D%253D becomes "=%3D", because the %3D that comes out of %253D is not decoded again. A port is
// dropped only where it is the scheme's default, 80 for http and 443 for https.
TEST(SplitAddress, NormalisesTheBaseAddressAndDecodesTheQuery) {
  struct Case {
    const char* label;
    const char* url;
    std::string base;
    // Compared as a vector, so the order in the address counts too: both a3 entries must stay, at
    // their own places, and a name without "=" such as flag has an empty value.
    std::vector<Parameter> query;
  };
  const Case cases[] = {
      {"scheme and host lower case, default port dropped",
       "HTTP://EXAMPLE.COM:80/r%20v/X?id=123",
       "http://example.com/r%20v/X",
       {{"id", "123"}}},
      {"other port kept",
       "https://www.example.net:8080/?q=1",
       "https://www.example.net:8080/",
       {{"q", "1"}}},
      {"https default port dropped",
       "https://api.example.com:443/1.1/a.json",
       "https://api.example.com/1.1/a.json",
       {}},
      {"empty path is /", "https://example.com", "https://example.com/", {}},
      {"fragment dropped", "http://example.com/a#frag", "http://example.com/a", {}},
      {"query decoded, + is a space, repeats kept",
       "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b&a3=2+q&flag",
       "http://example.com/request",
       {{"b5", "=%3D"}, {"a3", "a"}, {"c@", ""}, {"a2", "r b"}, {"a3", "2 q"}, {"flag", ""}}},
      {"IPv6 literal with port", "http://[::1]:8080/x", "http://[::1]:8080/x", {}},
      {"loopback port kept",
       "http://127.0.0.1:41234/1.1/x.json?count=5",
       "http://127.0.0.1:41234/1.1/x.json",
       {{"count", "5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto split = splitAddress(c.url);
    // Fatal, because the next lines dereference the result; a failure here also ends the loop, so
    // later cases do not run.
    ASSERT_TRUE(split.has_value()) << split.error();
    EXPECT_EQ(split->baseAddress, c.base);
    EXPECT_EQ(split->queryParameters, c.query);
  }
}

// The refused addresses have no scheme, a scheme other than http or https, no host, or a user and
// password before the host.
TEST(SplitAddress, RefusesWhatIsNotAnHttpAddress) {
  for (const char* url : {"example.com/a", "ftp://example.com/a", "file:///etc/passwd",
                          "https:///path", "https://user:pw@example.com/", ""}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(splitAddress(url).has_value());
  }
}

// RFC 5849, section 3.4.1.1: the request with query, form body and OAuth parameters.
TEST(SignatureBaseString, MatchesTheRfcExample) {
  auto split = splitAddress("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b");
  ASSERT_TRUE(split.has_value());
  auto parameters = split->queryParameters;
  // The first two are the form body's parameters in decoded form. The list is left unsorted, with
  // oauth_token ahead of oauth_nonce, so the expected text comes out only if signatureBaseString
  // sorts for itself.
  parameters.insert(parameters.end(), {{"c2", ""},
                                       {"a3", "2 q"},
                                       {"oauth_consumer_key", "9djdj82h48djs9d2"},
                                       {"oauth_token", "kkg2d1bg8f75shh5"},
                                       {"oauth_signature_method", "HMAC-SHA1"},
                                       {"oauth_timestamp", "137131201"},
                                       {"oauth_nonce", "7d8f3e4a"}});
  // The method is given in lower case and must come out as POST. Values end up encoded twice, once
  // as parameters and once as part of the whole: "r b" becomes r%20b and then r%2520b. The two a3
  // entries are ordered by value, so "2 q" comes before "a".
  EXPECT_EQ(signatureBaseString("post", split->baseAddress, parameters),
            "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%"
            "253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_"
            "nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%"
            "3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
}

TEST(SignatureBaseString, SortsByEncodedNameThenEncodedValue) {
  // "a%20" sorts before "a%2B" only when compared encoded; "A" before "a" by byte order.
  const std::vector<Parameter> parameters{{"a", "+"}, {"a", " "}, {"b", "1"}, {"A", "2"}};
  // The sorted pairs are A=2, a=%20, a=%2B and b=1; encoding the joined text again turns %20 into
  // %2520 and %2B into %252B.
  EXPECT_EQ(signatureBaseString("GET", "http://h/", parameters),
            "GET&http%3A%2F%2Fh%2F&A%3D2%26a%3D%2520%26a%3D%252B%26b%3D1");
}

// The API documentation's worked example ("Creating a signature").
TEST(Signing, ReproducesTheApiDocumentationExample) {
  // The fields are filled by position: consumer key, consumer secret, token, token secret. All
  // four are strings, so two of them swapped would still compile and show up only as a wrong
  // header or signature.
  const Credentials credentials{"xvz1evFS4wEEPTGEFPHBog",
                                "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw",
                                "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd",
                                "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE"};
  const std::vector<Parameter> body{
      {"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}};
  const std::string url = "https://api.twitter.com/1.1/statuses/update.json?include_entities=true";
  const std::string nonce = "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg";

  // Going step by step first shows where a mismatch begins, in the base string or in the hash; the
  // single call further down must then reach the same signature from the raw address and body.
  auto split = splitAddress(url);
  ASSERT_TRUE(split.has_value());
  auto parameters = split->queryParameters;
  parameters.insert(parameters.end(), body.begin(), body.end());
  // These are the parameters the header will carry, except oauth_signature, which is computed from
  // this list and so cannot be part of it.
  parameters.insert(parameters.end(), {{"oauth_consumer_key", credentials.consumerKey},
                                       {"oauth_nonce", nonce},
                                       {"oauth_signature_method", "HMAC-SHA1"},
                                       {"oauth_timestamp", "1318622958"},
                                       {"oauth_token", credentials.token},
                                       {"oauth_version", "1.0"}});
  const auto baseString = signatureBaseString("POST", split->baseAddress, parameters);
  EXPECT_EQ(baseString,
            "POST&https%3A%2F%2Fapi.twitter.com%2F1.1%2Fstatuses%2Fupdate.json&include_entities%"
            "3Dtrue%26oauth_consumer_key%3Dxvz1evFS4wEEPTGEFPHBog%26oauth_nonce%"
            "3DkYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg%26oauth_signature_method%3DHMAC-SHA1%"
            "26oauth_timestamp%3D1318622958%26oauth_token%3D370773112-"
            "GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb%26oauth_version%3D1.0%26status%3DHello%"
            "2520Ladies%2520%252B%2520Gentlemen%252C%2520a%2520signed%2520OAuth%2520request%"
            "2521");
  // An HMAC-SHA1 digest has 20 bytes, which makes 28 Base64 characters ending in one "=".
  EXPECT_EQ(hmacSha1Signature(baseString, credentials.consumerSecret, credentials.tokenSecret),
            "hCtSmYh+iHYCEqBWrE7C7hYmtUk=");

  auto header = authorizationHeader("POST", url, body, credentials, nonce, "1318622958");
  ASSERT_TRUE(header.has_value()) << header.error();
  // Only the oauth_ parameters appear, sorted by name. include_entities and status are covered by
  // the signature but travel in the address and the body. The signature is percent-encoded here,
  // so its + and = read %2B and %3D.
  EXPECT_EQ(*header,
            "OAuth oauth_consumer_key=\"xvz1evFS4wEEPTGEFPHBog\", "
            "oauth_nonce=\"kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg\", "
            "oauth_signature=\"hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D\", "
            "oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"1318622958\", "
            "oauth_token=\"379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd\", "
            "oauth_version=\"1.0\"");
}

// The OAuth Core 1.0 appendix example: photos.example.net, GET with a query.
TEST(Signing, ReproducesTheOAuthCoreAppendixExample) {
  const Credentials credentials{"dpx95u4j0o4d8s18", "kd24iq12o263ja94", "nnpp935s01sl7vtp",
                                "pfkkdhi9sl3r4s00"};
  auto header =
      authorizationHeader("GET", "http://photos.example.net/photos?file=vacation.jpg&size=original",
                          {}, credentials, "kltj2428dn5320fy", "1191242096");
  ASSERT_TRUE(header.has_value()) << header.error();
  // Comparing the signature alone is enough, since a parameter left out, sorted or encoded
  // differently would change it. Decoded, it reads tR3+Ty81lMeYAr/Fid0kMTYa/WM=.
  EXPECT_NE(header->find("oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\""),
            std::string::npos)
      << *header;
}

TEST(Signing, ConsumerOnlyRequestsCarryNoTokenAndSignWithAnEmptyTokenSecret) {
  const Credentials credentials{"key", "secret", "", ""};
  auto header = authorizationHeader("GET", "https://api.example.com/1.1/a.json?count=5", {},
                                    credentials, "n", "1");
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->find("oauth_token"), std::string::npos);
  // Built without an oauth_token entry, so the signatures agree only if authorizationHeader leaves
  // the empty token out of what it signs and not just out of what it prints.
  const auto base = signatureBaseString("GET", "https://api.example.com/1.1/a.json",
                                        {{"count", "5"},
                                         {"oauth_consumer_key", "key"},
                                         {"oauth_nonce", "n"},
                                         {"oauth_signature_method", "HMAC-SHA1"},
                                         {"oauth_timestamp", "1"},
                                         {"oauth_version", "1.0"}});
  EXPECT_NE(header->find("oauth_signature=\"" +
                         percentEncode(hmacSha1Signature(base, "secret", "")) + "\""),
            std::string::npos);
}

// The sign-in's two POSTs carry oauth_callback or oauth_verifier in the header. Expected
// values computed independently with python3-oauthlib 3.2 (Client.sign, HMAC-SHA1, header
// signature type) from the same inputs.
TEST(Signing, SignsTheSignInStepsAsAnIndependentImplementationDoes) {
  struct Case {
    const char* label;
    std::string url;
    // The request_token step has no token yet, so its last two fields are empty; the access_token
    // step signs with the request token and that token's secret.
    Credentials credentials;
    std::vector<Parameter> protocol;
    std::string nonce;
    std::string timestamp;
    std::string signature;  // percent-encoded, as in the header
  };
  const Case cases[] = {
      {"request_token with oauth_callback=oob",
       "http://127.0.0.1:8080/oauth/request_token",
       {"tessary-demo-consumer-key", "tessary-demo-consumer-secret", "", ""},
       {{"oauth_callback", "oob"}},
       "abc123",
       "1700000000",
       "3Mxvjo91V1yi7ljbXj7d%2FQxvXIQ%3D"},
      {"access_token with oauth_verifier",
       "http://127.0.0.1:8080/oauth/access_token",
       {"tessary-demo-consumer-key", "tessary-demo-consumer-secret", "reqtok", "reqsecret"},
       {{"oauth_verifier", "1234567"}},
       "abc124",
       "1700000001",
       "tyWM%2B1ibbuF55Dfs3%2FxZCJnE1SE%3D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto header =
        authorizationHeader("POST", c.url, {}, c.credentials, c.nonce, c.timestamp, c.protocol);
    ASSERT_TRUE(header.has_value()) << header.error();
    EXPECT_NE(header->find("oauth_signature=\"" + c.signature + "\""), std::string::npos)
        << *header;
    // Each case has exactly one protocol parameter, so front() is valid. Its value, oob or
    // 1234567, holds only unreserved characters and reads the same in the header as here.
    const auto& extra = c.protocol.front();
    EXPECT_NE(header->find(extra.name + "=\"" + extra.value + "\""), std::string::npos);
  }
}

// A method is an HTTP token, so the hyphen in M-SEARCH is fine while a space, a line break or an
// empty text is not. A timestamp is digits only, which lets 0 through and refuses -1 and 1.5.
TEST(Signing, RefusesAMethodThatIsNoTokenAndATimestampThatIsNoNumber) {
  const Credentials credentials{"key", "secret", "", ""};
  struct Case {
    const char* method;
    const char* timestamp;
    const char* fault;  // in the error; nullptr: it signs
  };
  const Case cases[] = {
      {"GET", "1318622958", nullptr},
      {"M-SEARCH", "0", nullptr},
      {"", "1", "the method '' is not an HTTP method"},
      {"G ET", "1", "the method 'G ET' is not an HTTP method"},
      {"GET\r\nX: y", "1", "is not an HTTP method"},
      {"GET", "abc", "the timestamp 'abc' is not a number of seconds"},
      {"GET", "", "the timestamp '' is not a number of seconds"},
      {"GET", "-1", "is not a number of seconds"},
      {"GET", "1.5", "is not a number of seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.timestamp);
    auto header =
        authorizationHeader(c.method, "https://h/1.1/a.json", {}, credentials, "n", c.timestamp);
    if (c.fault == nullptr) {
      EXPECT_TRUE(header.has_value()) << header.error();
    } else {
      ASSERT_FALSE(header.has_value());
      EXPECT_NE(header.error().find(c.fault), std::string::npos) << header.error();
    }
  }
}

// The name lacks the oauth_ prefix; the same value under oauth_callback signs in the sign-in test
// above.
TEST(Signing, RefusesProtocolParametersOutsideTheOAuthNames) {
  const Credentials credentials{"key", "secret", "", ""};
  EXPECT_FALSE(authorizationHeader("POST", "https://h/oauth/request_token", {}, credentials, "n",
                                   "1", {{"callback", "oob"}})
                   .has_value());
}

TEST(FormBody, EncodesAndReadsBackEveryByte) {
  const std::vector<Parameter> cases[] = {
      {},
      {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}},
      {{"a b", "c=d&e"}, {"\xE2\x98\x83", "~-._"}, {"empty", ""}},
  };
  // The empty list matters as well: its body must read back as no parameters, not as one with an
  // empty name.
  for (const auto& parameters : cases) {
    const std::string body = formEncode(parameters);
    SCOPED_TRACE(body);
    // A space has to be written as %20 and a plus as %2B, so neither character may be left in the
    // body.
    EXPECT_EQ(body.find_first_of(" +,!"), std::string::npos);
    EXPECT_EQ(formDecode(body), parameters);
  }
  // Reading is more lenient than writing: + is taken as a space, a name without "=" gets an empty
  // value, and the malformed escape %zz stays as it stands.
  EXPECT_EQ(formDecode("a=1+2&b&c=%zz"),
            (std::vector<Parameter>{{"a", "1 2"}, {"b", ""}, {"c", "%zz"}}));
}

// The first call has an empty nonce, the second an address without a scheme; either must yield an
// error instead of a header.
TEST(Signing, FailsWithoutANonceOrAUsableAddress) {
  const Credentials credentials{"key", "secret", "", ""};
  EXPECT_FALSE(authorizationHeader("GET", "https://h/", {}, credentials, "", "1").has_value());
  EXPECT_FALSE(authorizationHeader("GET", "h/x", {}, credentials, "n", "1").has_value());
}

// 32 hex digits stand for 16 bytes. One source is called 100 times, and a repeated nonce would
// leave fewer than 100 entries in the set.
TEST(RandomNonceSource, GivesDistinctHexNonces) {
  auto source = randomNonceSource();
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const auto nonce = source();
    ASSERT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(nonce);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace tessary::api::oauth
