// The offline demo: the API emulator on a loopback port, a demo account signed in through a
// demo app-group root (kept between runs under $XDG_STATE_HOME/tessary/demo, so that a second
// run within 180 seconds is answered from the cache file, wherever it is started from), and
// the settings pointed at both. With a time lapse
// (--demo-hour) the demo runs in a world of its own, made anew each run.
//
//   addDemoOptions(app, demoOptions);                    // before parsing
//   auto demo = prepareDemo(demoOptions, settings, clock);   // keep *demo alive meanwhile
//
// Called on the main thread before the widget starts.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "platform/time_lapse.h"
#include "settings/settings.h"

namespace CLI {
class App;
}

namespace tessary::demo {

struct DemoOptions {
  bool enabled = false;  // --demo
  // --state, else the demo's folder under the state home (defaultDemoState()).
  std::filesystem::path stateDir;
  // Real seconds an hour of the demo's clock lasts; nothing: real time.
  std::optional<double> hourSeconds;
  // For tests: while this file exists the emulator's home timeline fails.
  std::filesystem::path failureFile;
};

// $XDG_STATE_HOME/tessary/demo (absolute only), else ~/.local/state/tessary/demo; with no home
// folder at all, ./demo-state.
std::filesystem::path defaultDemoState(const Environment& environment);

// --demo, --state, --demo-hour and --demo-fail-while; options() refuses the demo's options
// without --demo.
class DemoCommandLine {
 public:
  void add(CLI::App& app);
  std::expected<DemoOptions, std::string> options() const;

 private:
  DemoOptions options_;
  double hourSeconds_ = 0;
  std::string stateDir_;
  std::string failureFile_;
};

// "demo: an hour lasts 10 s (the clock runs 360 times faster from 1781625845000 ms)": the
// start in milliseconds since 1970, so that a watcher can tell when on the wall clock an
// entry's date comes.
std::string timeLapseLine(double hourSeconds, const TimeLapse& lapse);

std::expected<std::shared_ptr<void>, std::string> prepareDemo(const DemoOptions& options,
                                                              Settings& settings,
                                                              const Clock& clock);

}  // namespace tessary::demo
