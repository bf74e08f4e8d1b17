// What the suites expect of each fetch of the service's fetch table, written out on their own
// (not read from the table): one case per fetch, in the order the start-up refresh runs them.
// The suites that test what every fetch does loop over the table and take each fetch's
// expectations from here, so that a new fetch is one more case here.
//
//   for (const TwitterService::Fetch* fetch : TwitterService::fetches()) {
//     const FetchCase& expected = fetchCase(*fetch);
//     EXPECT_EQ(sentQuery, expected.query(accountId));
//   }
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "twitter_service/twitter_service.h"

namespace tessary::testing {

struct FetchCase {
  using Query = std::vector<std::pair<std::string, std::string>>;

  std::string_view fetch;        // its name in the table
  const char* label;             // the name of its test cases
  const char* path;              // under the API's base address
  Query fixedQuery;              // the parameters it always sends, in order
  const char* accountParameter;  // the parameter naming the account, sent last; "" for none
  // The reading failure of the emulator's reply of the wrong JSON kind.
  const char* wrongKindText;
  // What precedes a request failure's printed line (the feed's goes to its completion).
  const char* requestFailurePrefix;

  // The query as sent for the account `accountId`.
  Query query(const std::string& accountId) const {
    Query sent = fixedQuery;
    if (*accountParameter != '\0')
      sent.emplace_back(accountParameter, accountId);
    return sent;
  }
  // "path?name=value&...", as the query's values need no escaping.
  std::string target(const std::string& accountId) const {
    std::string text = path;
    const Query sent = query(accountId);
    for (std::size_t i = 0; i < sent.size(); ++i)
      text += (i == 0 ? "?" : "&") + sent[i].first + "=" + sent[i].second;
    return text;
  }
};

inline const std::vector<FetchCase>& fetchCases() {
  static const std::vector<FetchCase> cases = {
      {"home",
       "Feed",
       "statuses/home_timeline.json",
       {{"count", "200"}, {"include_entities", "true"}, {"tweet_mode", "extended"}},
       "",
       "(top level): wrong kind: expected an array",
       ""},
      {"mentions",
       "Mentions",
       "statuses/mentions_timeline.json",
       {{"count", "50"}, {"tweet_mode", "extended"}},
       "",
       "(top level): wrong kind: expected an array",
       ""},
      {"user",
       "CurrentUser",
       "account/verify_credentials.json",
       {},
       "",
       "(top level): wrong kind: expected an object, found an array",
       "Error: "},
      {"lists",
       "Lists",
       "lists/ownerships.json",
       {},
       "user_id",
       "lists: wrong kind: expected an array, found an object",
       ""},
  };
  return cases;
}

// The row of the fetch table labelled `name` ("home", "mentions", "user", "lists").
inline const TwitterService::Fetch& fetchNamed(std::string_view name) {
  for (const TwitterService::Fetch* fetch : TwitterService::fetches()) {
    if (fetch->name == name)
      return *fetch;
  }
  ADD_FAILURE() << "no fetch is named " << name;
  return *TwitterService::fetches().front();
}

// The case of `fetch`; a failure (and the first case) when it has none yet.
inline const FetchCase& fetchCase(const TwitterService::Fetch& fetch) {
  for (const FetchCase& c : fetchCases()) {
    if (c.fetch == fetch.name)
      return c;
  }
  ADD_FAILURE() << "the fetch \"" << fetch.name
                << "\" needs its case in tests/support/fetch_cases.h";
  return fetchCases().front();
}

}  // namespace tessary::testing
