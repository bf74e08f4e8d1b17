// A loopback HTTPS server whose certificate nobody trusts: self-signed for 127.0.0.1, made
// fresh for each server. It answers every GET with "[]" and counts what it served, so a test
// can show that a client refused it before sending a request.
//
//   UntrustedTlsServer server;
//   ASSERT_TRUE(server.running());
//   client.baseAddress = server.baseAddress() + "/1.1/";
//   EXPECT_EQ(server.served(), 0);
//
// The server answers on its own thread; the destructor stops it and removes its files.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/scratch_folder.h"

namespace tessary::testing {

class UntrustedTlsServer {
 public:
  UntrustedTlsServer() {
    if (!writeSelfSignedCertificate())
      return;
    server_ = std::make_unique<httplib::SSLServer>(certificatePath().c_str(), keyPath().c_str());
    if (!server_->is_valid())
      return;
    server_->Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      ++served_;
      response.set_content("[]", "application/json");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    // Connections made before the thread starts accepting wait in the backlog.
    if (port_ > 0)
      thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~UntrustedTlsServer() {
    if (server_)
      server_->stop();
    if (thread_.joinable())
      thread_.join();
  }
  UntrustedTlsServer(const UntrustedTlsServer&) = delete;
  UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;

  bool running() const { return thread_.joinable(); }
  int port() const { return port_; }
  // "https://127.0.0.1:PORT", without a trailing slash.
  std::string baseAddress() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int served() const { return served_.load(); }

 private:
  std::string certificatePath() const { return (folder_.path() / "cert.pem").string(); }
  std::string keyPath() const { return (folder_.path() / "key.pem").string(); }

  bool writeSelfSignedCertificate() const {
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
    bool written = false;
    if (FILE* file = std::fopen(certificatePath().c_str(), "w")) {
      written = PEM_write_X509(file, certificate) == 1;
      std::fclose(file);
    }
    if (FILE* file = std::fopen(keyPath().c_str(), "w")) {
      written =
          PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1 && written;
      std::fclose(file);
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return written;
  }

  ScratchFolder folder_;  // the certificate and key files
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> served_{0};
};

}  // namespace tessary::testing
