// The world the emulator serves: the sample account, its followings' home timeline (which
// grows by one or two statuses per request, so that a client's merge meets real news), its
// mentions and lists, and which pictures belong to whom.
//
//   SampleWorld world;
//   world.reset(sampleOptions);                       // at every start
//   const ApiReply reply = world.reply(Endpoint::homeTimeline, {{"count", "20"}}, now);
//
// Thread-safe; the account of a world never reset is the one a reset with the same options
// would make (it does not depend on the picture address).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/mutex.h"
#include "emulator/endpoints.h"
#include "emulator/oauth_signature.h"
#include "emulator/sample_data.h"

namespace tessary::emulator {

struct ApiReply {
  int status = 200;
  std::string body;
};

struct AccountName {
  std::string id;
  std::string screenName;
};

class SampleWorld {
 public:
  explicit SampleWorld(SampleOptions options);
  ~SampleWorld();

  // A fresh world from `options` (the emulator's own picture address in them).
  void reset(SampleOptions options);
  // The reply of an API endpoint (the four under "/1.1/"); 404 for any other.
  ApiReply reply(Endpoint endpoint, const Parameters& query, TimePoint now);
  AccountName account() const;
  // The seed of the picture a user's `key` names; nothing when the user or key is not known.
  std::optional<std::uint64_t> pictureSeed(std::string_view userId, std::string_view key) const;

 private:
  const SampleOptions firstOptions_;
  mutable Mutex mutex_;
  std::unique_ptr<SampleData> sample_ GUARDED_BY(mutex_);
  std::deque<std::string> home_ GUARDED_BY(mutex_);
  std::uint64_t homeRequests_ GUARDED_BY(mutex_) = 0;
};

}  // namespace tessary::emulator
