// The widget process's runtime: reads the command line and the settings, builds the widget's
// configuration, and hosts it (once, watch or demo) while the main thread runs the main queue.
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
#include <stop_token>
#include <string>
#include <utility>

#include "platform/settings.h"
#include "platform/widgetkit/host_options.h"
#include "platform/widgetkit/static_configuration.h"
#include "platform/widgetkit/widget_host.h"

namespace tessary::widgetkit {

template <Widget W>
struct WidgetMainHooks {
  using Entry = typename W::Entry;
  // The widget's own fields of an entry for the manifest.
  std::function<JsonObject(const Entry&)> describe = [](const Entry&) { return JsonObject{}; };
  // Called once with the final settings, before the widget's body is first evaluated.
  std::function<void(const Settings&)> configure = [](const Settings&) {};
  // --demo only: sets up the offline world and adjusts the settings to point at it. What it
  // returns is kept alive until the process ends.
  std::function<std::expected<std::shared_ptr<void>, std::string>(const HostOptions&, Settings&)>
      prepareDemo;
};

// Loads the settings the options name; the message names the source at fault.
std::expected<Settings, std::string> loadHostSettings(const HostOptions& options);

// Services drawing with the ui renderer at the options' scale and colour scheme, in the
// settings' widget sizes.
HostServices makeHostServices(const HostOptions& options, const Settings& settings);

// Runs the main queue on the calling (main) thread while `host` runs on a thread of its own;
// SIGINT and SIGTERM request a stop of `host`. Returns host's status once it and the main
// queue have finished.
int runHostProcess(std::function<int(std::stop_token)> host);

// Lets the main queue run everything scheduled so far; false when that took longer than the
// time limit or a stop was requested.
bool settleMainQueue(std::chrono::milliseconds timeLimit, std::stop_token stop);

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
  std::shared_ptr<void> demo;
  if (options->mode == HostMode::demo) {
    if (!hooks.prepareDemo) {
      std::cerr << "host: this widget has no demo\n";
      return 2;
    }
    auto prepared = hooks.prepareDemo(*options, *settings);
    if (!prepared) {
      std::cerr << "host: demo: " << prepared.error() << '\n';
      return 1;
    }
    demo = std::move(*prepared);
  }
  hooks.configure(*settings);

  return runHostProcess([&](std::stop_token stop) {
    StaticConfiguration<typename W::Entry> configuration = W().body();
    if (!settleMainQueue(options->requestTimeLimit, stop)) {
      std::cerr << "host: the main queue did not settle in time; asking anyway\n";
    }
    WidgetHost<typename W::Entry> host(std::move(configuration), *options,
                                       {.describe = hooks.describe},
                                       makeHostServices(*options, *settings));
    return options->mode == HostMode::watch ? host.runWatch(stop) : host.runOnce(stop);
  });
}

}  // namespace tessary::widgetkit
