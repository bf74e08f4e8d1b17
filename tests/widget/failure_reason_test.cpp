/*
 * Pins the exact text that reasonForPeople returns for each sort of Error, where only a plain 401
 * status has its message replaced by the advice to sign in again.
 */
#include "widget/failure_reason.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(ReasonForPeople, ARefusedSignInNamesTheCommandThatSignsInAgainAndNothingElseDoes) {
  struct Case {
    const char* label;
    Error error;
    const char* reason;
  };
  // The first and fourth rows both carry status 401, so the status alone must not choose the login
  // text: an error made by notJson keeps its own message.
  const Case cases[] = {
      {"401 refused", Error::status(401, "Invalid or expired token."),
       "The service refused the sign-in (HTTP 401): run `tessaryctl login`"},
      {"429 is not about the sign-in", Error::status(429, "Rate limit exceeded"),
       "HTTP 429: Rate limit exceeded"},
      {"no network", Error::network("Couldn't connect to server"),
       "Request failed: Couldn't connect to server"},
      {"a 401 whose body is not JSON keeps its own message",
       Error::notJson(401, "unexpected character"),
       "HTTP 401: reply is not JSON: unexpected character"},
      {"nobody signed in keeps the service's own line",
       Error::signIn("Nobody is signed in: run `tessaryctl login`"),
       "Nobody is signed in: run `tessaryctl login`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(reasonForPeople(c.error), c.reason);
  }
}

}  // namespace
}  // namespace tessary
