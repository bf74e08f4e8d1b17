/*
 * Answers the emulator's API requests from one SampleData, which reset() builds and swaps in.
 * Until the first reset, reply() gives 404 and pictureSeed() nothing, while account() still
 * answers from the constructor's options. The home timeline lives in home_, a copy that grows with
 * requests, so it and the request counter start over with each reset. One mutex guards all three.
 */
#include "emulator/sample_world.h"

#include <algorithm>
#include <utility>

#include "emulator/fault_injection.h"

namespace tessary::emulator {
namespace {

// The largest page the API serves: older statuses could never be asked for again.
constexpr std::size_t kMaxHomeStatuses = 200;

constexpr std::string_view kNoLists =
    R"({"lists":[],"next_cursor":0,"next_cursor_str":"0","previous_cursor":0,"previous_cursor_str":"0"})";

// The service's "count": 20 when missing or unreadable, held to 1..200.
std::size_t countParameter(const Parameters& query) {
  for (const auto& [name, value] : query) {
    if (name != "count")
      continue;
    try {
      std::size_t used = 0;
      // "500" becomes 200 and "-3" becomes 1, but "20x" stops short of the end and gives 20. stol
      // throws on text without a number or out of range, which also gives 20. The first "count"
      // decides when there are several.
      const long count = std::stol(value, &used);
      if (used != value.size())
        return 20;
      return static_cast<std::size_t>(std::clamp(count, 1l, 200l));
    } catch (...) {
      return 20;
    }
  }
  return 20;
}

}  // namespace

SampleWorld::SampleWorld(SampleOptions options) : firstOptions_(std::move(options)) {}

SampleWorld::~SampleWorld() = default;

void SampleWorld::reset(SampleOptions options) {
  // Built before the lock is taken, so requests wait only for the swap, and a constructor that
  // throws leaves the old world in place.
  auto sample = std::make_unique<SampleData>(std::move(options));
  MutexLock lock(mutex_);
  home_.assign(sample->homeStatuses().begin(), sample->homeStatuses().end());
  homeRequests_ = 0;
  sample_ = std::move(sample);
}

ApiReply SampleWorld::reply(Endpoint endpoint, const Parameters& query, TimePoint now) {
  MutexLock lock(mutex_);
  if (sample_) {
    switch (endpoint) {
      case Endpoint::homeTimeline: {
        // Requests after a reset add 1, 2, 1, 2... statuses, each pushed to the front; a full
        // timeline of 200 that gains two drops its two oldest.
        const int fresh = 1 + static_cast<int>(homeRequests_++ % 2);
        for (int i = 0; i < fresh; ++i)
          home_.push_front(sample_->makeNewerStatus(now));
        while (home_.size() > kMaxHomeStatuses)
          home_.pop_back();
        return {200, joinJsonArray(home_, countParameter(query))};
      }
      case Endpoint::mentionsTimeline:
        return {200, SampleData::joinArray(sample_->mentionStatuses(), countParameter(query))};
      case Endpoint::ownedLists:
        for (const auto& [name, value] : query) {
          if ((name == "user_id" && value != sample_->account().id) ||
              (name == "screen_name" && value != sample_->account().screenName)) {
            return {200, std::string(kNoLists)};
          }
        }
        return {200, sample_->ownedListsJSON()};
      case Endpoint::verifyCredentials:
        return {200, sample_->verifyCredentialsJSON()};
      case Endpoint::profileImages:
      case Endpoint::oauthRequestToken:
      case Endpoint::oauthAuthorize:
      case Endpoint::oauthAccessToken:
        break;
    }
  }
  return {404, errorBody(404)};
}

AccountName SampleWorld::account() const {
  {
    MutexLock lock(mutex_);
    if (sample_)
      return {sample_->account().id, sample_->account().screenName};
  }
  // The lock is released by now: firstOptions_ is const and needs none. The temporary sample is
  // built on each call until a reset.
  const SampleData unserved(firstOptions_);
  return {unserved.account().id, unserved.account().screenName};
}

std::optional<std::uint64_t> SampleWorld::pictureSeed(std::string_view userId,
                                                      std::string_view key) const {
  MutexLock lock(mutex_);
  if (!sample_)
    return std::nullopt;
  const SampleUser* user = sample_->findUser(userId);
  if (!user || user->pictureKey != key)
    return std::nullopt;
  return user->pictureSeed;
}

}  // namespace tessary::emulator
