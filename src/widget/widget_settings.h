// The settings the widget runs with, applied once by the runtime before the widget's body is
// first evaluated: the app-group root, the standard defaults file, the service's web address,
// and what the service and provider read when they are made.
//
//   applyWidgetSettings(settings);          // once, at start
//   Settings current = widgetSettings();    // in TessaryWidget::body()
//
// Thread-safe.
#pragma once

#include "platform/settings.h"

namespace tessary {

void applyWidgetSettings(const Settings& settings);
Settings widgetSettings();

}  // namespace tessary
