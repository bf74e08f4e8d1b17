#include "widget/widget_settings.h"

#include "model/tweet.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"

namespace tessary {

void configureProcess(const Settings& settings) {
  AppGroupContainers::configureShared(settings.appGroupConfiguration());
  if (!settings.standardDefaultsFile.empty()) {
    UserDefaults::configureStandard(settings.standardDefaultsFile);
  }
  setServiceWebAddress(settings.serviceWebAddress);
}

void applyHostSettings(const Settings& settings, widgetkit::HostOptions& options) {
  options.reloadInterval = settings.reloadInterval;
  if (!options.port)
    options.port = settings.servePort;
  if (settings.mediumSize)
    options.settings.sizes.medium = *settings.mediumSize;
  if (settings.largeSize)
    options.settings.sizes.large = *settings.largeSize;
}

}  // namespace tessary
