/*
 * Drives WebReader::read against real loopback servers whose handler returns a scripted reply, so
 * that success, failure and redirects go over an actual socket. Each read gives either the body or
 * an error carrying an httpStatus and a message. The server also counts connections and keeps the
 * requests it got, which lets the tests tell a refusal made before connecting from one made
 * afterwards.
 */
#include "platform/web.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_http_server.h"

namespace tessary {
namespace {

using testing::HttpReply;
using testing::HttpRequest;
using testing::httpResponse;
using testing::LoopbackHttpServer;

// The length 16 is needed because the literal holds NUL bytes: 8 signature bytes, 4 length bytes
// and "IHDR". Without it the string would stop at the first NUL, after 8 bytes.
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "payload";

TEST(WebReader, ReadsWholeBodiesAndReusesItsConnection) {
  LoopbackHttpServer server(
      [](const HttpRequest&) { return HttpReply{httpResponse(200, kPicture)}; });
  // One reader serves all three reads; the connection count of 1 below depends on that.
  WebReader reader;
  for (const char* path : {"/a_normal.png", "/b.png", "/c.png"}) {
    SCOPED_TRACE(path);
    auto bytes = reader.read(server.baseAddress() + path);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    EXPECT_EQ(*bytes, kPicture);
  }
  EXPECT_EQ(server.connectionCount(), 1);
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.requests()[0].target, "/a_normal.png");
}

TEST(WebReader, FailsOnAnythingButAWholeSuccessfulReply) {
  struct Case {
    const char* label;
    HttpReply reply;
    WebReadOptions options;
    // 0 when the failure is not an HTTP error status, even if a 200 header had already arrived.
    int httpStatus;
  };
  const std::string big(2048, 'x');
  const Case cases[] = {
      {"not found", {httpResponse(404, "missing", "Not Found")}, {}, 404},
      {"server error", {httpResponse(500, "")}, {}, 500},
      {"fewer bytes than announced",
       {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + kPicture, HttpReply::Then::close},
       {},
       0},
      {"chunked body cut short",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n",
        HttpReply::Then::close},
       {},
       0},
      {"announced size over the limit", {httpResponse(200, big)}, {.sizeLimit = 1024}, 0},
      {"unannounced size over the limit",
       {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, HttpReply::Then::close},
       {.sizeLimit = 1024},
       0},
      {"no answer within the time limit",
       {"", HttpReply::Then::hang},
       {.timeLimit = std::chrono::milliseconds(200)},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new server and a new reader for each case keep a closed or hanging connection from
    // reaching the next one.
    LoopbackHttpServer server([&](const HttpRequest&) { return c.reply; });
    auto bytes = WebReader().read(server.baseAddress() + "/p.png", c.options);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().httpStatus, c.httpStatus);
    EXPECT_FALSE(bytes.error().message().empty());
    EXPECT_EQ(bytes.error().message().find('\n'), std::string::npos);
  }
}

TEST(WebReader, OpensOnlyHttpAndHttpsAddresses) {
  LoopbackHttpServer server([](const HttpRequest&) { return HttpReply{httpResponse(200, "x")}; });
  // Most addresses below name the live server, so opening one of them would show up in its
  // connection count.
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  WebReader reader;
  for (const std::string& address : std::vector<std::string>{
           "file:///etc/hostname", "ftp://" + hostPort + "/p.png", "gopher://" + hostPort + "/",
           "dict://" + hostPort + "/", "//" + hostPort + "/p.png", "", "not an address"}) {
    SCOPED_TRACE(address);
    auto bytes = reader.read(address);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().message(), "unsupported address scheme");
  }
  // Must come before the read below, which does connect.
  EXPECT_EQ(server.connectionCount(), 0);
  EXPECT_TRUE(reader.read("HTTP://" + hostPort + "/upper.png").has_value());
}

TEST(WebReader, FollowsRedirectsOnlyToWebAddresses) {
  LoopbackHttpServer server([](const HttpRequest& request) {
    if (request.target == "/moved") {
      return HttpReply{httpResponse(302, "", "Found", "Location: /final.png\r\n")};
    }
    if (request.target == "/to-file") {
      return HttpReply{httpResponse(302, "", "Found", "Location: file:///etc/hostname\r\n")};
    }
    return HttpReply{httpResponse(200, kPicture)};
  });
  WebReader reader;
  auto moved = reader.read(server.baseAddress() + "/moved");
  ASSERT_TRUE(moved.has_value()) << moved.error().message();
  EXPECT_EQ(*moved, kPicture);
  // The address asked for is plain http, so the failure has to come from the redirect's target.
  EXPECT_FALSE(reader.read(server.baseAddress() + "/to-file").has_value());
}

}  // namespace
}  // namespace tessary
