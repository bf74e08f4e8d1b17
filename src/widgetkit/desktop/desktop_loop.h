// The desktop thread: the one thread of the process that runs GTK, from gtk_init to the last
// window, iterating GLib's default main context. Desktop surfaces attach to it: they are built
// and torn down there (through call()), hand it work from other threads (post()), and are told
// when the display goes away.
//
//   auto loop = DesktopLoop::open("tessary-widget");                 // any thread but its own
//   loop.value()->call([&] { assertOnDesktopThread(); build(); });   // runs there, waits
//   loop.value()->post([this] { assertOnDesktopThread(); apply(); }); // runs there, soon
//
// Threads: what may run only on the desktop thread says REQUIRES(desktopThread), what only it
// touches is GUARDED_BY(desktopThread), and every way in from GTK or from another thread (a
// signal handler, a draw function, a posted task) starts with assertOnDesktopThread(), which
// ends the process with one line when called elsewhere (thread_role.h). GTK's own state is
// the process's (one display, one default main context), so the role is one for the process
// and one loop stands at a time. post() and call() may be used from any thread; destroying the
// loop quits it and joins the thread (never from the desktop thread itself).
//
// Losing the X display ends the desktop thread there and then (GDK would end the process, the
// live page with it): the attached surfaces are told, on the desktop thread and before it
// ends; after that no GTK call is made, posted tasks are dropped and call() returns false.
#pragma once

#include <glib.h>

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/thread_role.h"

namespace tessary::widgetkit::desktop {

// Held by the desktop thread while its loop stands.
extern ThreadRole desktopThread;

inline void assertOnDesktopThread(std::source_location where = std::source_location::current())
    ASSERT_CAPABILITY(desktopThread) {
  desktopThread.assertCurrent(where);
}

class DesktopLoop {
 public:
  // A desktop surface as the loop sees it: what lives on the desktop thread and is told when
  // the display goes away; after that it makes no GTK call (its windows went with the
  // connection).
  class Client {
   public:
    virtual void displayLost() REQUIRES(desktopThread) = 0;

   protected:
    ~Client() = default;
  };

  // Starts the desktop thread and opens the display there under the program's name (the
  // windows' class); the message says why when there is no display.
  static std::expected<std::unique_ptr<DesktopLoop>, std::string> open(std::string programName);

  ~DesktopLoop();
  DesktopLoop(const DesktopLoop&) = delete;
  DesktopLoop& operator=(const DesktopLoop&) = delete;

  static bool isLoopThread() { return desktopThread.isCurrent(); }

  // Runs `task` on the desktop thread after the tasks posted before it; dropped once the loop
  // is stopping or the display is gone.
  void post(std::function<void()> task) EXCLUDES(mutex_);
  // Runs `task` on the desktop thread and waits for it; false when it did not run (the loop is
  // stopping, or the display went away before or while it ran). Not from the desktop thread.
  bool call(std::function<void()> task) EXCLUDES(mutex_);

  // Told when the display goes away, until detached. Attach when the surface stands, detach
  // before it goes.
  void attach(Client& client) REQUIRES(desktopThread);
  void detach(Client& client) REQUIRES(desktopThread);

 private:
  DesktopLoop() = default;
  void run(const std::string& programName, std::promise<std::optional<std::string>>& opened);
  void watchForDisplayLoss() REQUIRES(desktopThread);
  void loseDisplay() REQUIRES(desktopThread) EXCLUDES(mutex_);
  static gboolean runTasks(gpointer self);
  static gboolean quitLoop(gpointer self);

  std::thread thread_;
  Mutex mutex_;
  std::vector<std::function<void()>> tasks_ GUARDED_BY(mutex_);
  bool woken_ GUARDED_BY(mutex_) = false;  // a run of the tasks is on its way
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool displayLost_ GUARDED_BY(mutex_) = false;

  GMainLoop* loop_ GUARDED_BY(desktopThread) = nullptr;
  std::vector<Client*> clients_ GUARDED_BY(desktopThread);
};

}  // namespace tessary::widgetkit::desktop
