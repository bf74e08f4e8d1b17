#include <gtest/gtest.h>

#include <string>

#include "widgetkit/live_page_surface.h"

namespace tessary::widgetkit {
namespace {

// The page and the Shell extension read the status file's form with the account beside it:
// the reason stays the host's, word for word, for whatever reads it as it was.
TEST(LivePageStatus, TheStatusFilesFormWithTheAccount) {
  struct Case {
    AccountState account;
    const char* shown;
  };
  const Case cases[] = {
      {AccountState::usable, R"("account":"usable")"},
      {AccountState::gone, R"("account":"gone")"},
      {AccountState::refused, R"("account":"refused")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    SurfaceFrame frame;
    frame.status.request = "placeholder";
    frame.status.stale = true;
    frame.status.reason = "Nobody is signed in: run `tessaryctl login`";
    frame.account = c.account;
    const std::string page = toJsonText(livePageStatusJson(frame));
    const std::string file = toJsonText(watchStatusJson(frame.status));
    EXPECT_NE(page.find(c.shown), std::string::npos) << page;
    // Everything the file holds, in its order, then the account.
    ASSERT_EQ(file.back(), '}');
    EXPECT_EQ(page, file.substr(0, file.size() - 1) + "," + c.shown + "}");
  }
}

}  // namespace
}  // namespace tessary::widgetkit
