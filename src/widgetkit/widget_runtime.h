// The widget process's runtime: reads the command line (the host's options and the
// program's own), lets the program ready itself, builds the widget's configuration, and hosts
// it (once, watch or serve) while the main thread runs the main queue. Serve mode also runs
// the live page's server.
//
//   int main(int argc, char** argv) {
//     return tessary::widgetkit::widgetMain<MyWidget>(argc, argv, {.describe = describe});
//   }
//
// Threads: the main thread only runs MainQueue::main(); the widget's body and every provider
// request run on one host thread; a third thread turns SIGINT/SIGTERM into a clean stop. The
// desktop windows (--desktop) run GTK on a thread of their own, fed by the host thread.
// Before its first request the host lets the main queue run what is already scheduled (a
// service's start-up refresh, say), so that requests see the state that start-up produced.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/line_writer.h"
#include "platform/file_watcher.h"
#include "platform/time_lapse.h"
#include "widgetkit/desktop_surface.h"
#include "widgetkit/host_lock.h"
#include "widgetkit/host_options.h"
#include "widgetkit/live_board.h"
#include "widgetkit/page_server.h"
#include "widgetkit/reload_gate.h"
#include "widgetkit/static_configuration.h"
#include "widgetkit/widget_host.h"

namespace tessary::widgetkit {

// Why the program stopped before the host started: a message for standard error and the
// process's exit status.
struct ProgramStop {
  std::string detail;
  int exitStatus = 1;

  const std::string& message() const { return detail; }
};

class HostSurroundings;

// How a program hooks into widgetMain. Every hook runs on the main thread except makeWidget,
// which runs on the host thread.
template <Widget W>
struct WidgetMainHooks {
  using Entry = typename W::Entry;
  // The widget's own fields of an entry for the manifest.
  std::function<JsonObject(const Entry&)> describe = [](const Entry&) { return JsonObject{}; };
  // The program's own command-line options, added to the host's.
  std::function<void(CLI::App&)> addOptions;
  // After the command line is read: the program reads what it needs (its settings, say) and
  // adjusts the host's options (sizes, reload interval, port).
  std::function<std::expected<void, ProgramStop>(HostOptions&)> prepare =
      [](HostOptions&) -> std::expected<void, ProgramStop> { return {}; };
  // Once the host's surroundings stand (its clock among them), before the widget is first
  // made: the program readies the process. What it returns is kept alive until the end.
  std::function<std::expected<std::shared_ptr<void>, ProgramStop>(const HostSurroundings&)> start =
      [](const HostSurroundings&) -> std::expected<std::shared_ptr<void>, ProgramStop> {
    return nullptr;
  };
  // After start, in watch and serve mode: files whose change asks the host for a new
  // timeline (the widget's sign-in, say), so that it reaches the surfaces within seconds.
  std::function<std::vector<std::filesystem::path>()> reloadWhenChanged;
  // Makes the widget whose body the host evaluates.
  std::function<W()> makeWidget = [] { return W(); };
  // Opens the desktop windows for --desktop (on the main thread, once the page is served).
  DesktopOpener openDesktop;
  // After start: signing in and out from the windows' menu and the live page; none: neither
  // offers it.
  std::function<std::shared_ptr<AccountActions>()> account;
};

// Services drawing with the ui renderer at the settings' scale, in the settings' widget sizes.
HostServices makeHostServices(const HostSettings& settings);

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

// What a watching host needs around it: the clock it runs by, its reload asks and the
// surfaces that show its entry (the live page in serve mode, the status file, the desktop
// windows), each made here and registered in one line. Made and torn down on the main thread.
class HostSurroundings {
 public:
  // In watch and serve mode takes the output folder's host lock; starts the live page's
  // server in serve mode and prints "serving http://127.0.0.1:PORT/"; the message says why it
  // could not.
  static std::expected<std::unique_ptr<HostSurroundings>, std::string> make(
      const HostOptions& options);
  ~HostSurroundings();

  const Clock& clock() const { return clock_; }
  // The time lapse the clock runs by, when the options asked for one.
  const std::optional<TimeLapse>& lapse() const { return lapse_; }
  // Gives the services the clock, and in watch and serve mode the surfaces and the reload gate.
  void equip(HostServices& services) const;
  // Watch and serve mode: a change of any of the files asks for a reload, as the page's
  // Reload button does. Once mode ignores them.
  void reloadWhenChanged(const std::vector<std::filesystem::path>& files);

  // The live page's address in serve mode.
  std::optional<std::string> pageAddress() const;
  // Asks the host for a new timeline now, as the page's Reload button does.
  void askReload() const;
  // The live page serves its sign-in page for it, and the desktop windows, opened after
  // this, get it in their request.
  void offerAccount(std::shared_ptr<AccountActions> account);
  // Opens the desktop windows (--desktop): when there is no display the live page goes on
  // alone with one line saying why (serve mode), otherwise the message says why not.
  std::expected<void, std::string> openDesktop(const DesktopOpener& opener);

 private:
  HostSurroundings() = default;
  HostOptions options_;
  Clock clock_ = systemClock();
  std::optional<TimeLapse> lapse_;
  std::optional<HostLock> lock_;  // every mode: one host per folder
  std::unique_ptr<LiveBoard> board_;
  std::unique_ptr<ReloadGate> reloads_;
  std::unique_ptr<PageServer> server_;
  // What shows the entry, in the order the host hands each frame round: the live page, the
  // status file, the desktop windows.
  std::vector<std::unique_ptr<Surface>> surfaces_;
  std::shared_ptr<AccountActions> account_;
  // Last: stopped before the gate their callbacks ask.
  std::vector<std::unique_ptr<FileWatcher>> watchers_;
};

template <Widget W>
int widgetMain(int argc, char** argv, WidgetMainHooks<W> hooks = {}) {
  auto options = parseHostOptions(argc, argv, hooks.addOptions);
  if (!options)
    return options.error().exitStatus;
  const LineWriter errors(&std::cerr);
  if (auto prepared = hooks.prepare(*options); !prepared) {
    errors.line(prepared.error().message());
    return prepared.error().exitStatus;
  }
  blockStopSignals();
  auto surroundings = HostSurroundings::make(*options);
  if (!surroundings) {
    errors.line("host: " + surroundings.error());
    return 1;
  }
  auto started = hooks.start(**surroundings);
  if (!started) {
    errors.line(started.error().message());
    return started.error().exitStatus;
  }
  if (hooks.account)
    (*surroundings)->offerAccount(hooks.account());
  if (options->desktop) {
    if (auto opened = (*surroundings)->openDesktop(hooks.openDesktop); !opened) {
      errors.line("host: " + opened.error());
      return 1;
    }
  }
  if (hooks.reloadWhenChanged)
    (*surroundings)->reloadWhenChanged(hooks.reloadWhenChanged());

  const int status = runHostProcess([&](std::stop_token stop) {
    StaticConfiguration<typename W::Entry> configuration = hooks.makeWidget().body();
    if (!settleMainQueue(options->requestTimeLimit, stop)) {
      errors.line("host: the main queue did not settle in time; asking anyway");
    }
    HostServices services = makeHostServices(options->settings);
    (*surroundings)->equip(services);
    WidgetHost<typename W::Entry> host(std::move(configuration), *options,
                                       {.describe = hooks.describe}, std::move(services));
    return options->mode == HostMode::once ? host.runOnce(stop) : host.runWatch(stop);
  });
  surroundings->reset();
  return status;
}

}  // namespace tessary::widgetkit
