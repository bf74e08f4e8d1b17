// Where a widget tells its host why a request got no answer: the provider calls its sink with
// the failure as a value (kind, message, HTTP status), and the host reads the latest one
// reported while its request was pending, to mark the shown entry stale with that reason (and,
// on a refused credential, to suggest signing in again).
//
//   auto reports = std::make_shared<FailureReports>();
//   FailureSink sink = reports->sink();           // handed to the provider
//   const auto mark = reports->mark();
//   ... ask the provider; it may call sink(error) on any thread ...
//   std::optional<Error> why = reports->latestSince(mark);
//
// Thread-safe: any thread may report while another reads. A sink holds the reports it feeds,
// so a late failure from a provider's thread never reaches a destroyed object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace tessary::widgetkit {

using FailureSink = std::function<void(const Error& error)>;

class FailureReports : public std::enable_shared_from_this<FailureReports> {
 public:
  void report(Error error) EXCLUDES(mutex_);
  // A function that reports here; callable from any thread, for as long as anyone holds it.
  FailureSink sink();

  // How many failures have been reported so far.
  std::uint64_t mark() const EXCLUDES(mutex_);
  // The latest failure reported after `mark`, if any.
  std::optional<Error> latestSince(std::uint64_t mark) const EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::uint64_t count_ GUARDED_BY(mutex_) = 0;
  std::optional<Error> latest_ GUARDED_BY(mutex_);
};

}  // namespace tessary::widgetkit
