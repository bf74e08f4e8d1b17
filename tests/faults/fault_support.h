// Pieces shared by the fault suites: the emulator they meet faults from and a loopback port
// that refuses connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "emulator/emulator.h"
#include "tests/support/emulator_service.h"

namespace tessary::testing {

// The emulator of the fault suites: quiet, with a sample of every kind that a fault may cut short.
inline emulator::EmulatorOptions faultOptions() {
  emulator::EmulatorOptions options = quietEmulatorOptions();
  options.sample = {.homeTimelineCount = 20, .mentionsCount = 5, .listCount = 2, .userCount = 8};
  return options;
}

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

}  // namespace tessary::testing
