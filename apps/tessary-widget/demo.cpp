#include "demo.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>

#include "base/files.h"
#include "base/line_writer.h"
#include "base/option_values.h"
#include "emulator/emulator.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"
#include "twitter_service/twitter_service.h"

namespace tessary::demo {
namespace {

// The port of the previous run, so that picture addresses in a cache kept from that run
// still point at a server; 0 (any free port) when there is none.
int previousPort(const std::filesystem::path& file) {
  auto text = readRegularFile(file, kSmallStateFile);
  if (!text)
    return 0;
  int port = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), port);
  return error == std::errc() && port > 0 && port < 65536 ? port : 0;
}

std::expected<std::shared_ptr<emulator::TwitterEmulator>, std::string> startEmulator(
    int port, const Clock& clock, std::chrono::seconds requestTokenLifetime,
    const std::filesystem::path& failureFile) {
  emulator::EmulatorOptions options;
  options.port = port;
  options.clock = clock;
  options.requestTokenLifetime = requestTokenLifetime;
  options.failWhileExists = failureFile;
  // Nothing in the demo reads the emulator's record of requests; it prints each one.
  options.requestsKept = 16;
  // One client asking one thing at a time: two threads answer it, and a day of the demo does
  // not wake eight threads that each keep memory of their own.
  options.serverThreads = 2;
  auto server = std::make_shared<emulator::TwitterEmulator>(options);
  if (auto started = server->start(); !started)
    return std::unexpected(started.error());
  return server;
}

}  // namespace

void DemoCommandLine::add(CLI::App& app) {
  app.add_flag("--demo", options_.enabled,
               "offline: the emulator and a demo account (alone: once; with --watch or --serve)");
  takes(
      app.add_option("--demo-hour", hourSeconds_,
                     "with --demo: real seconds one hour of the demo's clock lasts (a time lapse)"),
      numberFrom(0.1, 3600, "SECONDS"));
  app.add_option("--demo-fail-while", failureFile_,
                 "with --demo, for tests: while FILE exists the emulator's timeline answers 503")
      ->type_name("FILE");
  app.add_option("--state", stateDir_,
                 "with --demo: the folder the demo keeps between runs (default "
                 "$XDG_STATE_HOME/tessary/demo)")
      ->type_name("DIR");
}

std::expected<DemoOptions, std::string> DemoCommandLine::options() const {
  if ((hourSeconds_ > 0 || !failureFile_.empty()) && !options_.enabled)
    return std::unexpected("--demo-hour and --demo-fail-while need --demo");
  DemoOptions options = options_;
  if (hourSeconds_ > 0)
    options.hourSeconds = hourSeconds_;
  options.failureFile = failureFile_;
  if (!stateDir_.empty() && !options_.enabled)
    return std::unexpected("--state needs --demo");
  options.stateDir =
      stateDir_.empty() ? defaultDemoState(processEnvironment()) : std::filesystem::path(stateDir_);
  return options;
}

std::filesystem::path defaultDemoState(const Environment& environment) {
  // Never a folder relative to where the demo was started: a run from the home folder would
  // leave its state there.
  const std::filesystem::path state = stateFolder(environment);
  return state.is_absolute() ? state / "demo" : std::filesystem::path("demo-state");
}

std::string timeLapseLine(double hourSeconds, const TimeLapse& lapse) {
  const auto sinceEpoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(lapse.origin().time_since_epoch());
  std::ostringstream line;
  line << "demo: an hour lasts " << hourSeconds << " s (the clock runs " << lapse.rate()
       << " times faster from " << sinceEpoch.count() << " ms)";
  return line.str();
}

std::expected<std::shared_ptr<void>, std::string> prepareDemo(const DemoOptions& options,
                                                              Settings& settings,
                                                              const Clock& clock) {
  std::filesystem::path state = std::filesystem::absolute(options.stateDir);
  if (auto made = createFolders(state, 0700); !made)
    return std::unexpected(made.error().message());
  if (options.hourSeconds) {
    // A time lapse dates its cache hours ahead of the wall clock, which would make that
    // cache look fresh to a later run in real time: it keeps a world of its own, anew each run.
    state /= "time-lapse";
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
    if (auto made = createFolders(state, 0700); !made)
      return std::unexpected(made.error().message());
  }
  const std::filesystem::path failureFile = options.failureFile.empty()
                                                ? std::filesystem::path()
                                                : std::filesystem::absolute(options.failureFile);

  // A person signing in reads the PIN in real time: under a time lapse the request token
  // lasts its quarter of an hour of the wall clock, not of the demo's (a second or two).
  const std::chrono::seconds lifetime{
      options.hourSeconds ? std::llround(900 * 3600.0 / *options.hourSeconds) : 900};
  const std::filesystem::path portFile = state / "emulator-port";
  auto server = startEmulator(previousPort(portFile), clock, lifetime, failureFile);
  if (!server)
    server = startEmulator(0, clock, lifetime, failureFile);
  if (!server)
    return std::unexpected("the emulator did not start: " + server.error());
  (void)writeFileAtomically(portFile, std::to_string((*server)->port()) + "\n");

  // The emulator's own demo consumer and account. These values are public and unlock
  // nothing but that loopback server.
  const emulator::EmulatorCredentials credentials;
  settings.consumerKey = credentials.consumerKey;
  settings.consumerSecret = credentials.consumerSecret;
  settings.apiBaseAddress = (*server)->baseAddress();
  settings.oauthBaseAddress = (*server)->oauthBaseAddress();
  const emulator::SampleData sample;
  const emulator::SampleUser& someone = sample.users().front();
  settings.placeholderPictureAddress =
      (*server)->pictureBaseAddress() + someone.id + "/" + someone.pictureKey + ".png";
  settings.appGroupRoot = state / "app-groups";
  settings.entitledGroups = {std::string(kWidgetAppGroup)};
  settings.standardDefaultsFile = state / "standard-defaults.json";

  // Signs the demo account in the way the companion application would.
  const AppGroupContainers containers(settings.appGroupConfiguration());
  auto suite = UserDefaults::suite(kWidgetAppGroup, DefaultsAccess::readWrite, containers);
  if (!suite)
    return std::unexpected("no shared container under " + state.string());
  DefaultsDictionary credential{{"token", DefaultsValue(credentials.token)},
                                {"secret", DefaultsValue(credentials.tokenSecret)},
                                {"userID", DefaultsValue((*server)->accountId())},
                                {"screenName", DefaultsValue((*server)->accountScreenName())}};
  if (auto saved = suite->set("debugUser", DefaultsValue(std::move(credential))); !saved) {
    return std::unexpected(saved.error().message());
  }
  const CredentialIssuer issuer{settings.apiBaseAddress, settings.oauthBaseAddress};
  if (auto saved = suite->set(CredentialIssuer::suiteKey, issuer.dictionary()); !saved)
    return std::unexpected(saved.error().message());
  LineWriter(&std::cerr)
      .line("demo: emulator at " + (*server)->baseAddress() + ", state in " + state.string());
  return std::shared_ptr<void>(*server);
}

}  // namespace tessary::demo
