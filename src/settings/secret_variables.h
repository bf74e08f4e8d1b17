// The environment variables that may hold a secret (TESSARY_CONSUMER_SECRET,
// TESSARY_TOKEN_SECRET) are read once, first thing in main, and taken out of the process's
// environment, so that no child (a browser opened for a link, xdg-open) and no later reader of
// /proc/PID/environ finds them; processEnvironment() and the commands read them from here.
//
//   int main(int argc, char** argv) {
//     tessary::takeSecretVariables();   // before any thread or child starts
//
// takeSecretVariables is for the main thread before other threads start; secretVariable may
// be called from any thread afterwards.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessary {

// The names taken: the variables of the settings rows that hold a secret, and the token
// secret of the commands that sign.
std::span<const std::string_view> secretVariableNames();

// Reads each secret variable into this process's memory and removes it from the environment.
// A second call changes nothing (the values read first stay).
void takeSecretVariables();

// The value the variable `name` had when takeSecretVariables ran; nothing when it was unset or
// `name` is not a secret variable.
std::optional<std::string> secretVariable(std::string_view name);

}  // namespace tessary
