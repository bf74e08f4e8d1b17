// The one reading of an http or https address, shared by the web reader, the settings, the
// page's links and the picture reader.
#include "base/web_scheme.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tessary {
namespace {

TEST(WebScheme, ReadsTheSchemeWithoutCaseAndAHostOnlyAfterTwoSlashes) {
  struct Case {
    std::string_view address;
    bool scheme;  // hasWebScheme
    bool web;     // isWebAddress
  };
  const Case cases[] = {
      {"https://example.com/a.png", true, true},
      {"http://127.0.0.1:8080/", true, true},
      {"HTTP://EXAMPLE.COM", true, true},
      {"hTTpS://x", true, true},
      {"http:/tmp/a.png", true, false},
      {"http:a.png", true, false},
      {"https:", true, false},
      {"httpx://example.com", false, false},
      {"ftp://example.com", false, false},
      {"file:///etc/passwd", false, false},
      {"//example.com/a.png", false, false},
      {" http://example.com", false, false},
      {"example.com/http://", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(hasWebScheme(c.address), c.scheme);
    EXPECT_EQ(isWebAddress(c.address), c.web);
  }
}

}  // namespace
}  // namespace tessary
