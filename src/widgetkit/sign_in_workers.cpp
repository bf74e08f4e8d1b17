/*
 * Keeps one thread per piece of work in a locked list; workers are taken off the list under the
 * lock and joined after it is released, so no join blocks another caller.
 */
#include "widgetkit/sign_in_workers.h"

#include <iterator>
#include <utility>

namespace tessary::widgetkit {

void SignInWorkers::run(std::shared_ptr<SignInAttempt> attempt, std::function<void()> work) {
  std::list<Worker> ended;
  {
    MutexLock lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      // Taken before the splice, which moves the node into the other list and would lead the walk
      // there.
      auto next = std::next(it);
      if (it->ended->load())
        ended.splice(ended.end(), workers_, it);
      it = next;
    }
    auto flag = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{std::move(attempt), flag, std::thread([flag, work = std::move(work)] {
                                work();
                                flag->store(true);
                              })});
  }
  // Joined outside the lock: each has ended or is about to.
  for (Worker& worker : ended)
    worker.thread.join();
}

void SignInWorkers::stopAll() {
  std::list<Worker> running;
  {
    MutexLock lock(mutex_);
    running.swap(workers_);
  }
  // All attempts are cancelled before the first join, so the waits overlap instead of adding up.
  for (Worker& worker : running) {
    if (worker.attempt && !worker.ended->load())
      worker.attempt->cancel();
  }
  for (Worker& worker : running)
    worker.thread.join();
}

}  // namespace tessary::widgetkit
