// The host's options: what to do (--once, --watch, --serve, --desktop), read from the command
// line here, and the knobs (where to write, how to draw, where the live page listens, how
// long to wait, how often to reload) that the program fills in from its settings, whose table
// holds each knob's one default and its flag (--out, --scale, --color-scheme, --port,
// --host-time-limit); the program adds those flags and its own to the same command line.
//
//   auto options = parseHostOptions(argc, argv, [&](CLI::App& app) { addMine(app, mine); });
//   if (!options) return options.error().exitStatus;   // --help, or a usage error
//
// Plain values and a parser that reads only its arguments (it prints help on standard
// output, usage errors on standard error).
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
  HostSettings settings;  // from the program's settings
  // --desktop: the shown entry in native windows too (watch mode unless --serve is given).
  bool desktop = false;
  DesktopSettings desktopSettings;
  // How long the host waits for a provider's answer before counting it as none.
  std::chrono::milliseconds requestTimeLimit{};
  // Watch mode: the first wait before asking again after a request got no answer; it doubles
  // on every further miss, up to retryBackoffLimit.
  std::chrono::milliseconds retryBackoff{30'000};
  std::chrono::milliseconds retryBackoffLimit{15 * 60'000};
  // Watch mode: a new timeline every interval besides the one at a timeline's end (0: only
  // at the end), never sooner than the gap after the last answer.
  std::chrono::milliseconds reloadInterval{};
  std::chrono::milliseconds minimumReloadGap{60'000};
  // Draws every entry in the light and the dark scheme (the live page picks one).
  bool drawBothSchemes = false;
  // Watch mode: every entry's pictures are written to the output folder as PNG files too
  // (--out asked for them); otherwise a picture is drawn only when a page asks for it. Once
  // mode always writes them.
  bool writePictureFiles = false;
  // Once mode: also writes index.html, a page of the drawn entries.
  bool writeIndexPage = false;
  // Serve mode: the live page's loopback port (0: any free port).
  int port = 0;
  // The host's clock as a time lapse: real seconds one of its hours lasts; nothing: real time.
  std::optional<double> hourSeconds;
};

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
