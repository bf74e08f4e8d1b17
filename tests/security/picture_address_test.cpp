// Picture addresses come from API replies, so they are untrusted: only http and https are
// read. Every other scheme, a bare path, a malformed "http:" and a redirect away from the web
// must give the empty picture, even when a real, decodable picture sits at the place named.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <thread>

#include "emulator/picture_maker.h"
#include "security_support.h"
#include "widget/picture_reader.h"

namespace tessary::security {
namespace {

std::string base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Serves one picture, and redirects that point away from http and https.
class PictureServer {
 public:
  PictureServer(std::string png, std::string localFile) : png_(std::move(png)) {
    server_.Get("/picture.png", [this](const httplib::Request&, httplib::Response& response) {
      ++served_;
      response.set_content(png_, "image/png");
    });
    server_.Get("/to-file", [localFile](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("file://" + localFile);
    });
    server_.Get("/to-ftp", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("ftp://127.0.0.1:" + std::to_string(port_) + "/picture.png");
    });
    server_.Get("/to-picture", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/picture.png");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PictureServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string address(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  std::string png_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> served_{0};
};

TEST(PictureAddresses, OnlyWebAddressesAreRead) {
  TempHome home;
  auto made = emulator::makeAvatarPNG(7, 48);
  ASSERT_TRUE(made.has_value()) << made.error();
  const std::string png(made->begin(), made->end());
  const fs::path local = home.path() / "picture.png";
  writeText(local, png);
  PictureServer server(png, local.string());
  ASSERT_GT(server.port(), 0);
  const std::string port = std::to_string(server.port());

  struct Case {
    std::string label;
    std::string address;
    bool handedToTheReader;  // an http(s) scheme, whatever follows it
    bool picture;
  };
  const Case cases[] = {
      // The controls: a web address to the same picture is read.
      {"http", server.address("/picture.png"), true, true},
      {"scheme in capitals", "HTTP://127.0.0.1:" + port + "/picture.png", true, true},
      {"redirect within the web", server.address("/to-picture"), true, true},
      // Never opened.
      {"file with two slashes", "file://" + local.string(), false, false},
      {"file with one slash", "file:" + local.string(), false, false},
      {"file in capitals", "FILE://" + local.string(), false, false},
      {"absolute path", local.string(), false, false},
      {"relative path", "picture.png", false, false},
      {"scheme-relative", "//127.0.0.1:" + port + "/picture.png", false, false},
      {"data", "data:image/png;base64," + base64(png), false, false},
      {"ftp", "ftp://127.0.0.1:" + port + "/picture.png", false, false},
      {"gopher", "gopher://127.0.0.1:" + port + "/picture.png", false, false},
      {"dict", "dict://127.0.0.1:" + port + "/", false, false},
      {"leading space", " http://127.0.0.1:" + port + "/picture.png", false, false},
      {"empty", "", false, false},
      // An http scheme without a host, or a redirect off the web, reads nothing either.
      {"http with one slash to a file", "http:/" + local.string(), true, false},
      {"http without slashes to a file", "http:" + local.string(), true, false},
      {"https with an empty host", "https:///" + local.string(), true, false},
      {"redirect to file", server.address("/to-file"), true, false},
      {"redirect to ftp", server.address("/to-ftp"), true, false},
  };

  const PictureReader web = PictureReader::overWeb(std::chrono::milliseconds(2000));
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    std::vector<std::string> handed;
    const PictureReader recording([&handed](const std::string& address) {
      handed.push_back(address);
      return std::optional<std::string>();
    });
    EXPECT_TRUE(recording.read(testCase.address).isEmpty());
    EXPECT_EQ(handed.size(), testCase.handedToTheReader ? 1u : 0u);
    EXPECT_EQ(!web.read(testCase.address).isEmpty(), testCase.picture);
  }
}

}  // namespace
}  // namespace tessary::security
