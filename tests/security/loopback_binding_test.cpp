// The emulator serves only this machine: a connection through any other address of it is
// refused while the loopback address answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulator/emulator.h"

namespace tessary {
namespace {

struct HostAddress {
  std::string interface;
  sockaddr_storage address{};
  socklen_t length = 0;
  std::string text;
};

// The machine's addresses that are not loopback (IPv4 and IPv6), of interfaces that are up.
std::vector<HostAddress> nonLoopbackAddresses() {
  std::vector<HostAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0)
    return found;
  for (ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
    if (item->ifa_addr == nullptr || (item->ifa_flags & IFF_UP) == 0 ||
        (item->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    HostAddress entry;
    entry.interface = item->ifa_name;
    char text[INET6_ADDRSTRLEN] = {};
    if (item->ifa_addr->sa_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
      if ((ntohl(v4->sin_addr.s_addr) >> 24) == 127)
        continue;
      entry.length = sizeof(sockaddr_in);
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (item->ifa_addr->sa_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(item->ifa_addr);
      if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr))
        continue;
      entry.length = sizeof(sockaddr_in6);
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    } else {
      continue;
    }
    std::memcpy(&entry.address, item->ifa_addr, entry.length);
    entry.text = text;
    found.push_back(entry);
  }
  ::freeifaddrs(list);
  return found;
}

// 0 when a connection was made, else the errno of the failure. A blocking connect to a local
// address is answered at once (accepted or reset); the send time-out bounds it anyway.
int connectTo(sockaddr_storage address, socklen_t length, int port) {
  if (address.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(static_cast<uint16_t>(port));
  else
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(static_cast<uint16_t>(port));
  const int socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0)
    return errno;
  timeval limit{.tv_sec = 5, .tv_usec = 0};
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const int result =
      ::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
  ::close(socket);
  return result;
}

TEST(EmulatorBinding, OnlyLoopbackConnectionsAreAccepted) {
  emulator::EmulatorOptions options;
  options.printRequests = false;
  emulator::TwitterEmulator server(options);
  ASSERT_TRUE(server.start());

  sockaddr_storage loopback{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&loopback);
  v4->sin_family = AF_INET;
  v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connectTo(loopback, sizeof(sockaddr_in), server.port()), 0)
      << "the control: loopback must answer";
  EXPECT_TRUE(server.baseAddress().starts_with("http://127.0.0.1:")) << server.baseAddress();

  const std::vector<HostAddress> addresses = nonLoopbackAddresses();
  if (addresses.empty())
    GTEST_SKIP() << "this machine has no address other than loopback to try";
  for (const HostAddress& address : addresses) {
    SCOPED_TRACE(address.interface + " " + address.text);
    const int result = connectTo(address.address, address.length, server.port());
    EXPECT_NE(result, 0) << "connected through a non-loopback address";
    // An IPv6 address still being checked for duplicates may not be usable at all; any IPv4
    // address of this machine is, so there the refusal itself is expected.
    if (address.address.ss_family == AF_INET) {
      EXPECT_EQ(result, ECONNREFUSED) << std::strerror(result);
    }
  }
}

}  // namespace
}  // namespace tessary
