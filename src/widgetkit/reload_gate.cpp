#include "widgetkit/reload_gate.h"

namespace tessary::widgetkit {

void ReloadGate::setWaker(std::function<void()> waker) {
  MutexLock lock(mutex_);
  waker_ = std::move(waker);
}

ReloadAsk ReloadGate::ask() {
  // The waker runs under the lock, so that once setWaker() has replaced it, the old one
  // (and the host it wakes) is never called again.
  MutexLock lock(mutex_);
  if (asked_ || inFlight_)
    return ReloadAsk::joined;
  asked_ = true;
  if (waker_)
    waker_();
  return ReloadAsk::started;
}

void ReloadGate::askAfterChange() {
  MutexLock lock(mutex_);
  // A page's ask that waits out the gap becomes due now: the host is woken for it.
  const bool news = !asked_ || !changed_;
  asked_ = true;
  changed_ = true;
  if (!news)
    return;
  if (waker_)
    waker_();
}

bool ReloadGate::takeAsk(bool pageAsksDue) {
  MutexLock lock(mutex_);
  if (!asked_ || (!changed_ && !pageAsksDue))
    return false;
  asked_ = false;
  changed_ = false;
  inFlight_ = true;
  return true;
}

bool ReloadGate::askWaiting() const {
  MutexLock lock(mutex_);
  return asked_;
}

void ReloadGate::begin() {
  MutexLock lock(mutex_);
  asked_ = false;
  changed_ = false;
  inFlight_ = true;
}

void ReloadGate::finish() {
  MutexLock lock(mutex_);
  inFlight_ = false;
}

bool ReloadGate::inFlight() const {
  MutexLock lock(mutex_);
  return inFlight_ || asked_;
}

}  // namespace tessary::widgetkit
