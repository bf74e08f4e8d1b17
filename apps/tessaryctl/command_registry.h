// Each developer command lives in its own file and registers itself here, so that adding a
// command never touches main().
//
//   static tessary::ctl::CommandRegistration registration{"decode", addDecodeCommand};
//
// Registration happens during static initialisation, before main() runs; single-threaded.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace tessary::ctl {

// Adds a subcommand to the application. The subcommand's callback sets the exit status
// through the given reference.
using CommandInstaller = std::function<void(CLI::App& app, int& exitStatus)>;

struct CommandRegistration {
  CommandRegistration(std::string name, CommandInstaller installer);
};

struct RegisteredCommand {
  std::string name;
  CommandInstaller installer;
};

std::vector<RegisteredCommand>& registeredCommands();

}  // namespace tessary::ctl
