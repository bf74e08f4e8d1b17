// tessaryctl emulator: runs the loopback Twitter API emulator on its own, printing the base
// address to give the widget as its first line (the sign-in's address follows on standard
// error), until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "base/option_values.h"
#include "command_registry.h"
#include "emulator/emulator.h"
#include "secret_input.h"
#include "settings/settings.h"

namespace tessary::ctl {
namespace {

struct EmulatorArguments {
  int port = 0;
  emulator::EmulatorCredentials credentials;
  // The demo's own secrets unless a file or the environment gives others.
  SecretInput consumerSecret{"consumer-secret", "TESSARY_CONSUMER_SECRET"};
  SecretInput tokenSecret{"token-secret", "TESSARY_TOKEN_SECRET"};
  std::uint64_t seed = 1;
  std::size_t statuses = 200;
  bool fixedTime = false;
  bool quiet = false;
  bool printSettings = false;
  // Where the sign-ins it issues are kept across restarts.
  std::string signInsFile;
  bool forgetSignIns = false;
};

// $XDG_STATE_HOME/tessary/emulator/sign-ins, else under ~/.local/state; empty when neither
// home is known (then nothing is kept).
std::filesystem::path defaultSignInsFile() {
  const std::filesystem::path state = stateFolder(processEnvironment());
  return state.is_absolute() ? state / "emulator" / "sign-ins" : std::filesystem::path();
}

// The widget's settings for an emulator on the port, as lines of its settings file. The
// consumer values are the emulator's public demo ones, which unlock nothing but it.
std::string settingsText(const EmulatorArguments& arguments) {
  const std::string root = "http://127.0.0.1:" + std::to_string(arguments.port) + "/";
  return "# The widget against tessaryctl emulator --port " + std::to_string(arguments.port) +
         "\n"
         "consumer_key = \"" +
         arguments.credentials.consumerKey +
         "\"\n"
         "consumer_secret = \"" +
         arguments.credentials.consumerSecret +
         "\"\n"
         "api_base_address = \"" +
         root +
         "1.1/\"\n"
         "oauth_base_address = \"" +
         root + "oauth/\"\n";
}

int runEmulator(EmulatorArguments arguments) {
  for (auto [input, into] :
       {std::pair{&arguments.consumerSecret, &arguments.credentials.consumerSecret},
        std::pair{&arguments.tokenSecret, &arguments.credentials.tokenSecret}}) {
    auto secret = readSecret("emulator", *input);
    if (!secret) {
      std::cerr << secret.error() << '\n';
      return 2;
    }
    if (*secret)
      *into = **secret;
  }
  // Block the stop signals before any server thread exists, so that every thread inherits the
  // mask and only sigwait() below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A shell starts background jobs with SIGINT ignored, and an ignored signal never reaches
  // sigwait(); blocked, the default disposition does no harm.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);

  emulator::EmulatorOptions options;
  options.port = arguments.port;
  options.credentials = arguments.credentials;
  options.sample.seed = arguments.seed;
  options.sample.homeTimelineCount = arguments.statuses;
  if (!arguments.fixedTime) {
    // Fresh-looking tweets: the newest is posted at the start of the current minute.
    options.sample.baseTime =
        std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
  }
  options.printRequests = !arguments.quiet;
  if (!arguments.forgetSignIns)
    options.signInsFile = arguments.signInsFile.empty()
                              ? defaultSignInsFile()
                              : std::filesystem::path(arguments.signInsFile);
  const std::filesystem::path signInsFile = options.signInsFile;
  emulator::TwitterEmulator server(std::move(options));
  if (auto started = server.start(); !started) {
    std::cerr << "Cannot start the emulator: " << started.error() << '\n';
    return 1;
  }
  std::cout << server.baseAddress() << std::endl;
  std::cerr << "Serving the account @" << server.accountScreenName() << " (id "
            << server.accountId() << "), consumer key " << arguments.credentials.consumerKey
            << "; PIN sign-in at " << server.oauthBaseAddress() << ". Stop with Ctrl-C.\n";
  if (signInsFile.empty()) {
    std::cerr << "The sign-ins it issues last until it stops.\n";
  } else {
    std::cerr << "The sign-ins it issues are kept in " << signInsFile.string() << " ("
              << server.signInsKept() << " from earlier runs).\n";
  }

  int received = 0;
  sigwait(&stopSignals, &received);
  server.stop();
  return 0;
}

void addEmulatorCommand(CLI::App& app, int& exitStatus) {
  auto arguments = std::make_shared<EmulatorArguments>();
  CLI::App* command =
      app.add_subcommand("emulator", "Run the loopback Twitter API v1.1 emulator until stopped");
  takes(command->add_option("--port", arguments->port, "Port on 127.0.0.1 (0: any free port)"),
        wholeNumberFrom(0, 65535));
  command
      ->add_option("--consumer-key", arguments->credentials.consumerKey,
                   "Consumer key that requests must carry")
      ->type_name("KEY");
  addSecretOptions(*command, arguments->consumerSecret,
                   "Consumer secret that signatures are checked with");
  command->add_option("--token", arguments->credentials.token, "The account's access token")
      ->type_name("TOKEN");
  addSecretOptions(*command, arguments->tokenSecret, "The access token's secret");
  takes(command->add_option("--seed", arguments->seed, "Seed of the sample data"),
        wholeNumberFrom(0, std::numeric_limits<long long>::max(), "N"));
  takes(command->add_option("--statuses", arguments->statuses, "Statuses in the home timeline"),
        wholeNumberFrom(1, 100000));
  command->add_flag(
      "--fixed-time", arguments->fixedTime,
      "Date the sample from a fixed moment instead of now (identical bytes per seed)");
  command->add_flag("--quiet", arguments->quiet, "Do not print a line per request");
  command
      ->add_option("--sign-ins", arguments->signInsFile,
                   "File keeping the sign-ins it issued across restarts (private; default "
                   "$XDG_STATE_HOME/tessary/emulator/sign-ins)")
      ->type_name("FILE");
  command->add_flag("--forget-sign-ins", arguments->forgetSignIns,
                    "Keep no sign-in beyond this run (the file is neither read nor written)");
  command->add_flag("--print-settings", arguments->printSettings,
                    "Print the widget's settings for this emulator (a settings file's lines for "
                    "--port) and exit");
  command->callback([arguments, &exitStatus] {
    if (arguments->printSettings) {
      if (arguments->port == 0) {
        std::cerr << "--print-settings needs --port: the settings name a fixed port\n";
        exitStatus = 2;
        return;
      }
      std::cout << settingsText(*arguments);
      exitStatus = 0;
      return;
    }
    exitStatus = runEmulator(*arguments);
  });
}

const CommandRegistration registration{"emulator", addEmulatorCommand};

}  // namespace
}  // namespace tessary::ctl
