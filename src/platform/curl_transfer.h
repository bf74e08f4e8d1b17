// The libcurl set-up every transfer of ours shares: http and https only, certificates always
// verified, a time limit, a cap on the body, no signals, and one of two redirect policies.
// The picture reader (web.h) and the API's exchanges (twitter_service/api/http_transfer.h)
// each add only what is theirs (method, headers, compression) on top.
//
//   CurlHandle curl = makeCurlHandle();
//   BoundedBody body(1 << 20);
//   prepareTransfer(curl.get(), url, {.timeLimit = 10s, .redirects = Redirects::refused,
//                                     .userAgent = "tessary-widget"}, body);
//   const CURLcode result = curl_easy_perform(curl.get());   // body.tooLarge: past the cap
//
// A handle serves one thread at a time; the body and the user agent must outlive the transfer.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tessary {

// Prepares libcurl once per process; safe to call from any thread, any number of times.
void initializeCurlOnce();

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

// A new handle (libcurl initialised once per process first); empty when libcurl has none.
CurlHandle makeCurlHandle();

// Where a transfer's body goes: up to `limit` bytes; a body that would pass it stops the
// transfer (libcurl then reports a write error) and sets tooLarge.
struct BoundedBody {
  explicit BoundedBody(std::size_t bytesLimit) : limit(bytesLimit) {}

  std::size_t limit;
  std::string bytes;
  bool tooLarge = false;
};

enum class Redirects {
  refused,         // a redirect is the reply itself
  followedWithin,  // followed, up to five, to http and https addresses only
};

struct TransferOptions {
  std::chrono::milliseconds timeLimit{30'000};  // the whole transfer, connecting included
  Redirects redirects = Redirects::refused;
  const char* userAgent = "";
  // Also refuses a reply at once when the length it announces passes the body's limit.
  bool refuseAnnouncedOversize = false;
};

// Resets the handle's options (its connections stay for reuse) and sets the shared ones:
// a GET of `url`, the options above, the body into `body`.
void prepareTransfer(CURL* handle, const std::string& url, const TransferOptions& options,
                     BoundedBody& body);

}  // namespace tessary
