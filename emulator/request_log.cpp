/*
 * Keeps the latest answered requests as records and as printable lines, in two queues that
 * record() fills and trims in step, and wakes those blocked in waitForAnswers(); answeredCount_
 * keeps rising past the trimming until clear() resets it.
 */
#include "emulator/request_log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tessary::emulator {

RequestLog::RequestLog(RequestLogOptions options) : options_(options) {}

void RequestLog::record(RecordedRequest entry) {
  std::string line = entry.method + " " + entry.path + " " + std::to_string(entry.status);
  if (!entry.tokenLabel.empty())
    line += " token=" + entry.tokenLabel;
  {
    MutexLock lock(mutex_);
    lines_.push_back(line);
    records_.push_back(std::move(entry));
    ++answeredCount_;
    while (records_.size() > std::max<std::size_t>(options_.kept, 1)) {
      records_.pop_front();
      lines_.pop_front();
    }
  }
  answered_.notifyAll();
  if (options_.print)
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::vector<RecordedRequest> RequestLog::requests() const {
  MutexLock lock(mutex_);
  return {records_.begin(), records_.end()};
}

std::vector<std::string> RequestLog::lines() const {
  MutexLock lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void RequestLog::clear() {
  MutexLock lock(mutex_);
  records_.clear();
  lines_.clear();
  answeredCount_ = 0;
}

// Compares with the total since the last clear(), which can exceed the number of requests kept.
// The deadline is fixed once, so early wake-ups do not lengthen the wait.
bool RequestLog::waitForAnswers(std::size_t count, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MutexLock lock(mutex_);
  while (answeredCount_ < count) {
    if (!answered_.waitUntil(mutex_, deadline))
      return answeredCount_ >= count;
  }
  return true;
}

}  // namespace tessary::emulator
