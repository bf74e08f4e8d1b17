// Reports a command-line parsing failure (help on `out`, errors on `err`) and gives the exit
// status, as CLI11's App::exit does, except that arguments the parser did not expect are never
// repeated: a mistyped flag's value, or a value that lost its flag, may be a secret.
//
//   try { app.parse(argc, argv); } catch (const CLI::ParseError& error) {
//     return tessary::widgetkit::reportParseError(app, error);
//   }
//
// Call it from the thread that parsed, with the app that threw.
#pragma once

#include <CLI/CLI.hpp>

#include <iostream>

namespace tessary::widgetkit {

int reportParseError(CLI::App& app, const CLI::ParseError& error, std::ostream& out = std::cout,
                     std::ostream& err = std::cerr);

}  // namespace tessary::widgetkit
