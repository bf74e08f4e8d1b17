#include "widgetkit/host_options.h"

#include <CLI/CLI.hpp>

#include "widgetkit/command_line_errors.h"

#include <iostream>
#include <map>

namespace tessary::widgetkit {

std::expected<HostOptions, HostUsageStop> parseHostOptions(int argc, const char* const* argv) {
  HostOptions options;
  CLI::App app{"The widget under its host: asks for entries, draws them and writes a manifest."};
  app.name(argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "widget");

  bool once = false;
  bool watch = false;
  bool serve = false;
  auto* onceFlag =
      app.add_flag("--once", once, "configuration, placeholder, snapshot, one timeline");
  auto* watchFlag =
      app.add_flag("--watch", watch, "keep the timeline, show entries as their dates come");
  auto* serveFlag = app.add_flag(
      "--serve", serve, "watch, and serve a live page at http://127.0.0.1:PORT/ (loopback only)");
  app.add_flag("--demo", options.demo,
               "offline: the emulator and a demo account (alone: once; with --watch or --serve)");
  onceFlag->excludes(watchFlag)->excludes(serveFlag);
  watchFlag->excludes(serveFlag);
  int port = -1;
  app.add_option("--port", port, "the live page's port; 0: any free port (default: serve_port)")
      ->check(CLI::Range(0, 65535));
  double demoHour = 0;
  app.add_option("--demo-hour", demoHour,
                 "with --demo: real seconds one hour of the demo's clock lasts (a time lapse)")
      ->check(CLI::Range(0.1, 3600.0));
  std::string demoFailureFile;
  app.add_option("--demo-fail-while", demoFailureFile,
                 "with --demo, for tests: while FILE exists the emulator's timeline answers 503");

  std::string outDir = options.outDir.string();
  app.add_option("--out", outDir, "folder for manifest.json and the drawn entries")
      ->capture_default_str();
  app.add_option("--scale", options.scale, "pixels per point")
      ->check(CLI::Range(0.5, 8.0))
      ->capture_default_str();
  std::map<std::string, ui::ColorScheme> schemes{{"light", ui::ColorScheme::light},
                                                 {"dark", ui::ColorScheme::dark}};
  app.add_option("--color-scheme", options.colorScheme, "light or dark")
      ->transform(CLI::CheckedTransformer(schemes, CLI::ignore_case));
  std::string stateDir = options.stateDir.string();
  app.add_option("--state", stateDir, "the demo's app-group root (kept between runs)")
      ->capture_default_str();
  double requestSeconds = 120;
  app.add_option("--host-time-limit", requestSeconds,
                 "seconds the host waits for each answer of the widget")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  std::string settingsFile;
  app.add_option("--config", settingsFile, "settings file (TOML)");
  std::vector<std::string> overrides;
  app.add_option("--set", overrides, "a setting, NAME=VALUE (e.g. api_base_address=...)")
      ->allow_extra_args(false);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = reportParseError(app, error, std::cerr, std::cerr);
    return std::unexpected(HostUsageStop{status});
  }

  options.mode = serve ? HostMode::serve : watch ? HostMode::watch : HostMode::once;
  options.drawBothSchemes = serve;
  if (port >= 0)
    options.port = port;
  if (demoHour > 0 || !demoFailureFile.empty()) {
    if (!options.demo) {
      std::cerr << "--demo-hour and --demo-fail-while need --demo\n";
      return std::unexpected(HostUsageStop{2});
    }
  }
  if (demoHour > 0)
    options.demoHourSeconds = demoHour;
  options.demoFailureFile = demoFailureFile;
  options.outDir = outDir;
  options.stateDir = stateDir;
  options.requestTimeLimit =
      std::chrono::milliseconds(static_cast<long long>(requestSeconds * 1000));
  options.settingsFile = settingsFile;
  for (const std::string& item : overrides) {
    const auto equals = item.find('=');
    if (equals == std::string::npos || equals == 0) {
      std::cerr << "--set expects NAME=VALUE, got \"" << item.substr(0, item.find('=')) << "\"\n";
      return std::unexpected(HostUsageStop{2});
    }
    options.settingOverrides.emplace_back(item.substr(0, equals), item.substr(equals + 1));
  }
  return options;
}

}  // namespace tessary::widgetkit
