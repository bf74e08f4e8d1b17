#include "widgetkit/command_line_errors.h"

#include <string>
#include <vector>

namespace tessary::widgetkit {

int reportParseError(CLI::App& app, const CLI::ParseError& error, std::ostream& out,
                     std::ostream& err) {
  if (dynamic_cast<const CLI::ExtrasError*>(&error) == nullptr)
    return app.exit(error, out, err);

  // Long flags are named (without any "=value"); everything else is only counted.
  std::string flags;
  std::size_t values = 0;
  for (const std::string& argument : app.remaining(true)) {
    if (argument.starts_with("--") && argument.size() > 2) {
      flags += (flags.empty() ? "" : ", ") + argument.substr(0, argument.find('='));
    } else {
      ++values;
    }
  }
  std::string line = "Unexpected arguments:";
  if (!flags.empty())
    line += " " + flags;
  if (values > 0) {
    line += std::string(flags.empty() ? " " : "; ") + std::to_string(values) +
            (values == 1 ? " value" : " values") + " (not shown)";
  }
  err << line << "\nRun with --help for more information.\n";
  return error.get_exit_code();
}

}  // namespace tessary::widgetkit
