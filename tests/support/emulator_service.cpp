/*
 * Supplies what a service under test needs to reach the emulator. The credentials taken from the
 * emulator's options go two ways: signIn() stores the token pair with the server's account in the
 * group defaults, and dependencies() hands out the consumer pair.
 */
#include "tests/support/emulator_service.h"

#include <utility>

namespace tessary::testing {

emulator::EmulatorOptions quietEmulatorOptions() {
  emulator::EmulatorOptions options;
  options.printRequests = false;
  return options;
}

DefaultsDictionary debugUserEntry(const emulator::TwitterEmulator& server,
                                  const emulator::EmulatorCredentials& credentials) {
  return DefaultsDictionary{{"token", credentials.token},
                            {"secret", credentials.tokenSecret},
                            {"userID", server.accountId()},
                            {"screenName", server.accountScreenName()}};
}

// The credentials are copied before the options are moved into the server; this relies on
// credentials_ being declared ahead of server_, since members initialise in declaration order.
EmulatorService::EmulatorService(emulator::EmulatorOptions options)
    : credentials_(options.credentials), server_(std::move(options)) {}

bool EmulatorService::signIn() {
  return group_->set(TwitterService::credentialKey, debugUserEntry(server_, credentials_))
      .has_value();
}

TwitterService::Dependencies EmulatorService::dependencies(
    std::chrono::milliseconds timeLimit) const {
  TwitterService::Dependencies d;
  d.clientConfig.baseAddress = server_.baseAddress();
  d.clientConfig.consumerKey = credentials_.consumerKey;
  d.clientConfig.consumerSecret = credentials_.consumerSecret;
  d.clientConfig.timeLimit = timeLimit;
  d.groupDefaults = group_;
  d.standardDefaults = standard_;
  d.cacheFile = cacheFile();
  return d;
}

}  // namespace tessary::testing
