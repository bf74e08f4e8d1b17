#include "widgetkit/widget_runtime.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "base/freed_memory.h"
#include "platform/dispatch.h"
#include "widgetkit/live_page_surface.h"
#include "widgetkit/pending_answer.h"
#include "widgetkit/status_file.h"

namespace tessary::widgetkit {

std::expected<std::unique_ptr<HostSurroundings>, std::string> HostSurroundings::make(
    const HostOptions& options) {
  std::unique_ptr<HostSurroundings> made(new HostSurroundings());
  made->options_ = options;
  if (options.hourSeconds) {
    made->lapse_.emplace(wallClockNow(), 3600.0 / *options.hourSeconds);
    made->clock_ = made->lapse_->clock();
  }
  // Before the page's port: a second host on the same folder names the first and stops;
  // --once too, which would otherwise replace the first one's manifest and pictures.
  auto lock = HostLock::take(options.settings.outDir);
  if (!lock)
    return std::unexpected(lock.error());
  made->lock_ = std::move(*lock);
  if (options.mode == HostMode::once)
    return made;
  made->board_ = std::make_unique<LiveBoard>();
  made->reloads_ = std::make_unique<ReloadGate>();
  if (options.mode == HostMode::serve) {
    made->server_ = std::make_unique<PageServer>(*made->board_, *made->reloads_);
    auto port = made->server_->start(options.port);
    if (!port)
      return std::unexpected(port.error());
    LineWriter(&std::cerr).line("serving " + made->server_->address());
    made->surfaces_.push_back(std::make_unique<LivePageSurface>(
        *made->board_, LivePictureSource{makeHostServices(options.settings).render,
                                         options.settings.outDir, &std::cerr, releaseFreedMemory}));
  }
  made->surfaces_.push_back(std::make_unique<StatusFile>(options.settings.outDir, &std::cerr));
  return made;
}

HostSurroundings::~HostSurroundings() {
  // The windows go first: their menu may still ask the gate for a reload.
  surfaces_.clear();
  watchers_.clear();
  if (server_)
    server_->stop();
}

std::optional<std::string> HostSurroundings::pageAddress() const {
  if (!server_)
    return std::nullopt;
  return server_->address();
}

void HostSurroundings::askReload() const {
  // The desktop's own ask (a click, a denser monitor): not held by the gap a page's is.
  if (reloads_)
    reloads_->askNow();
}

void HostSurroundings::offerAccount(std::shared_ptr<AccountActions> account) {
  account_ = std::move(account);
  if (server_)
    server_->offerSignIn(account_);
}

std::expected<void, std::string> HostSurroundings::openDesktop(const DesktopOpener& opener) {
  if (!opener)
    return std::unexpected("this program has no desktop windows");
  DesktopRequest request{options_.desktopSettings, options_.settings.sizes,
                         options_.settings.colorScheme, pageAddress(), [this] { askReload(); },
                         // The same clean stop as a signal from the session.
                         [] { ::kill(::getpid(), SIGTERM); }};
  request.account = account_;
  auto opened = opener(std::move(request));
  if (opened) {
    surfaces_.push_back(std::move(*opened));
    return {};
  }
  if (server_) {
    LineWriter(&std::cerr).line("host: " + opened.error() + "; showing the live page only");
    return {};
  }
  return std::unexpected(opened.error());
}

void HostSurroundings::reloadWhenChanged(const std::vector<std::filesystem::path>& files) {
  if (!reloads_)
    return;
  for (const std::filesystem::path& file : files) {
    watchers_.push_back(
        std::make_unique<FileWatcher>(file, [gate = reloads_.get()] { gate->askAfterChange(); }));
  }
}

void HostSurroundings::equip(HostServices& services) const {
  services.clock = clock_;
  if (lapse_) {
    services.clockRate = lapse_->rate();
    services.waitUntil = [lapse = *lapse_](TimePoint moment, std::stop_token stop) {
      return HostServices::waitOnWallClock(lapse.wallMomentOf(moment), stop);
    };
  }
  if (options_.mode == HostMode::once)
    return;
  services.reloads = reloads_.get();
  for (const std::unique_ptr<Surface>& surface : surfaces_)
    services.surfaces.push_back(surface.get());
  services.handBackFreedMemory = releaseFreedMemory;
}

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

void blockStopSignals() {
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int runHostProcess(std::function<int(std::stop_token)> host) {
  // Blocked here, before any thread starts, so every thread inherits the mask and the
  // signals wait for the watcher below instead of killing the process mid-write. The wake
  // signal is the watcher's own: it ends the wait when the host is done.
  const sigset_t signals = stopSignals();
  const int wake = SIGRTMIN;
  sigset_t watched = signals;
  sigaddset(&watched, wake);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &watched, &previous);

  std::atomic<int> status{1};
  // The host's own thread: it waits for the provider's answers (which publish on the main
  // queue), so it cannot be the main thread that runs that queue.
  std::jthread hostThread([&](std::stop_token stop) {
    status = host(stop);
    MainQueue::main().stop();
  });

  std::atomic<bool> finished{false};
  // Takes the blocked stop signals synchronously, so a stop is a request to the host thread
  // and never a handler interrupting a write. It sleeps in the kernel until a signal comes:
  // an idle widget costs no wake-ups.
  std::thread signalWatcher([&] {
    while (true) {
      siginfo_t info;
      const int signal = sigwaitinfo(&watched, &info);
      if (signal == wake) {
        if (finished)
          return;
        continue;
      }
      if (signal > 0) {
        LineWriter(&std::cerr).line("host: stopping on signal " + std::to_string(signal));
        hostThread.request_stop();
      }
    }
  });

  MainQueue::main().run();
  hostThread.join();
  finished = true;
  pthread_kill(signalWatcher.native_handle(), wake);
  signalWatcher.join();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return status;
}

}  // namespace tessary::widgetkit
