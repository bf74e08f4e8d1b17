#include "demo.h"

#include <charconv>
#include <iostream>

#include "emulator/emulator.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"
#include "base/files.h"

namespace tessary::demo {
namespace {

// The port of the previous run, so that picture addresses in a cache kept from that run
// still point at a server; 0 (any free port) when there is none.
int previousPort(const std::filesystem::path& file) {
  auto text = readWholeFile(file);
  if (!text)
    return 0;
  int port = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), port);
  return error == std::errc() && port > 0 && port < 65536 ? port : 0;
}

std::expected<std::shared_ptr<emulator::TwitterEmulator>, std::string> startEmulator(
    int port, const Clock& clock, const std::filesystem::path& failureFile) {
  emulator::EmulatorOptions options;
  options.port = port;
  options.clock = clock;
  options.failWhileExists = failureFile;
  auto server = std::make_shared<emulator::TwitterEmulator>(options);
  if (auto started = server->start(); !started)
    return std::unexpected(started.error());
  return server;
}

}  // namespace

std::expected<std::shared_ptr<void>, std::string> prepareDemo(const widgetkit::HostOptions& options,
                                                              Settings& settings,
                                                              const Clock& clock) {
  std::filesystem::path state = std::filesystem::absolute(options.stateDir);
  if (auto made = createFolders(state, 0700); !made)
    return std::unexpected(made.error().message());
  if (options.demoHourSeconds) {
    // A time lapse dates its cache hours ahead of the wall clock, which would make that
    // cache look fresh to a later run in real time: it keeps a world of its own, anew each run.
    state /= "time-lapse";
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
    if (auto made = createFolders(state, 0700); !made)
      return std::unexpected(made.error().message());
  }
  const std::filesystem::path failureFile =
      options.demoFailureFile.empty() ? std::filesystem::path()
                                      : std::filesystem::absolute(options.demoFailureFile);

  const std::filesystem::path portFile = state / "emulator-port";
  auto server = startEmulator(previousPort(portFile), clock, failureFile);
  if (!server)
    server = startEmulator(0, clock, failureFile);
  if (!server)
    return std::unexpected("the emulator did not start: " + server.error());
  (void)writeFileAtomically(portFile, std::to_string((*server)->port()) + "\n");

  // The emulator's own demo consumer and account. These values are public and unlock
  // nothing but that loopback server.
  const emulator::EmulatorCredentials credentials;
  settings.consumerKey = credentials.consumerKey;
  settings.consumerSecret = credentials.consumerSecret;
  settings.apiBaseAddress = (*server)->baseAddress();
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
  std::cerr << "demo: emulator at " << (*server)->baseAddress() << ", state in " << state.string()
            << '\n';
  return std::shared_ptr<void>(*server);
}

}  // namespace tessary::demo
