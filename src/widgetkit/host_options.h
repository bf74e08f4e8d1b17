// The host's command line: what to do (--once, --watch, --serve, each also with --demo), where
// to write (--out), how to draw (--scale, --color-scheme), where the live page listens
// (--port), where the demo keeps its state (--state) and how fast its clock runs
// (--demo-hour), the host's own time limit per request, and settings (--config FILE,
// --set NAME=VALUE).
//
//   auto options = parseHostOptions(argc, argv);
//   if (!options) return options.error().exitStatus;   // --help, or a usage error
//
// Plain values and a pure parser (it prints usage and errors to standard error).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/color.h"

namespace tessary::widgetkit {

// once: one timeline, then exit; watch: keep the timeline; serve: watch and serve a live page.
enum class HostMode { once, watch, serve };

struct HostOptions {
  HostMode mode = HostMode::once;
  bool demo = false;  // offline, against the bundled emulator
  std::filesystem::path outDir = "widget-out";
  double scale = 2;
  ui::ColorScheme colorScheme = ui::ColorScheme::light;
  std::filesystem::path stateDir = "demo-state";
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
  // Serve mode: the live page's loopback port; nothing: the serve_port setting.
  std::optional<int> port;
  // Demo only: real seconds an hour of the demo's clock lasts; nothing: real time.
  std::optional<double> demoHourSeconds;
  // Demo only (tests): while this file exists the emulator's home timeline fails.
  std::filesystem::path demoFailureFile;
  std::filesystem::path settingsFile;  // empty: the standard location
  std::vector<std::pair<std::string, std::string>> settingOverrides;
};

// Why parsing stopped: help was asked for (status 0) or the command line was wrong (2).
struct HostUsageStop {
  int exitStatus = 0;
};

std::expected<HostOptions, HostUsageStop> parseHostOptions(int argc, const char* const* argv);

}  // namespace tessary::widgetkit
