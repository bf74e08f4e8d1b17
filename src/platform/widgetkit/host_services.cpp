/*
 * Builds the host's services from the settings: systemLarge gets the large size, any other family
 * the medium one, both captured by value so the lambda doesn't depend on the settings' lifetime.
 */
#include "platform/widgetkit/widget_runtime.h"

namespace tessary::widgetkit {

HostServices makeHostServices(const HostOptions& options, const Settings& settings) {
  HostServices services;
  services.displaySize = [medium = settings.mediumSize,
                          large = settings.largeSize](WidgetFamily family) {
    const WidgetSize size = family == WidgetFamily::systemLarge ? large : medium;
    return DisplaySize{static_cast<double>(size.width), static_cast<double>(size.height)};
  };
  (void)options;
  return services;
}

}  // namespace tessary::widgetkit
