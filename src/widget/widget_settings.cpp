#include "widget/widget_settings.h"

#include <mutex>

#include "model/tweet.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"

namespace tessary {
namespace {

std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

Settings& currentSettings() {
  static Settings settings;
  return settings;
}

Clock& currentClock() {
  static Clock clock = systemClock();
  return clock;
}

}  // namespace

void applyWidgetSettings(const Settings& settings, const Clock& clock) {
  AppGroupContainers::configureShared(settings.appGroupConfiguration());
  if (!settings.standardDefaultsFile.empty()) {
    UserDefaults::configureStandard(settings.standardDefaultsFile);
  }
  setServiceWebAddress(settings.serviceWebAddress);
  std::lock_guard lock(settingsMutex());
  currentSettings() = settings;
  currentClock() = clock;
}

Settings widgetSettings() {
  std::lock_guard lock(settingsMutex());
  return currentSettings();
}

Clock widgetClock() {
  std::lock_guard lock(settingsMutex());
  return currentClock();
}

}  // namespace tessary
