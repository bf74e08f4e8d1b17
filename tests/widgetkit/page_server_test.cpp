#include "widgetkit/page_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "widgetkit/sign_in_desk.h"

namespace tessary::widgetkit {
namespace {

using namespace std::chrono_literals;

TEST(PageServerChecks, OnlyItsOwnLoopbackAddressAndOriginAreAccepted) {
  struct Case {
    const char* label;
    std::string_view value;
    bool host;
    bool origin;
  };
  const Case cases[] = {
      {"own host", "127.0.0.1:47520", true, false},
      {"own origin", "http://127.0.0.1:47520", false, true},
      {"another port", "127.0.0.1:47521", false, false},
      {"a rebound name", "evil.example:47520", false, false},
      {"localhost, the same machine", "localhost:47520", true, false},
      {"localhost's origin", "http://localhost:47520", false, true},
      {"localhost on another port", "localhost:47521", false, false},
      {"a name ending in localhost", "evil.localhost:47520", false, false},
      {"localhost with a trailing dot", "localhost.:47520", false, false},
      {"no port", "127.0.0.1", false, false},
      {"empty", "", false, false},
      {"https origin", "https://127.0.0.1:47520", false, false},
      {"a longer port", "127.0.0.1:475200", false, false},
      {"origin null", "null", false, false},
      {"a trailing slash", "http://127.0.0.1:47520/", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PageServer::isOwnHost(c.value, 47520), c.host);
    EXPECT_EQ(PageServer::isOwnOrigin(c.value, 47520), c.origin);
  }
  // Port 0 isn't one a client can connect to, so it is refused even though the text and the number
  // agree.
  EXPECT_FALSE(PageServer::isOwnHost("127.0.0.1:0", 0));
}

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.setPage({"Fake <Widget>", {{WidgetFamily::systemMedium, {338, 158}}}});
    auto pictures = std::make_shared<LivePictures>();
    // Pictures are added as functions that return the bytes. The key turns up in the path after
    // the entry's number, as in /pictures/4/systemMedium-light.png.
    pictures->add("systemMedium-light", [] { return std::string("light-png"); });
    pictures->add("systemMedium-dark", [] { return std::string("dark-png"); });
    board.publish("entry", R"({"request":"snapshot","shown":4})", 4, pictures);
    // Port 0 lets the system pick a free port, and start returns the one chosen. The Host value
    // has to be built from it, since a Host with another port is refused.
    auto started = server.start(0);
    ASSERT_TRUE(started) << started.error();
    port = *started;
    host = "127.0.0.1:" + std::to_string(port);
  }

  httplib::Result get(const std::string& path, const std::string& hostHeader) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5, 0);
    return client.Get(path.c_str(), {{"Host", hostHeader}});
  }

  httplib::Result postReload(httplib::Headers headers) {
    httplib::Client client("127.0.0.1", port);
    // Headers is a multimap, so a Host already in the caller's list would be sent twice; callers
    // pass only the others.
    headers.emplace("Host", host);
    return client.Post("/reload", headers, "", "text/plain");
  }

  // The server is built from the board and the gate. Members are destroyed in reverse order, so
  // both must stay declared before it to outlive it.
  LiveBoard board;
  ReloadGate reloads;
  PageServer server{board, reloads};
  int port = 0;
  std::string host;
};

TEST_F(PageServerTest, ServesThePageItsStatusAndTheShownPictures) {
  struct Case {
    const char* label;
    std::string path;
    int status;
    // Left empty, the body isn't compared, as in the 404 rows.
    std::string body;  // a part of it
  };
  const Case cases[] = {
      {"page", "/", 200, "<title>Fake &lt;Widget&gt;</title>"},
      {"status", "/current.json", 200, R"({"request":"snapshot","shown":4})"},
      {"script", "/page.js", 200, "EventSource"},
      {"style", "/page.css", 200, "prefers-color-scheme: dark"},
      {"light picture", "/pictures/4/systemMedium-light.png", 200, "light-png"},
      {"dark picture", "/pictures/4/systemMedium-dark.png", 200, "dark-png"},
      {"another entry's number", "/pictures/3/systemMedium-light.png", 404, ""},
      {"a family not drawn", "/pictures/4/systemLarge-light.png", 404, ""},
      // Nothing of the path reaches the file system.
      {"a path outside", "/pictures/4/../../../etc/passwd", 404, ""},
      {"an encoded path outside", "/pictures/4/%2e%2e%2fetc%2fpasswd.png", 404, ""},
      {"a file of the output folder", "/manifest.json", 404, ""},
      {"reload by GET", "/reload", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = get(c.path, host);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    if (!c.body.empty()) {
      EXPECT_NE(result->body.find(c.body), std::string::npos) << result->body;
    }
    EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(PageServerTest, ARequestForAnotherHostIsRefused) {
  for (const std::string& other :
       {std::string("evil.example:") + std::to_string(port),
        std::string("evil.localhost:") + std::to_string(port), std::string("127.0.0.1:1")}) {
    SCOPED_TRACE(other);
    for (const char* path : {"/", "/current.json", "/pictures/4/systemMedium-light.png"}) {
      auto result = get(path, other);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->status, 403);
      // The published status contains this word, so finding it would mean that a refused request
      // still got the content.
      EXPECT_EQ(result->body.find("snapshot"), std::string::npos);
    }
  }
  EXPECT_FALSE(reloads.inFlight());
}

TEST_F(PageServerTest, AReloadNeedsThePagesOwnOrigin) {
  struct Case {
    const char* label;
    // postReload adds the right Host to each row, so what is tested here is the Origin alone.
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"no origin", {}, 403},
      {"another site", {{"Origin", "https://evil.example"}}, 403},
      {"another port", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"opaque origin", {{"Origin", "null"}}, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = postReload(c.headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
  }
  // The refused posts must leave no ask behind; otherwise the first accepted post below would not
  // be the one that starts the reload.
  EXPECT_FALSE(reloads.takeAsk());

  const httplib::Headers own{{"Origin", "http://" + host}};
  auto first = postReload(own);
  // Nothing has taken the first ask yet, so this post joins it and doesn't start another.
  auto second = postReload(own);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->status, 202);
  EXPECT_EQ(first->body, "{\"reload\":\"started\"}\n");
  EXPECT_EQ(second->body, "{\"reload\":\"joined\"}\n");
  // Taking the ask doesn't end the reload: the post from localhost below is still answered with
  // "joined".
  EXPECT_TRUE(reloads.takeAsk());

  // localhost is the same machine: the page opened there reloads too.
  httplib::Client client("127.0.0.1", port);
  const std::string local = "localhost:" + std::to_string(port);
  auto fromLocalhost =
      client.Post("/reload", {{"Host", local}, {"Origin", "http://" + local}}, "", "text/plain");
  ASSERT_TRUE(fromLocalhost);
  EXPECT_EQ(fromLocalhost->status, 202);
  EXPECT_EQ(fromLocalhost->body, "{\"reload\":\"joined\"}\n");
}

TEST_F(PageServerTest, EventsAnnounceEveryChangeAndEndWhenTheServerStops) {
  std::string received;
  // The GET below blocks the test's thread, so the change has to be published from another. The
  // pause gives the stream time to open first.
  std::thread publisher([this] {
    std::this_thread::sleep_for(100ms);
    board.publish("failure", R"({"stale":true})");
  });
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  // Until "event:" has arrived, the inner find gives npos and a search from there finds nothing,
  // so reading goes on; the blank line after the retry notice doesn't end it. The first blank line
  // after an event makes the callback return false, which cancels the request.
  auto result = client.Get("/events", {{"Host", host}}, [&](const char* data, std::size_t length) {
    received.append(data, length);
    // Enough seen: stop reading.
    return received.find("\n\n", received.find("event:")) == std::string::npos;
  });
  publisher.join();
  EXPECT_NE(received.find("retry: 1000\n\n"), std::string::npos) << received;
  EXPECT_NE(received.find("event: failure\ndata: {\"stale\":true}\n\n"), std::string::npos)
      << received;
  server.stop();
  // Stopping the server closes the board as well.
  EXPECT_TRUE(board.closed());
}

// A socket to the server that sends exactly the bytes given: heads no client library would
// send (two Host headers, control bytes, a body announced and never sent).
class RawClient {
 public:
  // `receiveBuffer` (bytes, 0: the system's) is set before connecting, so the window the server
  // sees is small from the start.
  explicit RawClient(int port, int receiveBuffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receiveBuffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // If the server has already closed the connection, MSG_NOSIGNAL makes the call fail instead of
  // raising SIGPIPE, which would end the test program. The result is dropped because tests judge
  // by what comes back.
  void send(std::string_view bytes) {
    (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // What arrives until the head of an answer is complete, the peer closes, or `limit` passes.
  std::string head(std::chrono::milliseconds limit = 5s) {
    std::string received;
    // Fixed once for the whole read, so bytes trickling in can't prolong the wait. The text
    // returned may be empty or cut short, and may also hold the start of the body.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (received.find("\r\n\r\n") == std::string::npos) {
      if (!waitReadable(deadline))
        break;
      char buffer[4096];
      const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
      // Zero is an orderly close and a negative count an error such as a reset; either way nothing
      // more will come.
      if (count <= 0)
        break;
      received.append(buffer, static_cast<std::size_t>(count));
    }
    return received;
  }

  // What has arrived, waiting up to `limit` for the first bytes; empty when nothing came.
  std::string available(std::chrono::milliseconds limit) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!waitReadable(deadline))
      return received;
    char buffer[65536];
    ssize_t count = 0;
    while ((count = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      received.append(buffer, static_cast<std::size_t>(count));
    return received;
  }

  // Everything until the server closes (or `limit` passes).
  std::string everything(std::chrono::milliseconds limit = 5s) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitReadable(deadline)) {
      char buffer[4096];
      const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
      if (count <= 0)
        break;
      received.append(buffer, static_cast<std::size_t>(count));
    }
    return received;
  }

  // Whether the server closed the connection within `limit` (reading past anything it sent).
  bool closedWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (!waitReadable(deadline))
        return false;
      char buffer[4096];
      const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
      // A reset counts as closed here, just like an orderly end.
      if (count <= 0)
        return true;
    }
  }

 private:
  bool waitReadable(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without limit, so a passed deadline has to return
    // first. Less than a millisecond left is cut to 0 and ends the wait too.
    if (left.count() <= 0)
      return false;
    pollfd watched{fd_, POLLIN, 0};
    // A close by the peer also wakes poll, so true doesn't promise data; the recv that follows
    // tells the two apart.
    return ::poll(&watched, 1, static_cast<int>(left.count())) > 0;
  }

  int fd_;
  bool connected_ = false;
};

int statusOf(std::string_view head) {
  // In "HTTP/1.1 404" the digits are characters 9 to 11, hence the minimum of 12. An empty or
  // foreign answer gives 0, which equals no expected status; three characters that aren't a number
  // would make stoi throw.
  if (head.size() < 12 || !head.starts_with("HTTP/1."))
    return 0;
  return std::stoi(std::string(head.substr(9, 3)));
}

bool hasHeader(std::string_view head, std::string_view line) {
  // The line breaks on both sides make this a match of one whole header line, with its exact
  // spelling and case. The last header matches too, because the blank line after it supplies the
  // closing break.
  return head.find("\r\n" + std::string(line) + "\r\n") != std::string_view::npos;
}

TEST_F(PageServerTest, EveryAnswerCarriesTheSecurityHeadersAndHeadsAreChecked) {
  const std::string own = "Host: " + host + "\r\n";
  std::string manyHeaders;
  for (int i = 0; i < 101; ++i)
    manyHeaders += "X-Many-" + std::to_string(i) + ": y\r\n";
  struct Case {
    const char* label;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"the page", "GET / HTTP/1.1\r\n" + own + "\r\n", 200},
      {"a picture", "GET /pictures/4/systemMedium-light.png HTTP/1.1\r\n" + own + "\r\n", 200},
      {"not found", "GET /nothing HTTP/1.1\r\n" + own + "\r\n", 404},
      {"another host", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
      {"a second Host header", "GET / HTTP/1.1\r\n" + own + "Host: evil.example\r\n\r\n", 400},
      {"the same Host twice", "GET / HTTP/1.1\r\n" + own + own + "\r\n", 400},
      {"a control byte in Host", "GET / HTTP/1.1\r\nHost: " + host + "\x01x\r\n\r\n", 400},
      {"a tab in Host", "GET / HTTP/1.1\r\nHost: " + host + "\tx\r\n\r\n", 400},
      {"101 headers", "GET / HTTP/1.1\r\n" + own + manyHeaders + "\r\n", 431},
      {"a 17 KB head",
       "GET / HTTP/1.1\r\n" + own + "X-Big: " + std::string(17 * 1024, 'b') + "\r\n\r\n", 431},
      {"a cross-site fetch",
       "GET /current.json HTTP/1.1\r\n" + own + "Sec-Fetch-Site: cross-site\r\n\r\n", 403},
      {"a same-site picture",
       "GET /pictures/4/systemMedium-light.png HTTP/1.1\r\n" + own +
           "Sec-Fetch-Site: same-site\r\n\r\n",
       403},
      {"a cross-site stream",
       "GET /events HTTP/1.1\r\n" + own + "Sec-Fetch-Site: cross-site\r\n\r\n", 403},
      {"the page's own fetch",
       "GET /current.json HTTP/1.1\r\n" + own + "Sec-Fetch-Site: same-origin\r\n\r\n", 200},
      {"the address typed", "GET / HTTP/1.1\r\n" + own + "Sec-Fetch-Site: none\r\n\r\n", 200},
      {"a cross-site reload",
       "POST /reload HTTP/1.1\r\n" + own + "Origin: http://" + host +
           "\r\nSec-Fetch-Site: cross-site\r\nContent-Length: 0\r\n\r\n",
       403},
      {"a big body, own origin",
       "POST /reload HTTP/1.1\r\n" + own + "Origin: http://" + host +
           "\r\nContent-Length: 1073741824\r\n\r\n",
       413},
      {"a body one byte too big",
       "POST /reload HTTP/1.1\r\n" + own + "Origin: http://" + host +
           "\r\nContent-Length: 1025\r\n\r\n",
       413},
      // A reload takes nothing, so any body at all is refused.
      {"a one-byte body",
       "POST /reload HTTP/1.1\r\n" + own + "Origin: http://" + host +
           "\r\nContent-Length: 1\r\n\r\nx",
       413},
      // Fetch metadata values are tokens compared exactly; what is not known to be the page
      // itself or the user is refused.
      {"a cross-site fetch in capitals",
       "GET /current.json HTTP/1.1\r\n" + own + "Sec-Fetch-Site: Cross-Site\r\n\r\n", 403},
      {"a same-origin fetch in capitals",
       "GET /current.json HTTP/1.1\r\n" + own + "Sec-Fetch-Site: SAME-ORIGIN\r\n\r\n", 403},
      {"a list of values",
       "GET /current.json HTTP/1.1\r\n" + own + "Sec-Fetch-Site: same-origin, cross-site\r\n\r\n",
       403},
      {"an unknown value",
       "GET /current.json HTTP/1.1\r\n" + own + "Sec-Fetch-Site: elsewhere\r\n\r\n", 403},
      {"a chunked body",
       "POST /reload HTTP/1.1\r\n" + own + "Origin: http://" + host +
           "\r\nTransfer-Encoding: chunked\r\n\r\n",
       413},
      // The Origin is refused before the body is read (none of it is ever sent here).
      {"a big body, foreign origin",
       "POST /reload HTTP/1.1\r\n" + own +
           "Origin: https://evil.example\r\nContent-Length: 1073741824\r\n\r\n",
       403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    client.send(c.request);
    const std::string head = client.head();
    EXPECT_EQ(statusOf(head), c.status) << head;
    EXPECT_TRUE(hasHeader(head, "Cross-Origin-Resource-Policy: same-origin")) << head;
    EXPECT_TRUE(hasHeader(head, "X-Content-Type-Options: nosniff")) << head;
    EXPECT_TRUE(hasHeader(head, "Referrer-Policy: no-referrer")) << head;
  }
  EXPECT_FALSE(reloads.takeAsk());
}

// Heads that the library refuses by itself, before the access handler sees them (too large for
// a connection's memory, not HTTP, another HTTP version), are answered as the server's own
// refusals are; heads within the memory but past the server's own bounds are refused by the
// server. Either way the answer is plain text with the security headers, and the connection
// closes or stays usable, never a bare answer of the library's.
TEST_F(PageServerTest, TheLibrarysOwnRefusalsCarryTheHeadersToo) {
  const std::string own = "Host: " + host + "\r\nConnection: close\r\n";
  std::string headerFlood;
  for (int i = 0; headerFlood.size() < 40 * 1024; ++i)
    headerFlood += "X-Flood-" + std::to_string(i) + ": y\r\n";
  struct Case {
    const char* label;
    std::string request;
    int status;
    std::string reason;
  };
  const Case cases[] = {
      // Within a connection's memory: the server's own bounds.
      {"a 9 KB address", "GET /" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\n" + own + "\r\n", 414,
       "The request's address is too long."},
      {"a 9 KB query", "GET /?q=" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\n" + own + "\r\n",
       414, "The request's address is too long."},
      {"an address just within", "GET /" + std::string(8000, 'a') + " HTTP/1.1\r\n" + own + "\r\n",
       404, "Not found."},
      // Past it: the library's.
      {"a 40 KB address", "GET /" + std::string(40 * 1024, 'a') + " HTTP/1.1\r\n" + own + "\r\n",
       414, "The request's address is too long."},
      {"a 40 KB header",
       "GET / HTTP/1.1\r\n" + own + "X-Big: " + std::string(40 * 1024, 'b') + "\r\n\r\n", 431,
       "The request's head is too large."},
      {"40 KB of short headers", "GET / HTTP/1.1\r\n" + own + headerFlood + "\r\n", 431,
       "The request's head is too large."},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n" + own + "\r\n", 505,
       "This page speaks HTTP/1.0 and HTTP/1.1."},
      {"HTTP/0.9", "GET / HTTP/0.9\r\n" + own + "\r\n", 505,
       "This page speaks HTTP/1.0 and HTTP/1.1."},
      {"a version in lower case", "GET / http/1.1\r\n" + own + "\r\n", 400,
       "The request does not read as HTTP."},
      {"no version", "GET /\r\n" + own + "\r\n", 400, "The request does not read as HTTP."},
      {"a header line without a colon", "GET / HTTP/1.1\r\n" + own + "no colon here\r\n\r\n", 400,
       "The request does not read as HTTP."},
      // The library writes the head of these two twice (its refusal, then its ordinary reply),
      // so only the first head is looked at.
      {"a Content-Length that is not a number",
       "POST /reload HTTP/1.1\r\n" + own + "Content-Length: abc\r\n\r\n", 400, ""},
      {"a Content-Length past 2^64",
       "POST /reload HTTP/1.1\r\n" + own + "Content-Length: 99999999999999999999999\r\n\r\n", 413,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    client.send(c.request);
    const std::string all = client.everything();
    const std::size_t end = all.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << all;
    const std::string head = all.substr(0, end + 2);
    EXPECT_EQ(statusOf(head), c.status) << head;
    EXPECT_TRUE(hasHeader(head, "Cross-Origin-Resource-Policy: same-origin")) << head;
    EXPECT_TRUE(hasHeader(head, "X-Content-Type-Options: nosniff")) << head;
    EXPECT_TRUE(hasHeader(head, "Referrer-Policy: no-referrer")) << head;
    EXPECT_TRUE(hasHeader(head, "Content-Type: text/plain; charset=utf-8")) << head;
    EXPECT_TRUE(hasHeader(head, "Cache-Control: no-store")) << head;
    if (!c.reason.empty()) {
      EXPECT_EQ(all.substr(end + 4), c.reason + "\n");
    }
  }

  // A first line with no space at all gets no answer, only the close: nothing goes out bare.
  RawClient garbage(port);
  garbage.send("GARBAGE\r\n\r\n");
  EXPECT_EQ(garbage.everything(), "");
  // The server still answers.
  auto page = get("/current.json", host);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST_F(PageServerTest, AtMostFourStreamsAndAClosedOneIsNoticedAtOnce) {
  const std::string request = "GET /events HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  // RawClient can't be copied, so the streams are held by pointer; removing one destroys it and
  // closes its socket.
  std::vector<std::unique_ptr<RawClient>> streams;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    streams.push_back(std::make_unique<RawClient>(port));
    streams.back()->send(request);
    EXPECT_EQ(statusOf(streams.back()->head()), 200);
  }
  RawClient fifth(port);
  fifth.send(request);
  const std::string refused = fifth.head();
  // The four streams above are still open, which is what makes this one too many.
  EXPECT_EQ(statusOf(refused), 503);
  EXPECT_TRUE(hasHeader(refused, "Cross-Origin-Resource-Policy: same-origin")) << refused;

  // The streams hold no request worker: the page answers as usual.
  auto page = get("/current.json", host);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);

  // A page closed: its place is free well before any keep-alive comment would find out.
  streams.pop_back();
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  int status = 0;
  // The server notices the closed socket on its own time, so a refusal right after the close isn't
  // a failure yet. The request is repeated every 50 ms until it gets 200 or 3 seconds have passed.
  while (status != 200 && std::chrono::steady_clock::now() < deadline) {
    RawClient again(port);
    again.send(request);
    status = statusOf(again.head());
    if (status != 200)
      std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, 200);
}

TEST_F(PageServerTest, AHeadAnswerHasNoBodyAndTakesNoStream) {
  const std::string own = "Host: " + host + "\r\nConnection: close\r\n\r\n";
  for (const char* path : {"/events", "/", "/current.json"}) {
    SCOPED_TRACE(path);
    RawClient client(port);
    client.send("HEAD " + std::string(path) + " HTTP/1.1\r\n" + own);
    const std::string all = client.everything();
    EXPECT_EQ(statusOf(all), 200) << all;
    const std::size_t end = all.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << all;
    EXPECT_EQ(all.substr(end + 4), "");
    EXPECT_EQ(all.find("chunked"), std::string::npos) << all;
  }
  // Four streams still get in after the heads.
  std::vector<std::unique_ptr<RawClient>> streams;
  for (int i = 0; i < 4; ++i) {
    streams.push_back(std::make_unique<RawClient>(port));
    streams.back()->send("GET /events HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    EXPECT_EQ(statusOf(streams.back()->head()), 200) << i;
  }
}

TEST_F(PageServerTest, StopClosesLiveSocketsAtOnce) {
  // Three connections in different states: one that has sent nothing, one whose head lacks its
  // final blank line, and one open event stream.
  RawClient idle(port);
  RawClient halfAHead(port);
  halfAHead.send("GET / HTTP/1.1\r\nHost: " + host + "\r\n");
  RawClient stream(port);
  stream.send("GET /events HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  // Waiting for the stream's head makes sure it is running before the server is stopped.
  EXPECT_EQ(statusOf(stream.head()), 200);
  const auto started = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_TRUE(idle.closedWithin(1s));
  EXPECT_TRUE(halfAHead.closedWithin(1s));
  EXPECT_TRUE(stream.closedWithin(1s));
}

// Pages that stop reading their event stream: once the news they leave untaken pass a size or
// an age, the stream closes and its place is free for another page; a page that reads, or a
// stream with nothing to say, stays.
TEST(PageServerStreams, AStalledReaderIsClosedAndItsPlaceFreed) {
  struct Case {
    const char* label;
    StreamLimits limits;
    bool stalledAreClosed;
  };
  constexpr std::size_t kEventBytes = 32 * 1024;
  // The kernel takes a few MB for a socket before our own queue grows: news go on until the
  // stalled pages are closed, up to far more than any kernel keeps (64 MB).
  constexpr std::size_t kMostEvents = 2048;
  constexpr std::size_t kEventsWithinBounds = 12;
  const Case cases[] = {
      // The bytes bound closes them; the age bound is far.
      {"too much waiting", {.stallLimit = 600s, .mostPendingBytes = 256 * 1024}, true},
      // Left untaken too long, well under the bytes bound.
      {"waiting too long", {.stallLimit = 1s, .mostPendingBytes = 256 << 20}, true},
      // Under both bounds: nothing happens to anyone.
      {"within bounds", {.stallLimit = 600s, .mostPendingBytes = 256 << 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LiveBoard board;
    board.setPage({"Fake", {{WidgetFamily::systemMedium, {338, 158}}}});
    ReloadGate reloads;
    PageServer server(board, reloads, c.limits);
    auto started = server.start(0);
    ASSERT_TRUE(started) << started.error();
    const std::string request =
        "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*started) + "\r\n\r\n";
    // Three pages that stop reading after the head (with a small window), one that reads.
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 3; ++i) {
      stalled.push_back(std::make_unique<RawClient>(*started, 4096));
      stalled.back()->send(request);
      ASSERT_EQ(statusOf(stalled.back()->head()), 200);
    }
    RawClient reader(*started);
    reader.send(request);
    ASSERT_EQ(statusOf(reader.head()), 200);
    // The reading page reads all along, on its own thread.
    std::atomic<std::size_t> read = 0;
    std::atomic<bool> done = false;
    std::thread reading([&] {
      while (!done)
        read += reader.available(100ms).size();
    });
    // New pages try to get in while the news go on; their places come free once the stalled
    // ones are closed (without reading those, which would make them readers).
    std::vector<std::unique_ptr<RawClient>> more;
    auto tryAnotherPage = [&] {
      auto next = std::make_unique<RawClient>(*started);
      next->send(request);
      if (statusOf(next->head()) == 200)
        more.push_back(std::move(next));
    };
    // One at a time, each once the reader has it: the pump has then handed it to every stream
    // (a stream that fell behind the events the board keeps would get the latest alone).
    const std::size_t most = c.stalledAreClosed ? kMostEvents : kEventsWithinBounds;
    std::size_t published = 0;
    bool paced = true;
    while (published < most && paced && more.size() < 3) {
      board.publish("entry", "\"" + std::string(kEventBytes, 'x') + "\"");
      ++published;
      const auto due = std::chrono::steady_clock::now() + 5s;
      while (read < published * kEventBytes && std::chrono::steady_clock::now() < due)
        std::this_thread::sleep_for(1ms);
      paced = read >= published * kEventBytes;
      if (c.stalledAreClosed && published % 16 == 0)
        tryAnotherPage();
    }
    EXPECT_TRUE(paced) << "the reading page stopped getting its events";
    if (c.stalledAreClosed) {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (more.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        tryAnotherPage();
        std::this_thread::sleep_for(50ms);
      }
      EXPECT_EQ(more.size(), 3u) << "after " << published << " events";
      for (auto& client : stalled)
        EXPECT_TRUE(client->closedWithin(5s));
    } else {
      // A fifth page is still refused: the stalled ones hold their places.
      tryAnotherPage();
      EXPECT_TRUE(more.empty());
    }
    // The page that reads got every event and is still open.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (read < published * kEventBytes && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    done = true;
    reading.join();
    EXPECT_GE(read, published * kEventBytes);
    EXPECT_FALSE(reader.closedWithin(50ms));
  }
}

TEST(PageServerPort, APortThatAnotherSocketHoldsIsRefused) {
  struct Case {
    const char* label;
    in_addr_t address;
    // On Linux, sockets that all set SO_REUSEPORT can listen on the same port, so a server using
    // it could start beside such a holder. Those rows need a refusal as well.
    int option;  // set on the holder before it binds; 0: none
  };
  const Case cases[] = {
      {"loopback", htonl(INADDR_LOOPBACK), 0},
      {"every address", htonl(INADDR_ANY), 0},
      {"loopback, address reuse", htonl(INADDR_LOOPBACK), SO_REUSEADDR},
      {"loopback, port sharing", htonl(INADDR_LOOPBACK), SO_REUSEPORT},
      {"every address, port sharing", htonl(INADDR_ANY), SO_REUSEPORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (c.option != 0)
      ::setsockopt(holder, SOL_SOCKET, c.option, &on, sizeof on);
    // The port stays 0, so bind picks a free one; getsockname then reads it back for the server to
    // try.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = c.address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const int taken = ntohs(address.sin_port);

    LiveBoard board;
    ReloadGate reloads;
    PageServer server(board, reloads);
    // The holder must still be listening during this call. It is closed before the first assertion
    // on the result, so a failing row doesn't leave the socket open.
    auto started = server.start(taken);
    ::close(holder);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "cannot listen on 127.0.0.1:" + std::to_string(taken) +
                                   ": the port is taken (choose another with --port or the "
                                   "serve_port setting)");
  }
}

// An account the sign-in page walks through: PIN 1234567 signs in; the texts carry markup,
// which the page must escape.
class FakeAccount final : public AccountActions {
 public:
  struct Attempt final : SignInAttempt {
    explicit Attempt(FakeAccount& a) : account(a) {}
    std::expected<std::string, std::string> begin() override {
      ++account.begun;
      return "http://127.0.0.1:1/oauth/authorize?oauth_token=T\"<x>&a=b";
    }
    std::expected<std::string, std::string> finish(std::string pin) override {
      {
        std::lock_guard lock(account.mutex);
        account.pins.push_back(pin);
      }
      if (pin != "1234567")
        return std::unexpected(std::string("The PIN <b>was</b> refused."));
      account.in = true;
      return "Signed in as @o<b>.";
    }
    void cancel() override { ++account.cancelled; }
    FakeAccount& account;
  };

  bool signedIn() const override { return in; }
  std::string accountName() const override { return in ? "@o<b>" : ""; }
  std::shared_ptr<SignInAttempt> startSignIn() override { return std::make_shared<Attempt>(*this); }
  std::expected<std::string, std::string> signOut() override {
    ++signedOut;
    in = false;
    return "Signed out.";
  }
  std::vector<std::string> takenPins() {
    std::lock_guard lock(mutex);
    return pins;
  }

  std::atomic<bool> in{false};
  std::atomic<int> begun{0};
  std::atomic<int> cancelled{0};
  std::atomic<int> signedOut{0};
  std::mutex mutex;
  std::vector<std::string> pins;
};

class SignInPageTest : public PageServerTest {
 protected:
  void SetUp() override {
    PageServerTest::SetUp();
    server.offerSignIn(account);
  }

  httplib::Result post(const std::string& path, const std::string& body) {
    httplib::Client client("127.0.0.1", port);
    return client.Post(path.c_str(), {{"Host", host}, {"Origin", "http://" + host}}, body,
                       "application/x-www-form-urlencoded");
  }

  // The sign-in page once it shows `part` (its steps run off the server's thread).
  std::string pageShowing(const std::string& part) {
    std::string body;
    for (int attempt = 0; attempt < 500; ++attempt) {
      auto result = get("/sign-in", host);
      if (result && result->status == 200) {
        body = result->body;
        if (body.find(part) != std::string::npos)
          return body;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the sign-in page never showed " << part << ":\n" << body;
    return body;
  }

  std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
};

TEST_F(SignInPageTest, SignsInThroughItsFormsWithEveryTextEscaped) {
  std::string page = pageShowing("Nobody is signed in.");
  EXPECT_NE(page.find(R"(<form method="post" action="/sign-in/start">)"), std::string::npos);
  auto shown = get("/sign-in", host);
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->get_header_value("Content-Security-Policy").find("form-action 'self'"),
            std::string::npos);
  EXPECT_EQ(shown->get_header_value("Cache-Control"), "no-store");
  // The widget's page links to it.
  auto main = get("/", host);
  ASSERT_TRUE(main);
  EXPECT_NE(main->body.find(R"(<a href="/sign-in">)"), std::string::npos);

  auto started = post("/sign-in/start", "");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 303);
  EXPECT_EQ(started->get_header_value("Location"), "/sign-in");
  page = pageShowing(R"(name="pin")");
  EXPECT_NE(page.find("oauth_token=T&quot;&lt;x&gt;&amp;a=b"), std::string::npos) << page;
  EXPECT_EQ(page.find("<x>"), std::string::npos);
  EXPECT_NE(page.find(R"(type="password")"), std::string::npos);

  // A wrong PIN: the line, escaped; the PIN itself on no page.
  ASSERT_TRUE(post("/sign-in/pin", "pin=7654321"));
  page = pageShowing("The PIN &lt;b&gt;was&lt;/b&gt; refused.");
  EXPECT_EQ(page.find("7654321"), std::string::npos);

  ASSERT_TRUE(post("/sign-in/start", ""));
  pageShowing(R"(name="pin")");
  auto signedIn = post("/sign-in/pin", "pin=1234567");
  ASSERT_TRUE(signedIn);
  EXPECT_EQ(signedIn->status, 303);
  page = pageShowing("Signed in as @o&lt;b&gt;.");
  EXPECT_EQ(page.find("1234567"), std::string::npos);
  EXPECT_NE(page.find(R"(action="/sign-out")"), std::string::npos);
  EXPECT_NE(page.find("Sign in as another account"), std::string::npos);
  EXPECT_EQ(account->takenPins(), (std::vector<std::string>{"7654321", "1234567"}));

  // Sign in as another account, given up: nothing more is asked of the service.
  ASSERT_TRUE(post("/sign-in/start", ""));
  pageShowing(R"(name="pin")");
  ASSERT_TRUE(post("/sign-in/cancel", ""));
  pageShowing("Sign-in cancelled. Nothing was stored.");
  EXPECT_GE(account->cancelled, 1);
  EXPECT_TRUE(account->in);

  ASSERT_TRUE(post("/sign-out", ""));
  pageShowing("Signed out.");
  EXPECT_FALSE(account->in);
  EXPECT_EQ(account->signedOut, 1);
  EXPECT_EQ(account->takenPins().size(), 2u);
}

TEST_F(SignInPageTest, ItsFormsComeFromThePageAloneAndHoldAPinAtMost) {
  const std::string own = "Host: " + host + "\r\n";
  const std::string origin = "Origin: http://" + host + "\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  struct Case {
    const char* label;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"start without an origin",
       "POST /sign-in/start HTTP/1.1\r\n" + own + "Content-Length: 0\r\n\r\n", 403},
      {"start from another site",
       "POST /sign-in/start HTTP/1.1\r\n" + own +
           "Origin: https://evil.example\r\nContent-Length: 0\r\n\r\n",
       403},
      {"sign out from another site",
       "POST /sign-out HTTP/1.1\r\n" + own +
           "Origin: http://localhost:1\r\nContent-Length: 0\r\n\r\n",
       403},
      {"a cross-site sign out",
       "POST /sign-out HTTP/1.1\r\n" + own + origin +
           "Sec-Fetch-Site: cross-site\r\nContent-Length: 0\r\n\r\n",
       403},
      {"a PIN from another site",
       "POST /sign-in/pin HTTP/1.1\r\n" + own + "Origin: null\r\n" + form +
           "Content-Length: 1073741824\r\n\r\n",
       403},
      {"a PIN form too long",
       "POST /sign-in/pin HTTP/1.1\r\n" + own + origin + form + "Content-Length: 65\r\n\r\n", 413},
      {"a PIN form chunked",
       "POST /sign-in/pin HTTP/1.1\r\n" + own + origin + form +
           "Transfer-Encoding: chunked\r\n\r\n",
       413},
      {"a PIN form of no length", "POST /sign-in/pin HTTP/1.1\r\n" + own + origin + form + "\r\n",
       411},
      {"a PIN form of another kind",
       "POST /sign-in/pin HTTP/1.1\r\n" + own + origin +
           "Content-Type: text/plain\r\nContent-Length: 11\r\n\r\npin=1234567",
       415},
      {"a PIN form longer than it said",
       "POST /sign-in/pin HTTP/1.1\r\n" + own + origin + form +
           "Content-Length: 4\r\n\r\npin=1234567",
       303},
      {"a sign-in page for another host", "GET /sign-in HTTP/1.1\r\nHost: evil.example:1\r\n\r\n",
       403},
      {"an unknown sign-in form",
       "POST /sign-in/other HTTP/1.1\r\n" + own + origin + "Content-Length: 0\r\n\r\n", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    client.send(c.request);
    const std::string head = client.head();
    EXPECT_EQ(statusOf(head), c.status) << head;
    EXPECT_TRUE(hasHeader(head, "X-Content-Type-Options: nosniff")) << head;
  }
  // Nothing reached the account: no sign-in began, no PIN was tried, nobody signed out (the
  // form cut at its length came while no sign-in waited for a PIN).
  EXPECT_EQ(account->begun, 0);
  EXPECT_TRUE(account->takenPins().empty());
  EXPECT_EQ(account->signedOut, 0);
}

TEST_F(PageServerTest, WithoutAnAccountThereIsNoSignInPage) {
  auto result = get("/sign-in", host);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 404);
}

TEST(SignInForm, ThePinIsReadOutOfTheFormBody) {
  struct Case {
    std::string_view body;
    std::string pin;
  };
  const Case cases[] = {
      {"pin=1234567", "1234567"},
      {"a=b&pin=12%334", "1234"},
      {"pin=+12+", " 12 "},
      {"pin=%zz1", "%zz1"},
      {"pin=12%3", "12%3"},
      {"", ""},
      {"pinx=1&pin=2", "2"},
      {"other=1", ""},
      {"pin=", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(SignInDesk::pinOfForm(c.body), c.pin);
  }
}

}  // namespace
}  // namespace tessary::widgetkit
