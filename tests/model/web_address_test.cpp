/*
 * Checks the test for valid web addresses, which has a quick check in front of a full RFC 3986
 * parser. A table fixes the verdict for typical texts, and a comparison over listed and generated
 * strings shows that the quick check does not change what the parser decides. No network is
 * involved: an address is judged by its spelling alone.
 */
#include "model/web_address.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tessary {
namespace {

// References are accepted as well as full addresses, so "example.com/x" passes as a relative path.
// The empty text is refused, although the grammar would allow it as a reference.
TEST(WebAddress, AcceptsRFC3986URIReferencesOnly) {
  struct Case {
    const char* label;
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"https", "https://pbs.twimg.com/profile_images/1/a_normal.jpg", true},
      {"own scheme", "tessary://feed", true},
      {"bare host and path", "example.com/x", true},
      {"relative path", "/jack/lists/friends", true},
      {"query and fragment", "https://x.example/a?b=c&d=%20#f", true},
      {"empty", "", false},
      {"space", "https://x.example/a b", false},
      {"non-ascii", "https://x.example/\xC3\xA9", false},
      {"bad percent escape", "https://x.example/%zz", false},
      {"lone percent", "https://x.example/100%", false},
      {"angle bracket", "https://x.example/<a>", false},
      {"backslash", "https:\\\\x.example", false},
      {"quote", "https://x.example/\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(isValidWebAddress(c.text), c.valid);
  }
}

// The quick check may only ever say "valid" where the RFC 3986 parser does; so the whole
// verdict is the parser's. Held against it over edge cases and many generated strings.
TEST(WebAddress, QuickCheckNeverDisagreesWithTheParser) {
  std::vector<std::string> texts = {
      "https://pbs.twimg.com/profile_images/1/a_normal.jpg",
      "https://video.twimg.com/ext_tw_video/1/pu/vid/720x1280/a.mp4?tag=12",
      "https://t.co/AbC123",
      "pic.twitter.com/AbC123",
      "twitter.com/jack/status/1/photo/1",
      "tessary://feed",
      "http://1.2.3.4/x",
      "http://999.999.999.999/x",
      "http://a..b/",
      "http://-/",
      "http://./",
      "http://a/b?c?d/e#f?g/h",
      "a://b",
      "a+b-c.d://host",
      "1a://host",
      "://host",
      "http:///path",
      "http://host:80/",
      "http://host:/",
      "http://[::1]/",
      "http://user@host/",
      "http://host#frag#frag",
      "http://host/a#b[c",
      "//host/path",
      "//",
      "/",
      "/a//b",
      "a:b",
      "a/b:c",
      ".",
      "..",
      "~",
      "-a",
      "a b",
      "%41",
      "a%4",
  };
  // The fixed seed gives the same strings on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // Holds forbidden characters too, among them a space, a control character and two bytes outside
  // ASCII, so that both verdicts come up.
  const std::string alphabet = "abcXYZ019-._~:/?#[]@!$&'()*+,;=% \"<>^`{|}\x7f\xc3\xa9";
  const std::vector<std::string> pieces = {
      "http", "https", "://", "//",           "/",   "?",  "#", ":", "@",
      "%20",  "[",     "]",   "host.example", "a-b", "1.2"};
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Between 0 and 7 parts, so empty strings are tried as well.
    const int length = static_cast<int>(random() % 8);
    for (int j = 0; j < length; ++j) {
      if (random() % 2 == 0) {
        text += pieces[random() % pieces.size()];
      } else {
        text += alphabet[random() % alphabet.size()];
      }
    }
    texts.push_back(std::move(text));
  }
  int quick = 0;
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const bool byParser = isValidWebAddressByParser(text);
    // The rule runs one way. A quick yes must be confirmed by the parser, but a quick no proves
    // nothing, as the parser may still accept the text.
    if (isPlainlyValidWebAddress(text)) {
      ++quick;
      EXPECT_TRUE(byParser);
    }
    EXPECT_EQ(isValidWebAddress(text), byParser);
  }
  // The generated strings must exercise the quick path, or the comparison proves nothing.
  EXPECT_GT(quick, 1000);
}

}  // namespace
}  // namespace tessary
