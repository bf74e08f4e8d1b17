// The process-wide stand-ins the widget code reaches without being handed them (the shared
// app-group containers, the standard defaults file, the tweets' web address), configured
// from the settings in this one place.
//
//   configureProcess(*settings);   // once, at start-up, before any thread reads them
//
// Call it on the main thread before the threads that read those instances start.
#pragma once

#include "settings/settings.h"

namespace tessary {

void configureProcess(const Settings& settings);

}  // namespace tessary
