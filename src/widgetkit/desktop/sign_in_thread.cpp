/*
 * Gives the dialog a thread with its own main loop, started by the first present. Each present
 * queues an idle callback that opens or raises the dialog there; the destructor queues the quit
 * the same way, and run then closes an open dialog before the thread ends.
 */
#include "widgetkit/desktop/sign_in_thread.h"

#include <gtk/gtk.h>

#include <iostream>

#include "base/line_writer.h"
#include "widgetkit/desktop/sign_in_dialog.h"

namespace tessary::widgetkit::desktop {

SignInThread::SignInThread(std::shared_ptr<AccountActions> account, std::function<void()> signedIn)
    : account_(std::move(account)), signedIn_(std::move(signedIn)) {}

SignInThread::~SignInThread() {
  std::thread thread;
  {
    MutexLock lock(mutex_);
    // Moved out under the lock, so the join below does not hold it. With no present before, the
    // thread is not joinable and there is no loop to free.
    thread = std::move(thread_);
  }
  if (!thread.joinable())
    return;
  // A thread whose GTK could not start has ended already and iterates nothing.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_, nullptr);
  thread.join();
  g_main_loop_unref(loop_);
}

void SignInThread::present() {
  MutexLock lock(mutex_);
  if (!thread_.joinable()) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    thread_ = std::thread([this] { run(); });
  }
  // Runs once GTK iterates GLib's default context on the dialog's thread.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<SignInThread*>(data);
        presentSignInDialog(nullptr, self->account_,
                            {.openAddress =
                                 [](GtkWindow* dialog, const std::string& address) {
                                   gtk_show_uri(dialog, address.c_str(), GDK_CURRENT_TIME);
                                   return true;
                                 },
                             .signedIn = self->signedIn_});
        return G_SOURCE_REMOVE;
      },
      this);
}

void SignInThread::run() {
  g_set_prgname("tessary-widget");
  if (!gtk_init_check()) {
    LineWriter(&std::cerr).line("desktop: the sign-in dialog could not open the display");
    return;
  }
  g_main_loop_run(loop_);
  if (GtkWindow* dialog = openSignInDialog())
    gtk_window_destroy(dialog);
  // Handles what the closing left queued, without blocking; it ends once no source is ready.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace tessary::widgetkit::desktop
