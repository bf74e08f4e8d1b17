// What a new user has not set up yet, said in one line each: a consumer setting that is not
// set (naming the setting and the file to put it in), and that nobody is signed in.
//
//   if (auto line = missingConsumerLine(settings)) std::cerr << *line << '\n';
//   reportMissingSetup(settings, std::cerr);   // the widget, at start
//
// Pure functions of their inputs, except reportMissingSetup, which reads the shared suite;
// any thread.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "settings/settings.h"

namespace tessary {

// "consumer_key is not set: put consumer_key = \"...\" in FILE (or set TESSARY_CONSUMER_KEY)."
// when one or both consumer settings are empty; nullopt when both are set.
std::optional<std::string> missingConsumerLine(const Settings& settings);

// The line the widget prints when the shared suite holds no credential.
std::string notSignedInLine();

// True when the shared suite (under the settings' app-group root) holds a credential the
// service would read: a "debugUser" dictionary whose "token" and "secret" are non-empty text.
bool hasStoredCredential(const Settings& settings);

// Writes missingConsumerLine and, without a stored credential, notSignedInLine.
void reportMissingSetup(const Settings& settings, std::ostream& out);

}  // namespace tessary
