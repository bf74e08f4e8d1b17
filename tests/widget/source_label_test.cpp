// Source labels cut from hostile anchors: "</a" is taken out of the anchor text as it came, in
// one pass, so what a removal brings together stays (the label shows the sender's own text).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "widget/tweet_view.h"

namespace tessary {
namespace {

TEST(SourceLabelTest, ClosingTagsAreRemovedInOnePassOverTheAnchorText) {
  struct Case {
    const char* label;
    const char* source;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"joined once", "<a>x<</a/ay", "x</ay"},
      {"joined twice", "<a><<</a/a/a", "<</a/a"},
      {"two in a row", "<a>Client</a</a>", "Client"},
      {"between words", "<a>Tom </a Jerry</a>", "Tom  Jerry"},
      {"lookalikes kept", "<a>a</b </A", "a</b </A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sourceLabel(c.source), c.expected);
  }
}

}  // namespace
}  // namespace tessary
