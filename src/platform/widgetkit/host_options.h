// The host's command line: what to do (--once, --watch, --demo), where to write (--out),
// how to draw (--scale, --color-scheme), where the demo keeps its state (--state), the host's
// own time limit per request, and settings (--config FILE, --set NAME=VALUE).
//
//   auto options = parseHostOptions(argc, argv);
//   if (!options) return options.error().exitStatus;   // --help, or a usage error
//
// Plain values and a pure parser (it prints usage and errors to standard error).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/color.h"

namespace tessary::widgetkit {

enum class HostMode { once, watch, demo };

struct HostOptions {
  HostMode mode = HostMode::once;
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
  std::filesystem::path settingsFile;  // empty: the standard location
  std::vector<std::pair<std::string, std::string>> settingOverrides;
};

// Why parsing stopped: help was asked for (status 0) or the command line was wrong (2).
struct HostUsageStop {
  int exitStatus = 0;
};

std::expected<HostOptions, HostUsageStop> parseHostOptions(int argc, const char* const* argv);

}  // namespace tessary::widgetkit
