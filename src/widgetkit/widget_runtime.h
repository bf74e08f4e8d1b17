// The widget process's runtime: reads the command line and the settings, builds the widget's
// configuration, and hosts it (once, watch or serve; each also as the offline demo) while the
// main thread runs the main queue. Serve mode also runs the live page's server.
//
//   int main(int argc, char** argv) {
//     return tessary::widgetkit::widgetMain<MyWidget>(argc, argv, {.describe = describe});
//   }
//
// Threads: the main thread only runs MainQueue::main(); the widget's body and every provider
// request run on one host thread; a third thread turns SIGINT/SIGTERM into a clean stop.
// Before its first request the host lets the main queue run what is already scheduled (a
// service's start-up refresh, say), so that requests see the state that start-up produced.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "platform/settings.h"
#include "platform/time_lapse.h"
#include "widgetkit/diagnostic_tap.h"
#include "widgetkit/host_options.h"
#include "widgetkit/live_board.h"
#include "widgetkit/page_server.h"
#include "widgetkit/reload_gate.h"
#include "widgetkit/static_configuration.h"
#include "widgetkit/widget_host.h"

namespace tessary::widgetkit {

template <Widget W>
struct WidgetMainHooks {
  using Entry = typename W::Entry;
  // The widget's own fields of an entry for the manifest.
  std::function<JsonObject(const Entry&)> describe = [](const Entry&) { return JsonObject{}; };
  // Called once with the final settings and the clock the host runs by (the wall clock, or
  // the demo's time lapse), before the widget's body is first evaluated.
  std::function<void(const Settings&, const Clock&)> configure = [](const Settings&, const Clock&) {
  };
  // --demo only: sets up the offline world, running by the clock given, and adjusts the
  // settings to point at it. What it returns is kept alive until the process ends.
  std::function<std::expected<std::shared_ptr<void>, std::string>(const HostOptions&, Settings&,
                                                                  const Clock&)>
      prepareDemo;
};

// Watch and serve mode follow the settings' reload interval; serve mode listens on the
// settings' port unless --port says otherwise.
void applyWatchSettings(HostOptions& options, const Settings& settings);

// Loads the settings the options name; the message names the source at fault.
std::expected<Settings, std::string> loadHostSettings(const HostOptions& options);

// Services drawing with the ui renderer at the options' scale and colour scheme, in the
// settings' widget sizes.
HostServices makeHostServices(const HostOptions& options, const Settings& settings);

// Runs the main queue on the calling (main) thread while `host` runs on a thread of its own;
// SIGINT and SIGTERM request a stop of `host`. Returns host's status once it and the main
// queue have finished.
int runHostProcess(std::function<int(std::stop_token)> host);

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts from now on, so
// that they reach runHostProcess's watcher (a clean stop) instead of ending the process.
// Call it on the main thread before any thread starts (the page server's, the emulator's).
void blockStopSignals();

// Lets the main queue run everything scheduled so far; false when that took longer than the
// time limit or a stop was requested.
bool settleMainQueue(std::chrono::milliseconds timeLimit, std::stop_token stop);

// What a watching host needs around it: the clock it runs by, the live page (serve mode) and
// the tap on the widget's diagnostics. Made and torn down on the main thread.
class HostSurroundings {
 public:
  // Starts the live page's server in serve mode and prints "serving http://127.0.0.1:PORT/";
  // the message says why it could not.
  static std::expected<std::unique_ptr<HostSurroundings>, std::string> make(
      const HostOptions& options, const Settings& settings);
  ~HostSurroundings();

  const Clock& clock() const { return clock_; }
  // Gives the services the clock, and in watch and serve mode the board, the reload gate and
  // the diagnostics tap.
  void equip(HostServices& services) const;

 private:
  HostSurroundings() = default;
  HostOptions options_;
  Clock clock_ = systemClock();
  std::optional<TimeLapse> lapse_;
  std::unique_ptr<LiveBoard> board_;
  std::unique_ptr<ReloadGate> reloads_;
  std::unique_ptr<PageServer> server_;
  std::unique_ptr<DiagnosticTap> diagnostics_;
};

template <Widget W>
int widgetMain(int argc, char** argv, WidgetMainHooks<W> hooks = {}) {
  auto options = parseHostOptions(argc, argv);
  if (!options)
    return options.error().exitStatus;
  auto settings = loadHostSettings(*options);
  if (!settings) {
    std::cerr << "host: " << settings.error() << '\n';
    return 2;
  }
  applyWatchSettings(*options, *settings);
  blockStopSignals();
  auto surroundings = HostSurroundings::make(*options, *settings);
  if (!surroundings) {
    std::cerr << "host: " << surroundings.error() << '\n';
    return 1;
  }
  std::shared_ptr<void> demo;
  if (options->demo) {
    if (!hooks.prepareDemo) {
      std::cerr << "host: this widget has no demo\n";
      return 2;
    }
    auto prepared = hooks.prepareDemo(*options, *settings, (*surroundings)->clock());
    if (!prepared) {
      std::cerr << "host: demo: " << prepared.error() << '\n';
      return 1;
    }
    demo = std::move(*prepared);
  }
  hooks.configure(*settings, (*surroundings)->clock());

  const int status = runHostProcess([&](std::stop_token stop) {
    StaticConfiguration<typename W::Entry> configuration = W().body();
    if (!settleMainQueue(options->requestTimeLimit, stop)) {
      std::cerr << "host: the main queue did not settle in time; asking anyway\n";
    }
    HostServices services = makeHostServices(*options, *settings);
    (*surroundings)->equip(services);
    WidgetHost<typename W::Entry> host(std::move(configuration), *options,
                                       {.describe = hooks.describe}, std::move(services));
    return options->mode == HostMode::once ? host.runOnce(stop) : host.runWatch(stop);
  });
  surroundings->reset();
  return status;
}

}  // namespace tessary::widgetkit
