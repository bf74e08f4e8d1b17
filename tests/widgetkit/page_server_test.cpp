#include "widgetkit/page_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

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
      {"localhost", "localhost:47520", false, false},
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
  EXPECT_FALSE(PageServer::isOwnHost("127.0.0.1:0", 0));
}

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.setPage({"Fake <Widget>", {{WidgetFamily::systemMedium, {338, 158}}}});
    auto pictures = std::make_shared<LivePictures>();
    pictures->emplace("systemMedium-light", std::make_shared<const std::string>("light-png"));
    pictures->emplace("systemMedium-dark", std::make_shared<const std::string>("dark-png"));
    board.publish("entry", R"({"request":"snapshot","shown":4})", 4, pictures);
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
    headers.emplace("Host", host);
    return client.Post("/reload", headers, "", "text/plain");
  }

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
        std::string("localhost:") + std::to_string(port), std::string("127.0.0.1:1")}) {
    SCOPED_TRACE(other);
    for (const char* path : {"/", "/current.json", "/pictures/4/systemMedium-light.png"}) {
      auto result = get(path, other);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->status, 403);
      EXPECT_EQ(result->body.find("snapshot"), std::string::npos);
    }
  }
  EXPECT_FALSE(reloads.inFlight());
}

TEST_F(PageServerTest, AReloadNeedsThePagesOwnOrigin) {
  struct Case {
    const char* label;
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
  EXPECT_FALSE(reloads.takeAsk());

  const httplib::Headers own{{"Origin", "http://" + host}};
  auto first = postReload(own);
  auto second = postReload(own);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->status, 202);
  EXPECT_EQ(first->body, "{\"reload\":\"started\"}\n");
  EXPECT_EQ(second->body, "{\"reload\":\"joined\"}\n");
  EXPECT_TRUE(reloads.takeAsk());
}

TEST_F(PageServerTest, EventsAnnounceEveryChangeAndEndWhenTheServerStops) {
  std::string received;
  std::thread publisher([this] {
    std::this_thread::sleep_for(100ms);
    board.publish("failure", R"({"stale":true})");
  });
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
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
  EXPECT_TRUE(board.closed());
}

}  // namespace
}  // namespace tessary::widgetkit
