// The host's command line: what to do (--once, --watch, --serve, --desktop), where to write
// (--out), how to draw (--scale, --color-scheme), where the live page listens (--port) and the
// host's own time limit per request; a program adds its own options to the same command line.
//
//   auto options = parseHostOptions(argc, argv, [&](CLI::App& app) { addMine(app, mine); });
//   if (!options) return options.error().exitStatus;   // --help, or a usage error
//
// Plain values and a parser that reads only its arguments and the environment's state folder
// (it prints help on standard output, usage errors on standard error).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

#include "widgetkit/host_settings.h"

namespace CLI {
class App;
}

namespace tessary::widgetkit {

// once: one timeline, then exit; watch: keep the timeline; serve: watch and serve a live page.
enum class HostMode { once, watch, serve };

struct HostOptions {
  HostMode mode = HostMode::once;
  HostSettings settings;  // --out, --scale and --color-scheme; the sizes from the program
  // --desktop: the shown entry in native windows too (watch mode unless --serve is given).
  bool desktop = false;
  DesktopSettings desktopSettings;
  // How long the host waits for a provider's answer before counting it as none.
  std::chrono::milliseconds requestTimeLimit{120'000};
  // Watch mode: the first wait before asking again after a request got no answer; it doubles
  // on every further miss, up to retryBackoffLimit.
  std::chrono::milliseconds retryBackoff{30'000};
  std::chrono::milliseconds retryBackoffLimit{15 * 60'000};
  // Watch mode: a new timeline every interval besides the one at a timeline's end (0: only
  // at the end), never sooner than the gap after the last answer.
  std::chrono::milliseconds reloadInterval{15 * 60'000};
  std::chrono::milliseconds minimumReloadGap{60'000};
  // Draws every entry in the light and the dark scheme (the live page picks one).
  bool drawBothSchemes = false;
  // Once mode: also writes index.html, a page of the drawn entries.
  bool writeIndexPage = false;
  // Serve mode: the live page's loopback port (0: any free port); nothing: --port was not
  // given, and the program may choose.
  std::optional<int> port;
  // The host's clock as a time lapse: real seconds one of its hours lasts; nothing: real time.
  std::optional<double> hourSeconds;
};

// Where a host writes without --out: $XDG_STATE_HOME/tessary/widget-out (the state folder's
// default, ~/.local/state, without it), or ./widget-out with no home folder at all.
std::filesystem::path defaultOutDir();

// Why parsing stopped: help or the version was asked for (status 0) or the command line was
// wrong (2).
struct HostUsageStop {
  int exitStatus = 0;
};

// `addProgramOptions` adds the program's own options, whose values it keeps itself.
std::expected<HostOptions, HostUsageStop> parseHostOptions(
    int argc, const char* const* argv,
    const std::function<void(CLI::App&)>& addProgramOptions = {});

}  // namespace tessary::widgetkit
