// The emulator on a loopback port with what a service needs to talk to it as the emulator's
// signed-in account: the client settings (address, consumer key and secret, time limit), the
// "debugUser" credential, group and standard defaults and the cache file in a scratch folder.
// The test keeps the queue, the clock and the output, which differ from suite to suite.
//
//   EmulatorService backend;                  // in SetUp: ASSERT_TRUE(backend.start())
//   ASSERT_TRUE(backend.signIn());
//   TwitterService::Dependencies d = backend.dependencies(10s);
//   d.mainQueue = &queue;
//
// Set up on the test's thread; the emulator answers on threads of its own.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "emulator/emulator.h"
#include "platform/defaults.h"
#include "tests/support/scratch_folder.h"
#include "twitter_service/twitter_service.h"

namespace tessary::testing {

// The emulator's settings for tests: no request log on standard error.
emulator::EmulatorOptions quietEmulatorOptions();

// The "debugUser" entry that signs a widget in as `server`'s account.
DefaultsDictionary debugUserEntry(const emulator::TwitterEmulator& server,
                                  const emulator::EmulatorCredentials& credentials = {});

class EmulatorService {
 public:
  explicit EmulatorService(emulator::EmulatorOptions options = quietEmulatorOptions());
  EmulatorService(const EmulatorService&) = delete;
  EmulatorService& operator=(const EmulatorService&) = delete;

  std::expected<void, std::string> start() { return server_.start(); }

  emulator::TwitterEmulator& server() { return server_; }
  const emulator::EmulatorCredentials& credentials() const { return credentials_; }
  const ScratchFolder& folder() const { return folder_; }
  std::optional<UserDefaults>& group() { return group_; }
  std::optional<UserDefaults>& standard() { return standard_; }
  std::filesystem::path cacheFile() const { return folder_ / "feed-cache.json"; }

  // Stores the emulator's account as the debug user in the group defaults.
  bool signIn();

  // The client settings within `timeLimit`, the defaults and the cache file; the clock, queue,
  // output and client factory are the service's own defaults until the test sets them.
  TwitterService::Dependencies dependencies(std::chrono::milliseconds timeLimit) const;

 private:
  ScratchFolder folder_;
  emulator::EmulatorCredentials credentials_;
  emulator::TwitterEmulator server_;
  std::optional<UserDefaults> group_ = UserDefaults(folder_ / "group.json");
  std::optional<UserDefaults> standard_ = UserDefaults(folder_ / "standard.json");
};

}  // namespace tessary::testing
