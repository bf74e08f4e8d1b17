/*
 * Turns the command line into HostOptions, or into an exit status when parsing ends early. It
 * registers the mode flags, lets the program add its own options to the same CLI::App, parses
 * once, then folds the flags into one mode.
 */
#include "widgetkit/host_options.h"

#include <CLI/CLI.hpp>

#include "widgetkit/command_line_errors.h"
#include "widgetkit/command_line_help.h"

#include <iostream>

namespace tessary::widgetkit {

std::expected<HostOptions, HostUsageStop> parseHostOptions(
    int argc, const char* const* argv, const std::function<void(CLI::App&)>& addProgramOptions) {
  HostOptions options;
  CLI::App app{"The widget under its host: asks for entries, draws them and writes a manifest."};
  app.name(argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "widget");
  app.formatter(plainHelpFormatter());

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
  // Once mode stands alone, and watch cannot be joined with serve. Desktop pairs with either of
  // those two, so --watch --desktop parses while --once --desktop is a usage error.
  onceFlag->excludes(watchFlag)->excludes(serveFlag)->excludes(desktopFlag);
  watchFlag->excludes(serveFlag);
  if (addProgramOptions)
    addProgramOptions(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = reportParseError(app, error, std::cout, std::cerr);
    return std::unexpected(HostUsageStop{status});
  }

  // Serve is tested first: --serve --desktop gives serve mode with desktop set, --desktop alone
  // gives watch, and no flag gives once.
  options.mode = serve ? HostMode::serve : watch || desktop ? HostMode::watch : HostMode::once;
  options.desktop = desktop;
  options.drawBothSchemes = serve;
  return options;
}

}  // namespace tessary::widgetkit
