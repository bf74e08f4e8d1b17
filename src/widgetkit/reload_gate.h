// Lets reload requests from the page reach the host with at most one timeline request in
// flight: an ask while none runs starts one; asks while one is asked for or runs join it. The
// host takes a page's ask only once its minimum reload gap has passed (a burst of asks is one
// request, and none while the gap runs); an ask after a change (the sign-in) and the desktop's own
// (its menu's "Reload now", one click) are taken at once.
//
//   ReloadGate gate;                          // shared by the page server and the host
//   gate.setWaker([&] { wakeHost(); });        // host: how an ask reaches it
//   if (gate.ask() == ReloadAsk::started) ...  // page server
//   if (gate.takeAsk()) { ...ask...; gate.finish(); }  // host
//
// Thread-safe. The waker runs on the asking thread under the gate's lock: it must not call
// back into the gate.
#pragma once

#include <functional>
#include <string_view>

#include "base/mutex.h"

namespace tessary::widgetkit {

enum class ReloadAsk { started, joined };

constexpr std::string_view reloadAskName(ReloadAsk ask) {
  return ask == ReloadAsk::started ? "started" : "joined";
}

class ReloadGate {
 public:
  void setWaker(std::function<void()> waker);

  // Page side: asks for a new timeline, once the host's gap allows.
  ReloadAsk ask();
  // The desktop's side: the same, taken at once whatever the gap.
  ReloadAsk askNow();

  // Something the answer depends on changed (the sign-in, say): asks for a new timeline now,
  // or, while one is in flight (it may have read the old state), for one more after it.
  void askAfterChange();

  // Host side: true (and the request counts as in flight) when an ask is waiting that may be
  // taken now: a change's or the desktop's always, a page's when `pageAsksDue`.
  bool takeAsk(bool pageAsksDue = true);
  // Host side: an ask is waiting (held, say, until the gap has passed).
  bool askWaiting() const;
  // Host side: a request the host starts on its own schedule; asks meanwhile join it.
  void begin();
  // Host side: the request in flight has its answer, or none.
  void finish();

  bool inFlight() const;

 private:
  mutable Mutex mutex_;
  bool asked_ GUARDED_BY(mutex_) = false;
  bool due_ GUARDED_BY(mutex_) = false;  // the waiting ask is not held by the gap
  bool inFlight_ GUARDED_BY(mutex_) = false;
  std::function<void()> waker_ GUARDED_BY(mutex_);
};

}  // namespace tessary::widgetkit
