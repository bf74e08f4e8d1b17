/*
 * Performs one HTTP exchange on a caller-owned libcurl handle and sorts the outcome into a reply
 * or a failure. performTransfer first resets the handle through prepareTransfer, then adds the
 * headers, form body and callbacks, so these options must come after that call. While libcurl
 * runs, readHeader fills the reason phrase and checkAbandoned polls the caller's flag. The
 * pointers to the request's header list and body are taken off the handle before either result is
 * returned.
 */
#include "twitter_service/api/http_transfer.h"

#include <utility>

namespace tessary::api {
namespace {

// libcurl hands over one header line per call, and returning anything but its full size would
// abort the transfer. A status line without a second space leaves the reason empty, not stale from
// an earlier reply.
std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto& reasonPhrase = *static_cast<std::string*>(context);
  const std::string_view line(data, size * count);
  // "HTTP/1.1 503 Service Unavailable\r\n": keep the last status line's reason (redirects
  // and interim replies come first).
  if (line.starts_with("HTTP/")) {
    reasonPhrase.clear();
    const auto firstSpace = line.find(' ');
    const auto secondSpace =
        firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace != std::string_view::npos) {
      auto reason = line.substr(secondSpace + 1);
      while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) {
        reason.remove_suffix(1);
      }
      reasonPhrase = oneLine(reason);
    }
  }
  return size * count;
}

// libcurl asks at least once a second, also while nothing arrives.
int checkAbandoned(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes libcurl stop with an error code, which performTransfer reports as a
  // transport failure.
  return static_cast<const std::atomic<bool>*>(context)->load() ? 1 : 0;
}

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::expected<TransferReply, TransferFailure> performTransfer(CURL* handle,
                                                              const TransferRequest& request) {
  curl_slist* list = nullptr;
  for (const auto& line : request.headers)
    list = curl_slist_append(list, line.c_str());
  if (request.formBody)
    list = curl_slist_append(list, "Content-Type: application/x-www-form-urlencoded");
  const std::unique_ptr<curl_slist, HeaderListDeleter> headers(list);

  BoundedBody body(request.maxReplyBytes);
  std::string reason;
  const std::string userAgent(request.userAgent);
  // Keeps the connection for reuse.
  prepareTransfer(handle, request.url,
                  {.timeLimit = request.timeLimit,
                   .redirects = Redirects::refused,
                   .userAgent = userAgent.c_str()},
                  body);
  if (request.formBody) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.formBody->c_str());
    // The explicit size lets a body contain zero bytes, and makes an empty one a POST of length 0.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.formBody->size()));
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (request.acceptCompressed)
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reason);
  if (request.abandoned) {
    // libcurl calls the progress function only when progress is switched on.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkAbandoned);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, request.abandoned);
  }
  const CURLcode result = curl_easy_perform(handle);
  // The header list holds the signed Authorization value; drop it from the handle at once.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  // libcurl keeps the pointer, not a copy, and the body belongs to the request.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);

  // Tested before the result code, so a reply over the cap is reported as tooLarge whatever code
  // libcurl ended with.
  if (body.tooLarge)
    return std::unexpected(TransferFailure{TransferFailure::Kind::tooLarge, status, {}});
  if (result != CURLE_OK) {
    return std::unexpected(
        TransferFailure{TransferFailure::Kind::transport, status, curl_easy_strerror(result)});
  }
  return TransferReply{status, std::move(body.bytes), std::move(reason)};
}

}  // namespace tessary::api
