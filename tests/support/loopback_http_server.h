// A scripted HTTP/1.1 server on 127.0.0.1 for transport tests: each request is answered with
// the exact bytes a handler returns, so tests can send short bodies, hang, or close early.
//
//   LoopbackHttpServer server([](const HttpRequest&) { return HttpReply{httpResponse(200, "{}")};
//   }); reader.read(server.baseAddress() + "/a.png");
//
// The handler runs on the server's connection threads; requests() and connectionCount() may
// be read from any thread. Every wait is bounded; the destructor stops and joins everything.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessary::testing {

// The head of one request as parse() read it; a body is not kept.
struct HttpRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  int connection = 0;                          // 1 for the first connection accepted, ...
};

// What a handler wants sent and what happens to the connection afterwards: keepOpen waits for
// another request on the same socket, close ends it at once, and hang leaves it open and silent
// until the server is destroyed.
struct HttpReply {
  enum class Then { keepOpen, close, hang };
  std::string raw;  // written as is
  Then then = Then::keepOpen;
};

// Content-Length is taken from the body, so httpResponse(200, "{}") announces 2 bytes; a test that
// wants a wrong length has to build the raw text itself. Each line in extraHeaders must end with
// its own "\r\n", because the blank line that closes the head follows directly.
inline std::string httpResponse(int status, const std::string& body,
                                const std::string& reason = "OK",
                                const std::string& extraHeaders = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so servers in parallel tests do not collide;
    // getsockname below reads back the one chosen.
    address.sin_port = 0;
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket is listening and port_ is set, so a client may connect as soon
    // as the constructor returns.
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~LoopbackHttpServer() {
    stopping_ = true;
    // The acceptor ends first, so that no connection thread can be added once the list is taken
    // below.
    acceptor_.join();
    std::vector<std::thread> connections;
    {
      std::lock_guard lock(mutex_);
      // Taken out under the lock but joined without it: a connection thread may still need mutex_
      // to record its request, and joining while holding it would deadlock.
      connections.swap(connections_);
    }
    for (auto& thread : connections)
      thread.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::string baseAddress() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int connectionCount() const { return connectionCount_; }

 private:
  void acceptLoop() {
    while (!stopping_) {
      pollfd poller{listener_, POLLIN, 0};
      // The 20 ms limit brings the loop back to stopping_; a plain blocking accept would leave the
      // destructor waiting for a client that never comes.
      if (::poll(&poller, 1, 20) <= 0)
        continue;
      const int socket = ::accept(listener_, nullptr, nullptr);
      if (socket < 0)
        continue;
      const int connection = ++connectionCount_;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, socket, connection] { serve(socket, connection); });
    }
  }

  // Waits up to 20 ms at a time so that stopping is noticed; false once stopping.
  bool waitReadable(int socket) {
    while (!stopping_) {
      pollfd poller{socket, POLLIN, 0};
      if (::poll(&poller, 1, 20) > 0)
        return true;
    }
    return false;
  }

  // Runs on one thread per connection and answers its requests in turn, until the client closes, a
  // reply asks for close, or the server stops.
  void serve(int socket, int connection) {
    std::string buffer;
    while (waitReadable(socket)) {
      char chunk[4096];
      const auto received = ::recv(socket, chunk, sizeof chunk, 0);
      if (received <= 0)
        break;
      buffer.append(chunk, static_cast<std::size_t>(received));
      const auto end = buffer.find("\r\n\r\n");
      // A head may arrive in several pieces; the buffer keeps them until the blank line shows up.
      if (end == std::string::npos)
        continue;
      HttpRequest request = parse(buffer.substr(0, end));
      request.connection = connection;
      buffer.erase(0, end + 4);
      {
        std::lock_guard lock(mutex_);
        // Recorded before the handler runs, so a test that has received its reply also finds the
        // request in requests(). The lock is released first, which lets a handler call requests()
        // itself.
        requests_.push_back(request);
      }
      const HttpReply reply = handler_(request);
      std::size_t sent = 0;
      // send may take only part of the bytes, so the rest is offered again from where it stopped.
      // MSG_NOSIGNAL turns a client that has gone away into an error return instead of a SIGPIPE
      // that would end the test process.
      while (sent < reply.raw.size()) {
        const auto n =
            ::send(socket, reply.raw.data() + sent, reply.raw.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
          break;
        sent += static_cast<std::size_t>(n);
      }
      if (reply.then == HttpReply::Then::close)
        break;
      if (reply.then == HttpReply::Then::hang) {
        while (!stopping_)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ::close(socket);
  }

  static HttpRequest parse(const std::string& head) {
    HttpRequest request;
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < head.size()) {
      auto lineEnd = head.find("\r\n", lineStart);
      if (lineEnd == std::string::npos)
        lineEnd = head.size();
      const std::string line = head.substr(lineStart, lineEnd - lineStart);
      lineStart = lineEnd + 2;
      if (first) {
        first = false;
        const auto space = line.find(' ');
        const auto secondSpace = line.find(' ', space + 1);
        request.method = line.substr(0, space);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
        // from position 4: "/a?x=1".
        request.target = line.substr(space + 1, secondSpace - space - 1);
        continue;
      }
      const auto colon = line.find(':');
      if (colon == std::string::npos)
        continue;
      std::string name = line.substr(0, colon);
      std::ranges::transform(name, name.begin(),
                             [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      auto value = line.substr(colon + 1);
      // A value of nothing but spaces finds no other character, and the erase then empties it.
      value.erase(0, value.find_first_not_of(' '));
      // A header sent twice keeps its last value.
      request.headers[name] = value;
    }
    return request;
  }

  // Called without the lock and possibly from several connection threads at once, so a handler
  // with state of its own must guard it.
  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connectionCount_{0};
  std::thread acceptor_;
  // Guards connections_ and requests_; the stop flag and the connection count are atomic and read
  // without it.
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<HttpRequest> requests_;
};

}  // namespace tessary::testing
