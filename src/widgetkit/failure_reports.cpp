/*
 * Keeps the newest failure and a running count; a count above an earlier mark shows that something
 * was reported since.
 */
#include "widgetkit/failure_reports.h"

#include <utility>

namespace tessary::widgetkit {

void FailureReports::report(Error error) {
  MutexLock lock(mutex_);
  ++count_;
  latest_ = std::move(error);
}

FailureSink FailureReports::sink() {
  // shared_from_this throws std::bad_weak_ptr unless a shared_ptr already owns the object.
  return [reports = shared_from_this()](const Error& error) { reports->report(error); };
}

std::uint64_t FailureReports::mark() const {
  MutexLock lock(mutex_);
  return count_;
}

std::optional<Error> FailureReports::latestSince(std::uint64_t mark) const {
  MutexLock lock(mutex_);
  if (count_ <= mark)
    return std::nullopt;
  return latest_;
}

}  // namespace tessary::widgetkit
