// The widget program's settings put to work at its start: the platform's process-wide
// instances (the shared app-group containers, the standard defaults file) and the service's
// web address configured from them in this one place, and the host's options given the
// settings' reload interval, port and widget sizes.
//
//   configureProcess(settings);             // once, on the main thread, before any request
//   applyHostSettings(settings, options);   // before the host starts
//
// Call both before the threads that read those instances start.
#pragma once

#include <expected>
#include <string>

#include "app/settings.h"
#include "widgetkit/host_options.h"

namespace tessary {

void configureProcess(const Settings& settings);

// Watch and serve mode follow the settings' reload interval; serve mode listens on the
// settings' port unless --port said otherwise; the sizes the settings name replace the
// host's own.
void applyHostSettings(const Settings& settings, widgetkit::HostOptions& options);

// The desktop windows' settings (desktop_families, desktop_window_type, desktop_position)
// and color_scheme read into the host's options; the message names the setting at fault.
std::expected<void, std::string> applyDesktopSettings(const Settings& settings,
                                                      widgetkit::HostOptions& options,
                                                      const Environment& environment);

}  // namespace tessary
