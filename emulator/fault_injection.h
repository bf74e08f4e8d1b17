// How the emulator is told to fail in the ways the real service does: per endpoint, a status,
// a delay, a hang, a damaged body or a picture that must not become one, for a number of
// requests or for all; and the waiting room where delayed and hung requests sit until their
// time or until the emulator stops.
//
//   FaultTable faults;
//   faults.set(Endpoint::homeTimeline, {.status = 503, .times = 1});
//   const Fault fault = faults.take(Endpoint::homeTimeline).value_or(Fault{});
//   if (!held.hold(fault.delay, fault.hang)) reply(503, errorBody(503));  // stopped meanwhile
//
// Both classes are thread-safe; neither calls out while it holds its lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "emulator/endpoints.h"

namespace tessary::emulator {

// A 200 reply with a damaged body. wrongKind is valid JSON of the wrong kind: an object
// where a timeline's array or the lists' array is expected, an array where the account
// object is expected; for request_token, a reply with oauth_callback_confirmed=false.
enum class BodyFault { none, malformed, truncated, wrongKind };

// A profile picture served with status 200 that must not become a picture: HTML text, the
// first half of the PNG, or a small PNG whose header claims 100000 x 100000 pixels and whose
// zlib stream inflates to far more than it weighs (a decompression bomb).
enum class PictureFault { none, notAnImage, truncated, enormousDimensions };

// How one endpoint misbehaves. A default Fault behaves normally.
struct Fault {
  int status = 0;                             // 0: the normal status; else 401, 429, 500, 503, ...
  std::chrono::milliseconds delay{0};         // before answering; cut short by stop()
  bool hang = false;                          // never answer until stop()
  BodyFault body = BodyFault::none;           // a 200 reply whose body does not read
  int times = -1;                             // how many requests it applies to; -1: all
  PictureFault picture = PictureFault::none;  // Endpoint::profileImages only
};

class FaultTable {
 public:
  // While `failWhileExists` exists the home timeline answers 503; empty: never.
  explicit FaultTable(std::filesystem::path failWhileExists = {});

  // A fault with times == 0 clears the endpoint's.
  void set(Endpoint endpoint, Fault fault);
  void clear();
  // The fault that applies to the next request to `endpoint`, counted as used.
  std::optional<Fault> take(Endpoint endpoint);

 private:
  const std::filesystem::path failWhileExists_;
  Mutex mutex_;
  std::map<Endpoint, Fault> faults_ GUARDED_BY(mutex_);
};

// Delayed and hung requests, released all at once when the emulator stops.
class HeldRequests {
 public:
  // Waits for `delay`, or until release() when `hang`; false once released (also when it was
  // released before the call).
  bool hold(std::chrono::milliseconds delay, bool hang);
  // Lets every held request go, and every later one straight through with false.
  void release();
  // Holds requests again, after a release (the emulator starting again).
  void reset();
  // Waits until at least `count` requests are held or `limit` passes.
  bool waitForHeld(std::size_t count, std::chrono::milliseconds limit);

 private:
  Mutex mutex_;
  CondVar released_;  // the held requests wait on it
  CondVar changed_;   // waitForHeld() waits on it
  bool releasing_ GUARDED_BY(mutex_) = false;
  std::size_t held_ GUARDED_BY(mutex_) = 0;
};

// The service's error body for a status: {"errors":[{"code":..,"message":..}]}.
std::string errorBody(int status);
// A good reply's body damaged as `fault` says (a picture's bytes too).
std::string damagedBody(Endpoint endpoint, std::string body, BodyFault fault);

}  // namespace tessary::emulator
