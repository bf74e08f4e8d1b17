// The widget program's settings handed to its host: the host's options filled in from the
// settings table's rows (the output folder, scale, colour scheme, port, reload interval, the
// host's time limit, the widget sizes and the desktop windows), so that every knob's default
// and every flag live in that one table.
//
//   applyHostSettings(settings, options);                         // before the host starts
//   if (auto desktop = applyDesktopSettings(settings, options, environment); !desktop) ...
//
// Plain functions of their arguments.
#pragma once

#include <expected>
#include <string>

#include "settings/settings.h"
#include "widgetkit/host_options.h"

namespace tessary {

// The output folder (and whether --out asked for the picture files), scale, time limit,
// reload interval and port; the sizes the settings name replace the host's own.
void applyHostSettings(const Settings& settings, widgetkit::HostOptions& options);

// The desktop windows' settings (desktop_families, desktop_window_type, desktop_position)
// and color_scheme read into the host's options; the message names the setting at fault.
std::expected<void, std::string> applyDesktopSettings(const Settings& settings,
                                                      widgetkit::HostOptions& options,
                                                      const Environment& environment);

}  // namespace tessary
