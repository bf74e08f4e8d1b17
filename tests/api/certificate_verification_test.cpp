// Both transports must refuse a TLS peer whose certificate does not verify, even on loopback.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/web.h"
#include "twitter_service/api/twitter_client.h"

namespace tessary::api {
namespace {

// A self-signed certificate for 127.0.0.1 and its key, written as PEM files in a fresh folder.
class SelfSignedCertificate {
 public:
  SelfSignedCertificate() {
    char pattern[] = "/tmp/tessary-tls-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    write(certificatePath(), [&](FILE* file) { PEM_write_X509(file, certificate); });
    write(keyPath(), [&](FILE* file) {
      PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
  ~SelfSignedCertificate() { std::filesystem::remove_all(folder_); }

  std::string certificatePath() const { return folder_ + "/cert.pem"; }
  std::string keyPath() const { return folder_ + "/key.pem"; }

 private:
  template <typename Writer>
  static void write(const std::string& path, Writer writer) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    writer(file);
    std::fclose(file);
  }
  std::string folder_;
};

class UntrustedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<httplib::SSLServer>(certificate_.certificatePath().c_str(),
                                                   certificate_.keyPath().c_str());
    ASSERT_TRUE(server_->is_valid());
    server_->Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      ++served_;
      response.set_content("[]", "application/json");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // Connections made before the thread starts accepting wait in the backlog.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  void TearDown() override {
    if (server_)
      server_->stop();
    if (thread_.joinable())
      thread_.join();
  }

  std::string baseAddress() const { return "https://127.0.0.1:" + std::to_string(port_); }

  SelfSignedCertificate certificate_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> served_{0};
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
    client->homeTimeline(
        [&](std::string) {
          std::lock_guard lock(mutex);
          outcome = "ok";
          done.notify_all();
        },
        [&](ApiError error) {
          std::lock_guard lock(mutex);
          outcome = error.text();
          done.notify_all();
        });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return !outcome.empty(); }));
  }
  EXPECT_EQ(outcome, "Request failed: SSL peer certificate or SSH remote key was not OK");
  EXPECT_EQ(served_, 0);
}

TEST_F(UntrustedServer, TheWebReaderRefusesIt) {
  auto bytes = WebReader().read(baseAddress() + "/picture.png");
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message, "SSL peer certificate or SSH remote key was not OK");
  EXPECT_EQ(served_, 0);
}

}  // namespace
}  // namespace tessary::api
