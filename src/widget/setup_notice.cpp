/*
 * Works out what a user still has to set up and says it in one line per gap. The consumer check
 * needs only the settings, while the credential check opens the shared suite read-only and looks
 * inside its dictionary. reportMissingSetup runs both independently and writes nothing when
 * neither finds a gap.
 */
#include "widget/setup_notice.h"

#include "base/line_writer.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"

namespace tessary {
namespace {

std::string settingsFileName(const Settings& settings) {
  if (!settings.origin.file.empty())
    return settings.origin.file.string();
  return "$XDG_CONFIG_HOME/tessary/widget.toml";
}

}  // namespace

std::optional<std::string> missingConsumerLine(const Settings& settings) {
  const bool noKey = settings.consumerKey.empty();
  const bool noSecret = settings.consumerSecret.empty();
  if (!noKey && !noSecret)
    return std::nullopt;
  const std::string file = settingsFileName(settings);
  if (noKey && noSecret) {
    return "consumer_key and consumer_secret are not set: put consumer_key = \"...\" and "
           "consumer_secret = \"...\" in " +
           file + " (or set TESSARY_CONSUMER_KEY and TESSARY_CONSUMER_SECRET).";
  }
  // Exactly one of the two is empty here, so noKey alone settles the name: with the key set and
  // the secret empty it is consumer_secret.
  const std::string name = noKey ? "consumer_key" : "consumer_secret";
  return name + " is not set: put " + name + " = \"...\" in " + file + " (or set " +
         settingVariableName(name) + ").";
}

std::string notSignedInLine() {
  return "Nobody is signed in: `tessaryctl login` signs in.";
}

bool hasStoredCredential(const Settings& settings) {
  const AppGroupContainers containers(settings.appGroupConfiguration());
  auto suite = UserDefaults::suite(kWidgetAppGroup, DefaultsAccess::readOnly, containers);
  if (!suite)
    return false;
  auto credential = suite->dictionaryForKey("debugUser");
  if (!credential)
    return false;
  for (const char* key : {"token", "secret"}) {
    auto found = credential->find(key);
    // The null test must precede empty(), which dereferences the same pointer; a null and an empty
    // text both count as not signed in.
    if (found == credential->end() || found->second.asString() == nullptr ||
        found->second.asString()->empty()) {
      return false;
    }
  }
  return true;
}

void reportMissingSetup(const Settings& settings, std::ostream& out) {
  const LineWriter lines(&out);
  if (auto line = missingConsumerLine(settings))
    lines.line(*line);
  if (!hasStoredCredential(settings))
    lines.line(notSignedInLine());
}

}  // namespace tessary
