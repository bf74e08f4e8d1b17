// Source labels cut from hostile anchors: what the label row shows never keeps a "</a".
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "widget/tweet_view.h"

namespace tessary {
namespace {

TEST(SourceLabelTest, RemovingClosingTagsLeavesNoClosingTagBehind) {
  struct Case {
    const char* label;
    const char* source;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"joined once", "<a>x<</a/ay", "xy"},
      {"joined twice", "<a><<</a/a/a", ""},
      {"joined at the end", "<a>Client<</a/a", "Client"},
      {"joined between words", "<a>Tom <</a/a Jerry</a>", "Tom  Jerry"},
      {"lookalike kept", "<a>a</b </A", "a</b </A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto label = sourceLabel(c.source);
    EXPECT_EQ(label, c.expected);
    if (label) {
      EXPECT_EQ(label->find("</a"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tessary
