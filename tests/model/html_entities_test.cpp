#include "model/html_entities.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(DecodeHTMLEntities, DecodesOnePassLeftToRight) {
  struct Case {
    const char* label;
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"no references", "plain text", "plain text"},
      {"empty", "", ""},
      {"named amp and lt", "Tom &amp; Jerry &lt;3", "Tom & Jerry <3"},
      {"all seven named", "&quot;&amp;&apos;&lt;&gt;&nbsp;&diams;", "\"&'<>\xC2\xA0\xE2\x99\xA6"},
      {"named lookup is case-sensitive", "&AMP;&Lt;", "&AMP;&Lt;"},
      {"ampersand without semicolon keeps the rest", "a & b &lt", "a & b &lt"},
      {"unknown name stays with its semicolon", "x &copy; y", "x &copy; y"},
      {"entity runs to the first semicolon", "&amp &lt;", "&amp &lt;"},
      {"decimal", "&#65;", "A"},
      {"hex lower x", "&#x42;", "B"},
      {"hex upper X", "&#X43;", "C"},
      {"hex letters either case", "&#x2666;&#X2666;&#x2a;", "\xE2\x99\xA6\xE2\x99\xA6*"},
      {"surrogate stays", "&#xD800;", "&#xD800;"},
      {"above U+10FFFF stays", "&#1114112;", "&#1114112;"},
      {"largest scalar decodes", "&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"hex without digits stays", "&#x;", "&#x;"},
      {"decimal without digits stays", "&#;", "&#;"},
      {"over 32 bits stays", "&#4294967361;", "&#4294967361;"},
      {"sign is not a digit", "&#+65;", "&#+65;"},
      {"hex letter in decimal stays", "&#6a;", "&#6a;"},
      {"double escaped reads once", "&amp;lt;", "&lt;"},
      {"adjacent references", "&lt;&gt;", "<>"},
      {"text around", "a&gt;b;c", "a>b;c"},
      {"emoji untouched", "\xF0\x9F\x98\x80 &amp;", "\xF0\x9F\x98\x80 &"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decodeHTMLEntities(c.input), c.expected);
  }
}

}  // namespace
}  // namespace tessary
