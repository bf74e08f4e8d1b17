// The settings the widget runs with, applied once by the runtime before the widget's body is
// first evaluated: the app-group root, the standard defaults file, the service's web address,
// what the service and provider read when they are made, and the clock they run by (the
// wall clock, or the demo's time lapse).
//
//   applyWidgetSettings(settings, clock);   // once, at start
//   Settings current = widgetSettings();    // in TessaryWidget::body()
//   Clock clock = widgetClock();
//
// Thread-safe.
#pragma once

#include "base/clock.h"
#include "platform/settings.h"

namespace tessary {

void applyWidgetSettings(const Settings& settings, const Clock& clock = systemClock());
Settings widgetSettings();
Clock widgetClock();

}  // namespace tessary
