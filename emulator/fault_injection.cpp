/*
 * Decides how a request goes wrong and builds the bodies that go with it. A request takes its
 * fault from FaultTable, waits in HeldRequests if it must, then gets errorBody for a failing
 * status or damagedBody for a spoiled 200 reply. The table and the waiting room each have their
 * own mutex, so a request held for long never blocks set() or take().
 */
#include "emulator/fault_injection.h"

#include <system_error>
#include <utility>

namespace tessary::emulator {
namespace {

// Valid JSON of the wrong kind for the endpoint, built around its normal reply.
std::string wrongKindBody(Endpoint endpoint, std::string body) {
  switch (endpoint) {
    case Endpoint::homeTimeline:
    case Endpoint::mentionsTimeline:
      return R"({"statuses":)" + body + "}";
    case Endpoint::ownedLists:
      return R"({"lists":{"count":0},"next_cursor":0,"next_cursor_str":"0",)"
             R"("previous_cursor":0,"previous_cursor_str":"0"})";
    case Endpoint::verifyCredentials:
      return "[" + body + "]";
    case Endpoint::oauthRequestToken:
      // Cuts at the marker and appends the false value:
      // "oauth_token=a&oauth_callback_confirmed=true" keeps "oauth_token=a". Without the marker,
      // find() gives npos and the whole body is kept.
      return body.substr(0, body.find("&oauth_callback_confirmed=")) +
             "&oauth_callback_confirmed=false";
    case Endpoint::profileImages:
    case Endpoint::oauthAuthorize:
    case Endpoint::oauthAccessToken:
      break;
  }
  return body;
}

}  // namespace

FaultTable::FaultTable(std::filesystem::path failWhileExists)
    : failWhileExists_(std::move(failWhileExists)) {}

void FaultTable::set(Endpoint endpoint, Fault fault) {
  MutexLock lock(mutex_);
  if (fault.times == 0) {
    faults_.erase(endpoint);
  } else {
    faults_[endpoint] = fault;
  }
}

void FaultTable::clear() {
  MutexLock lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultTable::take(Endpoint endpoint) {
  // The file outranks the table and uses up none of its faults. A check that fails counts as no
  // file, since this overload reports errors instead of throwing.
  if (endpoint == Endpoint::homeTimeline && !failWhileExists_.empty()) {
    std::error_code ignored;
    if (std::filesystem::exists(failWhileExists_, ignored))
      return Fault{.status = 503};
  }
  MutexLock lock(mutex_);
  auto found = faults_.find(endpoint);
  if (found == faults_.end())
    return std::nullopt;
  // Copied first because the erase below destroys the entry. With times = 2 the first call leaves
  // 1, the second reaches 0 and erases, and the third finds nothing; a negative count is never
  // lowered.
  Fault fault = found->second;
  if (found->second.times > 0 && --found->second.times == 0)
    faults_.erase(found);
  return fault;
}

bool HeldRequests::hold(std::chrono::milliseconds delay, bool hang) {
  MutexLock lock(mutex_);
  // A request with nothing to wait for is not counted as held, but still learns whether the
  // emulator is stopping.
  if (!hang && delay.count() <= 0)
    return !releasing_;
  ++held_;
  changed_.notifyAll();
  const auto deadline = std::chrono::steady_clock::now() + delay;
  // A wake-up alone proves nothing, so the flag is tested again each time round. A hang ignores
  // the delay and leaves only through release().
  while (!releasing_) {
    if (hang) {
      released_.wait(mutex_);
    } else if (!released_.waitUntil(mutex_, deadline)) {
      break;
    }
  }
  --held_;
  return !releasing_;
}

void HeldRequests::release() {
  {
    MutexLock lock(mutex_);
    // Set under the lock, so that a waiter cannot test the flag, miss the notification and then
    // sleep on.
    releasing_ = true;
  }
  released_.notifyAll();
}

// Call this only once the held requests have left: one that has not yet woken would find the flag
// false again and go on waiting.
void HeldRequests::reset() {
  MutexLock lock(mutex_);
  releasing_ = false;
}

bool HeldRequests::waitForHeld(std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MutexLock lock(mutex_);
  while (held_ < count) {
    if (!changed_.waitUntil(mutex_, deadline))
      return held_ >= count;
  }
  return true;
}

std::string errorBody(int status) {
  switch (status) {
    case 401:
      return R"({"errors":[{"code":89,"message":"Invalid or expired token."}]})";
    case 404:
      return R"({"errors":[{"code":34,"message":"Sorry, that page does not exist."}]})";
    case 429:
      return R"({"errors":[{"code":88,"message":"Rate limit exceeded"}]})";
    case 500:
      return R"({"errors":[{"code":131,"message":"Internal error"}]})";
    case 503:
      return R"({"errors":[{"code":130,"message":"Over capacity"}]})";
    default:
      return R"({"errors":[{"code":0,"message":"Injected failure"}]})";
  }
}

std::string damagedBody(Endpoint endpoint, std::string body, BodyFault fault) {
  switch (fault) {
    case BodyFault::none:
      break;
    case BodyFault::truncated:
      body.resize(body.size() / 2);
      break;
    case BodyFault::malformed:
      if (endpoint == Endpoint::profileImages) {
        body = "this is not a picture";
      } else {
        body.insert(body.size() / 2, "\"}{,:]");
      }
      break;
    case BodyFault::wrongKind:
      body = wrongKindBody(endpoint, std::move(body));
      break;
  }
  return body;
}

}  // namespace tessary::emulator
