// The threads a surface runs a sign-in's requests on, so that the surface never waits for the
// service: each is joined, never left behind, and stopping them cancels the attempts they work
// for first, so a surface that goes (the program quitting in the middle of a sign-in) waits
// about a second at most and leaves no thread running into what it frees.
//
//   SignInWorkers workers;
//   workers.run(attempt, [attempt] { land(attempt->begin()); });
//   workers.stopAll();                 // also on destruction
//
// Thread-safe; stopAll (and the destructor) never from one of its own workers.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "base/mutex.h"
#include "widgetkit/account_actions.h"

namespace tessary::widgetkit {

class SignInWorkers {
 public:
  SignInWorkers() = default;
  SignInWorkers(const SignInWorkers&) = delete;
  SignInWorkers& operator=(const SignInWorkers&) = delete;
  ~SignInWorkers() { stopAll(); }

  // Runs `work` on a thread of its own, for `attempt`; workers that ended are joined here.
  void run(std::shared_ptr<SignInAttempt> attempt, std::function<void()> work);

  // Cancels the attempt of every worker still running, then joins them all. Workers started
  // later run as usual (and are stopped by the next call).
  void stopAll();

 private:
  struct Worker {
    std::shared_ptr<SignInAttempt> attempt;
    std::shared_ptr<std::atomic<bool>> ended;
    std::thread thread;
  };

  Mutex mutex_;
  std::list<Worker> workers_ GUARDED_BY(mutex_);
};

}  // namespace tessary::widgetkit
