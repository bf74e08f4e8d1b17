// One answer the host is waiting for: hands out a completion that may run on any thread,
// at most once counting, and lets the host wait for it with a time limit.
//
//   PendingAnswer<Timeline<Entry>> answer;
//   provider.getTimeline(context, answer.completion());
//   std::optional<Timeline<Entry>> timeline = answer.wait(timeLimit, stopToken);
//
// Thread-safe. A completion that runs after the host stopped waiting is harmless: the state
// it writes to lives as long as any copy of the completion.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace tessary::widgetkit {

template <class Value>
class PendingAnswer {
 public:
  PendingAnswer() : state_(std::make_shared<State>()) {}

  // Only the first call of the completion counts; later ones are ignored.
  std::function<void(Value)> completion() const {
    return [state = state_](Value value) {
      {
        std::lock_guard lock(state->mutex);
        if (state->value)
          return;
        state->value = std::move(value);
      }
      state->arrived.notify_all();
    };
  }

  // The answer, or nothing when the time limit passed or a stop was requested first.
  std::optional<Value> wait(std::chrono::milliseconds timeLimit, std::stop_token stop = {}) const {
    std::unique_lock lock(state_->mutex);
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    state_->arrived.wait_until(lock, stop, deadline, [&] { return state_->value.has_value(); });
    return state_->value;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable_any arrived;
    std::optional<Value> value;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tessary::widgetkit
