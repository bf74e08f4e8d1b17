// The command line's conventions for both programs: --help on standard output with status 0,
// --version likewise, and every usage error as one line naming the wrong word (with the
// closest right one when there is one) and the usage line on standard error, status 2.
//
//   try { app.parse(argc, argv); } catch (const CLI::ParseError& error) {
//     return tessary::widgetkit::reportParseError(app, error);
//   }
//
// Arguments the parser did not expect are never repeated beyond an option's name or a word
// in a command's place: a mistyped flag's value, or a value that lost its flag, may be a
// secret. Call it from the thread that parsed, with the app that threw.
#pragma once

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>

namespace tessary::widgetkit {

// The exit status of every usage error.
inline constexpr int kUsageErrorStatus = 2;

int reportParseError(CLI::App& app, const CLI::ParseError& error, std::ostream& out = std::cout,
                     std::ostream& err = std::cerr);

// "Usage: tessaryctl [--help] [--version] COMMAND [OPTIONS]" (commands: ...) for an app with
// subcommands, "Usage: tessary-widget [OPTIONS]" otherwise.
std::string usageLine(const CLI::App& app);

// For a program with commands, before parsing: a first argument in a command's place that
// names no command is a usage error of its own ("unknown command 'logni' (did you mean
// 'login'?)"); returns its exit status, or nothing when the arguments may be parsed.
std::optional<int> reportUnknownCommand(const CLI::App& app, int argc, const char* const* argv,
                                        std::ostream& err = std::cerr);

}  // namespace tessary::widgetkit
