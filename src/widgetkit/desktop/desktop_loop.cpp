#include "widgetkit/desktop/desktop_loop.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "base/line_writer.h"

namespace tessary::widgetkit::desktop {

ThreadRole desktopThread("the desktop thread");

std::expected<std::unique_ptr<DesktopLoop>, std::string> DesktopLoop::open(
    std::string programName) {
  std::unique_ptr<DesktopLoop> loop(new DesktopLoop());
  std::promise<std::optional<std::string>> opened;
  auto result = opened.get_future();
  loop->thread_ = std::thread([self = loop.get(), name = std::move(programName),
                               opened = std::move(opened)]() mutable { self->run(name, opened); });
  std::optional<std::string> failure;
  try {
    failure = result.get();
  } catch (const std::future_error&) {
    failure = "the display went away while the desktop windows opened";  // thread ended
  }
  if (failure) {
    loop->thread_.join();
    return std::unexpected(*failure);
  }
  return loop;
}

DesktopLoop::~DesktopLoop() {
  bool lost = false;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    lost = displayLost_;
  }
  if (thread_.joinable()) {
    // After the display went away the desktop thread has ended and nothing iterates the
    // main context any more.
    if (!lost)
      g_idle_add_full(G_PRIORITY_HIGH, &DesktopLoop::quitLoop, this, nullptr);
    thread_.join();
  }
}

void DesktopLoop::run(const std::string& programName,
                      std::promise<std::optional<std::string>>& opened) {
  // Released when the thread ends, also when it ends inside Xlib (pthread_exit unwinds).
  const ThreadRole::Binding role(desktopThread);
  assertOnDesktopThread();
  g_set_prgname(programName.c_str());
  if (!gtk_init_check()) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // The display's name tells a mistyped DISPLAY from a server that is not running.
    std::string named;
    if (wayland != nullptr)
      named += "WAYLAND_DISPLAY=" + std::string(wayland);
    if (display != nullptr)
      named += (named.empty() ? "" : ", ") + std::string("DISPLAY=") + display;
    opened.set_value(!display && !wayland
                         ? "no display for the desktop windows (neither "
                           "DISPLAY nor WAYLAND_DISPLAY is set)"
                         : "the desktop windows could not open the display (" + named + ")");
    return;
  }
  loop_ = g_main_loop_new(nullptr, FALSE);
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
    watchForDisplayLoss();
  opened.set_value(std::nullopt);
  g_main_loop_run(loop_);
  // What the surfaces gave up on their way out (their windows, the portal's answers) ends here,
  // on the thread that made it.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_loop_unref(loop_);
  loop_ = nullptr;
}

void DesktopLoop::post(std::function<void()> task) {
  MutexLock lock(mutex_);
  if (stopping_ || displayLost_)
    return;
  tasks_.push_back(std::move(task));
  if (!woken_) {
    woken_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &DesktopLoop::runTasks, this, nullptr);
  }
}

bool DesktopLoop::call(std::function<void()> task) {
  if (isLoopThread()) {
    // It would wait for itself.
    LineWriter(&std::cerr).line("fatal: DesktopLoop::call on the desktop thread itself");
    std::abort();
  }
  // Shared, since a std::function is copied: the promise breaks when the last copy goes,
  // which is when the task was dropped or the thread ended under it.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post([task = std::move(task), done = std::move(done)]() {
    task();
    done->set_value();
  });
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

gboolean DesktopLoop::runTasks(gpointer data) {
  assertOnDesktopThread();
  auto* self = static_cast<DesktopLoop*>(data);
  std::vector<std::function<void()>> tasks;
  bool stopping = false;
  {
    MutexLock lock(self->mutex_);
    self->woken_ = false;
    tasks.swap(self->tasks_);
    stopping = self->stopping_;
  }
  // A stopping loop's surfaces have gone: what they posted last has nobody to run for.
  if (!stopping) {
    for (auto& task : tasks)
      task();
  }
  return G_SOURCE_REMOVE;
}

gboolean DesktopLoop::quitLoop(gpointer self) {
  assertOnDesktopThread();
  g_main_loop_quit(static_cast<DesktopLoop*>(self)->loop_);
  return G_SOURCE_REMOVE;
}

void DesktopLoop::attach(Client& client) {
  clients_.push_back(&client);
}

void DesktopLoop::detach(Client& client) {
  std::erase(clients_, &client);
}

// GDK ends the whole process when its X connection breaks, the live page with it. Xlib
// calls the connection's exit handler instead once GDK's handler is replaced; going back
// from it into Xlib, cairo and GDK with a dead connection can leave Xlib's lock held
// (the desktop thread then hangs), so the desktop thread ends right there: nothing else
// in the process touches GTK, whose windows are given up with the connection.
void DesktopLoop::watchForDisplayLoss() {
  XSetIOErrorHandler(+[](Display*) { return 0; });  // replaces GDK's, which exits
  XSetIOErrorExitHandler(
      gdk_x11_display_get_xdisplay(gdk_display_get_default()),
      +[](Display*, void* data) {
        if (!desktopThread.isCurrent())
          return;
        assertOnDesktopThread();
        static_cast<DesktopLoop*>(data)->loseDisplay();
        pthread_exit(nullptr);
      },
      this);
}

void DesktopLoop::loseDisplay() {
  std::vector<std::function<void()>> dropped;
  {
    MutexLock lock(mutex_);
    displayLost_ = true;
    dropped.swap(tasks_);
  }
  for (Client* client : clients_)
    client->displayLost();
  // Their waiters (call()) learn that these never ran.
  dropped.clear();
}

}  // namespace tessary::widgetkit::desktop
