// The --help text both programs print, written for a person: each option's value by its name
// or its values ("--scale 1-4", "--color-scheme light|dark", "--config FILE"), then what it
// does with its default, whether it is required and what it does not go with, in words:
//
//   --scale 1-4                 Pixels per point (default 2)
//   --tweets FILE               A home-timeline reply ... (required)
//
// and "COMMAND"/"Commands" where CLI11 says "SUBCOMMAND". Set it on the program's app before
// its commands are added, which take the formatter of their parent:
//
//   app.formatter(tessary::widgetkit::plainHelpFormatter());
#pragma once

#include <memory>

namespace CLI {
class Formatter;
}  // namespace CLI

namespace tessary::widgetkit {

std::shared_ptr<CLI::Formatter> plainHelpFormatter();

}  // namespace tessary::widgetkit
