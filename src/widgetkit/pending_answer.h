// One answer the host is waiting for: hands out a completion that may run on any thread,
// at most once counting, and lets the host wait for it with a time limit.
//
//   PendingAnswer<Timeline<Entry>> answer;
//   provider.getTimeline(context, answer.completion());
//   std::optional<Timeline<Entry>> timeline = answer.wait(timeLimit, stopToken);
//
// Thread-safe. A completion that runs after the host stopped waiting is harmless: the state
// it writes to lives as long as any copy of the completion. When every copy of the completion
// is gone without having run, no answer can come any more and the wait ends at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/mutex.h"

namespace tessary::widgetkit {

template <class Value>
class PendingAnswer {
 public:
  PendingAnswer() : state_(std::make_shared<State>()) {}

  // Only the first call of the completion counts; later ones are ignored.
  std::function<void(Value)> completion() const {
    return [state = state_, held = std::make_shared<Holder>(state_)](Value value) {
      {
        MutexLock lock(state->mutex);
        if (state->value)
          return;
        state->value = std::move(value);
      }
      state->arrived.notifyAll();
    };
  }

  // The answer, or nothing when the time limit passed, a stop was requested first, or the
  // completion was dropped unanswered.
  std::optional<Value> wait(std::chrono::milliseconds timeLimit, std::stop_token stop = {}) const {
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    MutexLock lock(state_->mutex);
    while (!state_->value && !state_->abandoned) {
      if (!state_->arrived.waitUntil(state_->mutex, stop, deadline))
        break;
    }
    return state_->value;
  }

  // True once every copy of the completion was destroyed without an answer.
  bool abandoned() const {
    MutexLock lock(state_->mutex);
    return state_->abandoned && !state_->value;
  }

 private:
  struct State {
    Mutex mutex;
    CondVar arrived;
    std::optional<Value> value GUARDED_BY(mutex);
    bool abandoned GUARDED_BY(mutex) = false;
    int holders GUARDED_BY(mutex) = 0;  // completions handed out and not yet destroyed
  };
  // Shared by the copies of one completion; its end is the end of the last copy.
  struct Holder {
    explicit Holder(std::shared_ptr<State> shared) : state(std::move(shared)) {
      MutexLock lock(state->mutex);
      ++state->holders;
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
      {
        MutexLock lock(state->mutex);
        state->abandoned = --state->holders == 0;
      }
      state->arrived.notifyAll();
    }
    std::shared_ptr<State> state;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tessary::widgetkit
