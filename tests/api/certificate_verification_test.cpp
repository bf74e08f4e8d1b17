// Both transports must refuse a TLS peer whose certificate does not verify, even on loopback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/web.h"
#include "tests/support/untrusted_tls_server.h"
#include "twitter_service/api/twitter_client.h"

namespace tessary::api {
namespace {

// Points TwitterClient and WebReader in turn at a TLS server with an untrusted certificate and
// expects both to give up with an error. The fixture starts a fresh server for each test and keeps
// the test body from running when the server is not up, since a failed connection would give
// another error. Each test compares the whole error text and then checks that served() is still 0.
class UntrustedServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.running()); }

  std::string baseAddress() const { return server_.baseAddress(); }
  int served() const { return server_.served(); }

  testing::UntrustedTlsServer server_;
};

TEST_F(UntrustedServer, TheApiClientRefusesIt) {
  std::mutex mutex;
  std::condition_variable done;
  std::string outcome;
  {
    ClientConfig config;
    config.baseAddress = baseAddress() + "/1.1/";
    config.consumerKey = "key";
    config.consumerSecret = "secret";
    auto client = TwitterClient::consumerOnly(config);
    client->send({"statuses/home_timeline.json", {}}, [&](Reply reply) {
      std::lock_guard lock(mutex);
      outcome = reply ? "ok" : reply.error().message();
      done.notify_all();
    });
    // Declared after the client, so the mutex is free again before the client is destroyed at the
    // block's end.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return !outcome.empty(); }));
  }
  EXPECT_EQ(outcome, "Request failed: SSL peer certificate or SSH remote key was not OK");
  EXPECT_EQ(served(), 0);
}

TEST_F(UntrustedServer, TheWebReaderRefusesIt) {
  auto bytes = WebReader().read(baseAddress() + "/picture.png");
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message(), "SSL peer certificate or SSH remote key was not OK");
  EXPECT_EQ(served(), 0);
}

}  // namespace
}  // namespace tessary::api
