// What the emulator answered: the latest requests as records and as the lines it prints, so
// that tests can see what a client sent and an emulator serving a demo for weeks stays the
// same size; and a count of every answer for those who wait for one.
//
//   RequestLog log({.kept = 1000, .print = true});
//   log.record(std::move(entry));                // "GET /1.1/statuses/home_timeline.json 200"
//   log.waitForAnswers(3, std::chrono::seconds(5));
//
// Thread-safe; prints outside its lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "emulator/oauth_signature.h"

namespace tessary::emulator {

// One request as the emulator saw it. Holds no secret; the token itself stays in memory
// (the log shows only its label).
struct RecordedRequest {
  std::string method;
  std::string path;
  Parameters query;         // decoded, in the order sent
  Parameters form;          // a form body's, decoded
  std::string consumerKey;  // from the Authorization header
  std::string token;        // empty when none was sent
  // Which token signed it: "demo", "sign-in-N" (the Nth access token issued), "request-N"
  // (the Nth request token), "unknown", or empty when none was sent.
  std::string tokenLabel;
  bool authenticated = false;
  int status = 0;
};

struct RequestLogOptions {
  std::size_t kept = 1000;  // how many of the latest requests are kept (at least one)
  bool print = true;        // one line per request on standard error
};

class RequestLog {
 public:
  explicit RequestLog(RequestLogOptions options);

  void record(RecordedRequest entry);

  std::vector<RecordedRequest> requests() const;
  // "GET /1.1/statuses/home_timeline.json 200", followed by " token=LABEL" when the request
  // carried a token.
  std::vector<std::string> lines() const;
  // Forgets the kept requests and starts counting answers again.
  void clear();
  // Waits until at least `count` requests have been answered or `limit` passes.
  bool waitForAnswers(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  const RequestLogOptions options_;
  mutable Mutex mutex_;
  mutable CondVar answered_;
  std::deque<RecordedRequest> records_ GUARDED_BY(mutex_);
  std::deque<std::string> lines_ GUARDED_BY(mutex_);
  std::size_t answeredCount_ GUARDED_BY(mutex_) = 0;
};

}  // namespace tessary::emulator
