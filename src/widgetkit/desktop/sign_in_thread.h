// The sign-in dialog where no GTK 4 windows run (the layer surfaces' helper is GTK 3): GTK 4
// starts on a thread of its own at the first ask, and the dialog is an ordinary window there.
// Nothing of GTK 4 is loaded into the process before someone asks to sign in.
//
//   SignInThread dialog(account, [] { /* the surfaces follow the new account */ });
//   dialog.present();   // any thread
//
// `signedIn` runs on the dialog's thread. Destroying it closes the dialog and joins the thread.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "base/mutex.h"
#include "widgetkit/account_actions.h"

typedef struct _GMainLoop GMainLoop;

namespace tessary::widgetkit::desktop {

class SignInThread {
 public:
  SignInThread(std::shared_ptr<AccountActions> account, std::function<void()> signedIn);
  ~SignInThread();
  SignInThread(const SignInThread&) = delete;
  SignInThread& operator=(const SignInThread&) = delete;

  void present();

 private:
  void run();

  std::shared_ptr<AccountActions> account_;
  std::function<void()> signedIn_;
  Mutex mutex_;
  // Made before the thread starts, which reads it; released after the thread ends.
  GMainLoop* loop_ = nullptr;
  std::thread thread_ GUARDED_BY(mutex_);
};

}  // namespace tessary::widgetkit::desktop
