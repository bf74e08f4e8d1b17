// tessaryctl: the widget's account (login, logout, status) and the tools around it (decode,
// cache, sign, render, emulator). Each command is registered by its own file.
#include <algorithm>
#include <iostream>

#include "base/build_version.h"
#include "base/core_dumps.h"
#include "base/standard_output.h"
#include "command_registry.h"
#include "settings/secret_variables.h"
#include "widgetkit/command_line_errors.h"
#include "widgetkit/command_line_help.h"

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
  CLI::App app{
      "tessaryctl: signs the Tessary widget's account in and out, says who is signed in, and "
      "holds the tools around the widget (a local stand-in for the service, drawing, decoding, "
      "signing)"};
  app.name("tessaryctl");
  app.formatter(tessary::widgetkit::plainHelpFormatter());
  app.require_subcommand(1);
  app.set_version_flag("--version", "tessaryctl " + std::string(tessary::buildVersion()),
                       "The version and the commit it was built from");
  int exitStatus = 0;
  auto commands = tessary::ctl::registeredCommands();
  std::ranges::sort(commands, {}, &tessary::ctl::RegisteredCommand::name);
  for (auto& command : commands)
    command.installer(app, exitStatus);
  // The help lists them under "Commands", at every level.
  for (std::vector<CLI::App*> level = app.get_subcommands({}); !level.empty();) {
    std::vector<CLI::App*> next;
    for (CLI::App* command : level) {
      command->group("Commands");
      for (CLI::App* inner : command->get_subcommands({}))
        next.push_back(inner);
    }
    level = std::move(next);
  }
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
