/*
 * Sets up libcurl handles and collects reply bodies under a size cap. A caller makes a handle,
 * prepares it with a body, then performs the transfer, during which libcurl passes each chunk to
 * the write callback. Preparing wipes earlier options, so a caller's own headers or method must be
 * set afterwards.
 */
#include "platform/curl_transfer.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace tessary {
namespace {

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& body = *static_cast<BoundedBody*>(context);
  const std::size_t bytes = size * count;
  // A body of exactly the limit passes. With a limit of 10 and 8 bytes held, a chunk of 3 is
  // refused whole and the 8 stay.
  if (body.bytes.size() + bytes > body.limit) {
    body.tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  body.bytes.append(data, bytes);
  return bytes;
}

}  // namespace

void initializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHandle makeCurlHandle() {
  initializeCurlOnce();
  return CurlHandle(curl_easy_init());
}

void prepareTransfer(CURL* handle, const std::string& url, const TransferOptions& options,
                     BoundedBody& body) {
  curl_easy_reset(handle);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  if (options.redirects == Redirects::followedWithin) {
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  } else {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for timeouts, which would be unsafe in a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeLimit.count()));
  if (options.refuseAnnouncedOversize) {
    // Clamped because curl_off_t is signed and a huge limit would turn negative. A refusal here
    // comes before the callback runs, so tooLarge stays false.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::size_t>(body.limit, INT64_MAX)));
  }
  curl_easy_setopt(handle, CURLOPT_USERAGENT, options.userAgent);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
}

}  // namespace tessary
