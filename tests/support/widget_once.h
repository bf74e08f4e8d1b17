// The widget's command line for one `--once` run against the emulator (or a server that
// answers on its routes), signed in with the emulator's consumer key: the one place the
// suites that run the program spell that argument list.
//
//   testing::OnceRun once = testing::onceAgainst(server, home.path());
//   once.hostTimeLimit = "2";
//   const ProgramRun run = runWidget(home.path(), testing::onceArguments(once));
//
// Plain functions; onceArguments writes the consumer secret file under `home` each call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "tests/support/program_run.h"

namespace tessary::testing {

struct OnceRun {
  std::filesystem::path home;      // the run writes out/ here; its secret goes in inputs/
  std::string apiBaseAddress;      // "http://127.0.0.1:PORT/1.1/"
  std::string placeholderPicture;  // the placeholder picture's address
  std::string hostTimeLimit;       // seconds; empty leaves the host's own limit
  // Where the app groups and the standard defaults are; unset leaves the program's defaults.
  std::optional<std::filesystem::path> appGroupRoot;
  std::optional<std::filesystem::path> standardDefaultsFile;
  std::vector<std::string> settings;  // further "NAME=VALUE", each given with --set
};

// A run against `server` with its state under `home`: the app groups in home/groups, the
// standard defaults in home/standard.json.
inline OnceRun onceAgainst(const emulator::TwitterEmulator& server,
                           const std::filesystem::path& home) {
  OnceRun run;
  run.home = home;
  run.apiBaseAddress = server.baseAddress();
  run.placeholderPicture = server.pictureBaseAddress() + "none.png";
  run.appGroupRoot = home / "groups";
  run.standardDefaultsFile = home / "standard.json";
  return run;
}

inline std::vector<std::string> onceArguments(const OnceRun& run) {
  const emulator::EmulatorCredentials credentials;
  std::vector<std::string> arguments = {"--once", "--out", (run.home / "out").string(), "--scale",
                                        "1"};
  if (!run.hostTimeLimit.empty())
    arguments.insert(arguments.end(), {"--host-time-limit", run.hostTimeLimit});
  auto set = [&](std::string setting) {
    arguments.insert(arguments.end(), {"--set", std::move(setting)});
  };
  set("api_base_address=" + run.apiBaseAddress);
  set("consumer_key=" + credentials.consumerKey);
  set("consumer_secret_file=" +
      privateSecretFile(run.home / "inputs", credentials.consumerSecret).string());
  set("placeholder_picture_address=" + run.placeholderPicture);
  if (run.appGroupRoot)
    set("app_group_root=" + run.appGroupRoot->string());
  if (run.standardDefaultsFile)
    set("standard_defaults_file=" + run.standardDefaultsFile->string());
  for (const std::string& setting : run.settings)
    set(setting);
  return arguments;
}

}  // namespace tessary::testing
