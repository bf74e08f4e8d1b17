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

ReloadAsk ReloadGate::askNow() {
  MutexLock lock(mutex_);
  if (inFlight_ || (asked_ && due_))
    return ReloadAsk::joined;
  // A page's ask that waits out the gap becomes due now: the host is woken for it.
  const bool started = !asked_;
  asked_ = true;
  due_ = true;
  if (waker_)
    waker_();
  return started ? ReloadAsk::started : ReloadAsk::joined;
}

void ReloadGate::askAfterChange() {
  MutexLock lock(mutex_);
  // A page's ask that waits out the gap becomes due now: the host is woken for it.
  const bool news = !asked_ || !due_;
  asked_ = true;
  due_ = true;
  if (!news)
    return;
  if (waker_)
    waker_();
}

bool ReloadGate::takeAsk(bool pageAsksDue) {
  MutexLock lock(mutex_);
  if (!asked_ || (!due_ && !pageAsksDue))
    return false;
  asked_ = false;
  due_ = false;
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
  due_ = false;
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
