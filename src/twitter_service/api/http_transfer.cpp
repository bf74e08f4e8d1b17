#include "twitter_service/api/http_transfer.h"

#include <utility>

#include "platform/web.h"

namespace tessary::api {
namespace {

struct Collected {
  std::size_t maxBytes = 0;
  std::string body;
  std::string reason;
  bool tooLarge = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& collected = *static_cast<Collected*>(context);
  const std::size_t bytes = size * count;
  if (collected.body.size() + bytes > collected.maxBytes) {
    collected.tooLarge = true;
    return 0;
  }
  collected.body.append(data, bytes);
  return bytes;
}

std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto& collected = *static_cast<Collected*>(context);
  const std::string_view line(data, size * count);
  // "HTTP/1.1 503 Service Unavailable\r\n": keep the last status line's reason (redirects
  // and interim replies come first).
  if (line.starts_with("HTTP/")) {
    collected.reason.clear();
    const auto firstSpace = line.find(' ');
    const auto secondSpace =
        firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace != std::string_view::npos) {
      auto reason = line.substr(secondSpace + 1);
      while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) {
        reason.remove_suffix(1);
      }
      collected.reason = oneLine(reason);
    }
  }
  return size * count;
}

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

CurlHandle makeCurlHandle() {
  initializeCurlOnce();
  return CurlHandle(curl_easy_init());
}

std::expected<TransferReply, TransferFailure> performTransfer(CURL* handle,
                                                              const TransferRequest& request) {
  curl_slist* list = nullptr;
  for (const auto& line : request.headers)
    list = curl_slist_append(list, line.c_str());
  if (request.formBody)
    list = curl_slist_append(list, "Content-Type: application/x-www-form-urlencoded");
  const std::unique_ptr<curl_slist, HeaderListDeleter> headers(list);

  Collected collected;
  collected.maxBytes = request.maxReplyBytes;
  const std::string userAgent(request.userAgent);
  curl_easy_reset(handle);  // keeps the connection for reuse
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  if (request.formBody) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.formBody->c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.formBody->size()));
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
  if (request.acceptCompressed)
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &collected);
  const CURLcode result = curl_easy_perform(handle);
  // The header list holds the signed Authorization value; drop it from the handle at once.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);

  if (collected.tooLarge)
    return std::unexpected(TransferFailure{TransferFailure::Kind::tooLarge, status, {}});
  if (result != CURLE_OK) {
    return std::unexpected(
        TransferFailure{TransferFailure::Kind::transport, status, curl_easy_strerror(result)});
  }
  return TransferReply{status, std::move(collected.body), std::move(collected.reason)};
}

}  // namespace tessary::api
