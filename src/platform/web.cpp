#include "platform/web.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>

namespace tessary {
namespace {

bool hasWebScheme(std::string_view address) {
  const auto startsWith = [&](std::string_view prefix) {
    return address.size() >= prefix.size() &&
           std::ranges::equal(address.substr(0, prefix.size()), prefix, [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  return startsWith("http://") || startsWith("https://");
}

struct Download {
  std::string body;
  std::size_t sizeLimit = 0;
  bool tooLarge = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& download = *static_cast<Download*>(context);
  const std::size_t bytes = size * count;
  if (download.body.size() + bytes > download.sizeLimit) {
    download.tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  download.body.append(data, bytes);
  return bytes;
}

WebError failure(std::string message) {
  return WebError{0, std::move(message)};
}

}  // namespace

void initializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct WebReader::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl != nullptr)
      curl_easy_cleanup(curl);
  }
};

WebReader::WebReader() : handle_(std::make_unique<Handle>()) {}
WebReader::~WebReader() = default;
WebReader::WebReader(WebReader&&) noexcept = default;
WebReader& WebReader::operator=(WebReader&&) noexcept = default;

std::expected<std::string, WebError> WebReader::read(std::string_view address,
                                                     WebReadOptions options) {
  if (!hasWebScheme(address))
    return std::unexpected(failure("unsupported address scheme"));
  if (!handle_)
    handle_ = std::make_unique<Handle>();
  if (handle_->curl == nullptr) {
    initializeCurlOnce();
    handle_->curl = curl_easy_init();
    if (handle_->curl == nullptr)
      return std::unexpected(failure("no transfer handle"));
  }
  CURL* curl = handle_->curl;
  // Resetting keeps the connection cache, so the next read to the same host reuses it.
  curl_easy_reset(curl);

  Download download;
  download.sizeLimit = options.sizeLimit;
  const std::string url(address);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeLimit.count()));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(std::min<std::size_t>(options.sizeLimit, INT64_MAX)));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "tessary-widget");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);

  const CURLcode result = curl_easy_perform(curl);
  if (download.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(failure("larger than " + std::to_string(options.sizeLimit) + " bytes"));
  }
  if (result != CURLE_OK)
    return std::unexpected(failure(curl_easy_strerror(result)));

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return std::unexpected(WebError{static_cast<int>(status), "HTTP " + std::to_string(status)});
  }
  // libcurl reports a connection closed early as a partial transfer; this also catches a
  // body longer than announced.
  curl_off_t announced = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced >= 0 && static_cast<std::size_t>(announced) != download.body.size()) {
    return std::unexpected(failure("incomplete body: " + std::to_string(download.body.size()) +
                                   " of " + std::to_string(announced) + " bytes"));
  }
  return std::move(download.body);
}

}  // namespace tessary
