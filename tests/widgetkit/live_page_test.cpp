/*
 * Checks that text from outside can't turn into markup in the live page. The escaping functions
 * are tested on their own first, then livePageHtml with a hostile title and status, and last the
 * source of the page's script.
 */
#include "widgetkit/live_page.h"

#include "base/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary::widgetkit {
namespace {

bool holds(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(LivePageEscaping, MarkupFromOutsideStaysText) {
  struct Case {
    const char* label;
    std::string_view text;
    std::string_view html;
    std::string_view json;
  };
  const Case cases[] = {
      {"a tag", "<b>hi</b>", "&lt;b&gt;hi&lt;/b&gt;", "\\u003cb\\u003ehi\\u003c/b\\u003e"},
      {"closing the script element", "</script><script>alert(1)</script>",
       "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;",
       "\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e"},
      {"quotes leave no attribute", R"(" onload="x' )", "&quot; onload=&quot;x&#39; ",
       R"(" onload="x' )"},
      {"an entity stays as written", "&amp;", "&amp;amp;", "\\u0026amp;"},
      {"a comment opener", "<!--", "&lt;!--", "\\u003c!--"},
      {"plain text and UTF-8 pass", "Grüße ❤️", "Grüße ❤️", "Grüße ❤️"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(htmlEscaped(c.text), c.html);
    EXPECT_EQ(scriptSafeJson(c.text), c.json);
  }
}

TEST(LivePage, AStatusWithMarkupCannotLeaveItsScriptElement) {
  // A tweet's URL or a failure reason from the service, as it would arrive in the status.
  const std::string status =
      R"({"reason":"</script><img src=x onerror=alert(1)>","widgetURL":"https://x/<b>"})";
  const std::string page =
      livePageHtml({"My <Widget>", {{WidgetFamily::systemMedium, {338, 158}}}}, status);
  EXPECT_FALSE(holds(page, "<img src=x")) << page;
  EXPECT_FALSE(holds(page, "<b>"));
  EXPECT_TRUE(holds(page, "<title>My &lt;Widget&gt;</title>"));
  // Exactly one closing tag for the status element: its own.
  const auto start = page.find(R"(<script type="application/json" id="initial-status">)");
  ASSERT_NE(start, std::string::npos);
  const auto end = page.find("</script>", start);
  // Looks beyond the first closing tag. The reason text holds such a tag too, so an unescaped copy
  // would end the element early and leave the real one to be found here.
  EXPECT_EQ(page.find("</script>", end + 1), std::string::npos);
  EXPECT_TRUE(holds(page, R"(<figure class="widget" data-family="systemMedium")"));
  EXPECT_TRUE(holds(page, R"(width="338" height="158")"));
}

TEST(LivePage, TheScriptPutsServiceTextsInTheDomOnlyAsText) {
  // A search through the script's source, not a run in a browser: the names looked for are ways to
  // have a string parsed as markup.
  const std::string script(livePageScript());
  EXPECT_FALSE(holds(script, "innerHTML"));
  EXPECT_FALSE(holds(script, "outerHTML"));
  EXPECT_FALSE(holds(script, "insertAdjacentHTML"));
  EXPECT_FALSE(holds(script, "document.write"));
}

}  // namespace
}  // namespace tessary::widgetkit
