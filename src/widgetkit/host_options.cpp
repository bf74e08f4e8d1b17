#include "widgetkit/host_options.h"

#include <CLI/CLI.hpp>

#include "widgetkit/command_line_errors.h"

#include <cstdlib>
#include <iostream>
#include <map>

namespace tessary::widgetkit {

std::filesystem::path defaultOutDir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/')
    return std::filesystem::path(state) / "tessary" / "widget-out";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/')
    return std::filesystem::path(home) / ".local" / "state" / "tessary" / "widget-out";
  return "widget-out";
}

std::expected<HostOptions, HostUsageStop> parseHostOptions(
    int argc, const char* const* argv, const std::function<void(CLI::App&)>& addProgramOptions) {
  HostOptions options;
  options.settings.outDir = defaultOutDir();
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
  bool desktop = false;
  auto* desktopFlag =
      app.add_flag("--desktop", desktop,
                   "watch, and show the widget in windows on the desktop (with --serve too)");
  onceFlag->excludes(watchFlag)->excludes(serveFlag)->excludes(desktopFlag);
  watchFlag->excludes(serveFlag);
  int port = -1;
  app.add_option("--port", port, "the live page's port; 0: any free port (default: the program's)")
      ->check(CLI::Range(0, 65535));

  std::string outDir = options.settings.outDir.string();
  app.add_option("--out", outDir, "folder for manifest.json and the drawn entries")
      ->capture_default_str();
  app.add_option("--scale", options.settings.scale, "pixels per point")
      ->check(CLI::Range(0.5, 8.0))
      ->capture_default_str();
  std::map<std::string, ui::ColorScheme> schemes{{"light", ui::ColorScheme::light},
                                                 {"dark", ui::ColorScheme::dark}};
  app.add_option("--color-scheme", options.settings.colorScheme, "light or dark")
      ->transform(CLI::CheckedTransformer(schemes, CLI::ignore_case));
  double requestSeconds = 120;
  app.add_option("--host-time-limit", requestSeconds,
                 "seconds the host waits for each answer of the widget")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  if (addProgramOptions)
    addProgramOptions(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = reportParseError(app, error, std::cout, std::cerr);
    return std::unexpected(HostUsageStop{status});
  }

  options.mode = serve ? HostMode::serve : watch || desktop ? HostMode::watch : HostMode::once;
  options.desktop = desktop;
  options.drawBothSchemes = serve;
  if (port >= 0)
    options.port = port;
  options.settings.outDir = outDir;
  options.requestTimeLimit =
      std::chrono::milliseconds(static_cast<long long>(requestSeconds * 1000));
  return options;
}

}  // namespace tessary::widgetkit
