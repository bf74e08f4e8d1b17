/*
 * Passes the settings on to process-wide state; an empty standardDefaultsFile skips configuring
 * the standard defaults, while the other two are set on every call.
 */
#include "settings/process_settings.h"

#include "model/tweet.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"

namespace tessary {

void configureProcess(const Settings& settings) {
  AppGroupContainers::configureShared(settings.appGroupConfiguration());
  if (!settings.standardDefaultsFile.empty())
    UserDefaults::configureStandard(settings.standardDefaultsFile);
  setServiceWebAddress(settings.serviceWebAddress);
}

}  // namespace tessary
