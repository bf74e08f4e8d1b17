// Realistic, deterministic Twitter API v1.1 replies as JSON text: a home timeline in the
// extended tweet mode, a mentions timeline, an owned-lists reply and a verify-credentials user.
// The same seed and sizes always give the same bytes, so tests, benchmarks and the demo share it.
//
//   tessary::emulator::SampleData sample({.seed = 7, .homeTimelineCount = 200});
//   std::string reply = sample.homeTimelineJSON();
//
// Const members may be called from any number of threads at once; makeNewerStatus() changes
// the generator and needs the caller to serialise it against every other call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace tessary::emulator {

// 2026-12-16 12:00:00 UTC: a fixed "now" so that the default sample never depends on the day.
inline constexpr std::int64_t kDefaultSampleBaseSeconds = 1797422400;

// The compact JSON array of the first `count` values of `items` (JSON texts themselves), made
// in one allocation of its final size: a timeline reply is most of a megabyte, which a buffer
// grown by steps would copy several times over and then once more into the string.
template <class Items>
std::string joinJsonArray(const Items& items, std::size_t count) {
  count = std::min<std::size_t>(count, std::size(items));
  std::size_t size = 2 + (count > 0 ? count - 1 : 0);
  for (std::size_t i = 0; i < count; ++i)
    size += items[i].size();
  std::string text;
  text.reserve(size);
  text += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0)
      text += ',';
    text += items[i];
  }
  text += ']';
  return text;
}

struct SampleOptions {
  std::uint64_t seed = 1;
  std::size_t homeTimelineCount = 200;
  std::size_t mentionsCount = 50;
  std::size_t listCount = 4;
  std::size_t userCount = 40;
  // The newest status of the home timeline is posted at this moment; the others are older.
  TimePoint baseTime = TimePoint{std::chrono::seconds{kDefaultSampleBaseSeconds}};
  // Profile pictures live at <pictureBaseAddress><user id>/<key>_normal.png, as on the service
  // (removing "_normal" gives the full-size picture). An emulator points this at itself.
  std::string pictureBaseAddress = "https://pbs.twimg.com/profile_images/";
};

// One account of the sample, with what the picture server needs to answer for it.
struct SampleUser {
  std::string id;
  std::string screenName;
  std::string name;
  std::string pictureKey;  // the file name stem of the picture, before "_normal"
  std::uint64_t pictureSeed = 0;
  std::string json;  // the full API user object
};

class SampleData {
 public:
  explicit SampleData(SampleOptions options = {});

  const SampleOptions& options() const { return options_; }

  // Whole replies.
  std::string homeTimelineJSON() const { return joinArray(homeStatuses_); }
  std::string mentionsTimelineJSON() const { return joinArray(mentionStatuses_); }
  std::string ownedListsJSON() const;
  std::string verifyCredentialsJSON() const;

  // The status objects one by one, newest first, so that a server can answer "count".
  const std::vector<std::string>& homeStatuses() const { return homeStatuses_; }
  const std::vector<std::string>& mentionStatuses() const { return mentionStatuses_; }

  // A new home-timeline status posted at `at`, or one second after the newest status made so
  // far when `at` is not later than that; its id is greater than every id made before.
  std::string makeNewerStatus(TimePoint at);

  const std::vector<SampleUser>& users() const { return users_; }
  const SampleUser& account() const { return account_; }
  // The account's or another sample user's entry, or nullptr.
  const SampleUser* findUser(std::string_view id) const;

  // "[" + the first `count` items joined by "," + "]" (all when count exceeds the size).
  static std::string joinArray(std::span<const std::string> items,
                               std::size_t count = static_cast<std::size_t>(-1));

 private:
  struct Generator;

  SampleOptions options_;
  std::vector<SampleUser> users_;
  SampleUser account_;
  std::vector<std::string> homeStatuses_;
  std::vector<std::string> mentionStatuses_;
  std::vector<std::string> lists_;
  std::int64_t newestMillis_ = 0;
  std::uint64_t serial_ = 0;
};

// The Twitter timestamp form of a moment in UTC: "Wed Oct 10 20:19:24 +0000 2018".
std::string formatTwitterTimestamp(TimePoint moment);

}  // namespace tessary::emulator
