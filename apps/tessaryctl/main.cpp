// tessaryctl: developer commands around the widget (decode, cache, sign, render, emulator,
// login). Each command is registered by its own file.
#include <algorithm>
#include <iostream>

#include "base/build_version.h"
#include "base/core_dumps.h"
#include "base/standard_output.h"
#include "command_registry.h"
#include "settings/secret_variables.h"
#include "widgetkit/command_line_errors.h"

namespace tessary::ctl {

std::vector<RegisteredCommand>& registeredCommands() {
  static std::vector<RegisteredCommand> commands;
  return commands;
}

CommandRegistration::CommandRegistration(std::string name, CommandInstaller installer) {
  registeredCommands().push_back({std::move(name), std::move(installer)});
}

}  // namespace tessary::ctl

namespace {

int run(int argc, char** argv) {
  // Before a command reads a secret (settings, the suite, a token file, a PIN).
  tessary::turnOffCoreDumps();
  // Out of the environment before any thread or child (xdg-open for the sign-in) starts.
  tessary::takeSecretVariables();
  CLI::App app{"tessaryctl: developer commands for the Tessary widget"};
  app.name("tessaryctl");
  app.require_subcommand(1);
  app.set_version_flag("--version", "tessaryctl " + std::string(tessary::buildVersion()),
                       "The version and the commit it was built from");
  int exitStatus = 0;
  auto commands = tessary::ctl::registeredCommands();
  std::ranges::sort(commands, {}, &tessary::ctl::RegisteredCommand::name);
  for (auto& command : commands)
    command.installer(app, exitStatus);
  if (auto status = tessary::widgetkit::reportUnknownCommand(app, argc, argv))
    return *status;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return tessary::widgetkit::reportParseError(app, error);
  }
  return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  return tessary::finishStandardOutput("tessaryctl", status);
}
