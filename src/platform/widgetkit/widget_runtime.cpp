/*
 * Loads the settings and runs the host on its own thread while the main thread serves the main
 * queue. Shutdown follows one path: a signal makes the watcher request a stop, the host returns,
 * its thread stops the main queue, and the main thread then joins both threads and returns the
 * host's status.
 */
#include "platform/widgetkit/widget_runtime.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "platform/dispatch.h"
#include "platform/widgetkit/pending_answer.h"

namespace tessary::widgetkit {

std::expected<Settings, std::string> loadHostSettings(const HostOptions& options) {
  SettingsSources sources;
  sources.file = options.settingsFile;
  sources.overrides = options.settingOverrides;
  auto settings = loadSettings(sources);
  if (!settings)
    return std::unexpected(settings.error().text());
  return *settings;
}

// Queues a marker on the main queue and waits for it to run, so calling this from the thread that
// runs the queue would block until the limit.
bool settleMainQueue(std::chrono::milliseconds timeLimit, std::stop_token stop) {
  PendingAnswer<bool> reached;
  MainQueue::main().async([done = reached.completion()] { done(true); });
  return reached.wait(timeLimit, stop).has_value();
}

namespace {

sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

int runHostProcess(std::function<int(std::stop_token)> host) {
  // Blocked here, before any thread starts, so every thread inherits the mask and the
  // signals wait for the watcher below instead of killing the process mid-write.
  const sigset_t signals = stopSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &signals, &previous);

  std::atomic<int> status{1};
  std::jthread hostThread([&](std::stop_token stop) {
    status = host(stop);
    MainQueue::main().stop();
  });

  std::atomic<bool> finished{false};
  std::thread signalWatcher([&] {
    // A wait lasts at most 100 ms (100'000'000 ns), so the loop notices finished soon after it is
    // set even when no signal comes.
    const timespec slice{0, 100'000'000};
    while (!finished) {
      siginfo_t info;
      if (sigtimedwait(&signals, &info, &slice) > 0) {
        std::cerr << "host: stopping on signal " << info.si_signo << '\n';
        hostThread.request_stop();
      }
    }
  });

  MainQueue::main().run();
  hostThread.join();
  finished = true;
  signalWatcher.join();
  // Restored only after both threads have ended, so SIGINT and SIGTERM stay blocked throughout the
  // shutdown.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return status;
}

}  // namespace tessary::widgetkit
