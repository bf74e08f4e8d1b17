// Pieces shared by the fault suites: a loopback port that refuses connections, an API client
// that sends through a healthy real client until told to switch to a faulty real client (so
// that one service can first fill itself and then meet a fault under a short time limit).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "twitter_service/api/twitter_client.h"
#include "twitter_service/twitter_service.h"

namespace tessary::testing {

// A 127.0.0.1 port that was bound and then closed, so connecting to it is refused. Returns
// 0 when no port could be bound.
inline int refusedLoopbackPort() {
  const int socketHandle = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socketHandle < 0)
    return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(socketHandle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(socketHandle, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(socketHandle);
  return port;
}

// Sends through `healthy` until `useFaulty` is set, then through `faulty`. Both are real
// clients; only the address and time limit they were made with differ.
class RoutedClient final : public api::TwitterClient {
 public:
  RoutedClient(std::shared_ptr<api::TwitterClient> healthy,
               std::shared_ptr<api::TwitterClient> faulty,
               std::shared_ptr<std::atomic<bool>> useFaulty)
      : healthy_(std::move(healthy)),
        faulty_(std::move(faulty)),
        useFaulty_(std::move(useFaulty)) {}

  void homeTimeline(Success s, Failure f) override {
    route().homeTimeline(std::move(s), std::move(f));
  }
  void mentionsTimeline(Success s, Failure f) override {
    route().mentionsTimeline(std::move(s), std::move(f));
  }
  void ownedLists(std::string id, Success s, Failure f) override {
    route().ownedLists(std::move(id), std::move(s), std::move(f));
  }
  void verifyCredentials(Success s, Failure f) override {
    route().verifyCredentials(std::move(s), std::move(f));
  }

 private:
  api::TwitterClient& route() { return useFaulty_->load() ? *faulty_ : *healthy_; }

  std::shared_ptr<api::TwitterClient> healthy_;
  std::shared_ptr<api::TwitterClient> faulty_;
  std::shared_ptr<std::atomic<bool>> useFaulty_;
};

// Makes RoutedClients over the real client factory: the healthy one with the configuration
// the service gives, the faulty one at `faultyBaseAddress` within `faultyTimeLimit`.
inline TwitterService::ClientFactory routedClientFactory(
    std::string faultyBaseAddress, std::chrono::milliseconds faultyTimeLimit,
    std::shared_ptr<std::atomic<bool>> useFaulty) {
  return [=](const api::ClientConfig& config, const std::optional<api::UserToken>& token) {
    const auto real = TwitterService::realClientFactory();
    api::ClientConfig faultyConfig = config;
    faultyConfig.baseAddress = faultyBaseAddress;
    faultyConfig.timeLimit = faultyTimeLimit;
    return std::make_shared<RoutedClient>(real(config, token), real(faultyConfig, token),
                                          useFaulty);
  };
}

}  // namespace tessary::testing
