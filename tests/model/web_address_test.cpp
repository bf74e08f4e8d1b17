#include "model/web_address.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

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

}  // namespace
}  // namespace tessary
