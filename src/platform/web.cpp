/*
 * Runs one blocking libcurl transfer per read and returns either the whole body or a WebError. A
 * read passes its checks in order (address scheme, handle, transfer result, HTTP status, announced
 * length), and the first to fail decides the error. The curl handle is made on first use and kept
 * in the reader, so reads on one reader share it and must not overlap.
 */
#include "platform/web.h"

#include "base/web_scheme.h"
#include "platform/curl_transfer.h"

namespace tessary {
namespace {

// Leaves httpStatus at 0; only a status outside 200 to 299 is reported with its number.
WebError failure(std::string message) {
  return WebError{0, std::move(message)};
}

}  // namespace

struct WebReader::Handle {
  CurlHandle curl;
};

WebReader::WebReader() : handle_(std::make_unique<Handle>()) {}
WebReader::~WebReader() = default;
WebReader::WebReader(WebReader&&) noexcept = default;
WebReader& WebReader::operator=(WebReader&&) noexcept = default;

std::expected<std::string, WebError> WebReader::read(std::string_view address,
                                                     WebReadOptions options) {
  if (!isWebAddress(address))
    return std::unexpected(failure("unsupported address scheme"));
  // Moving from a reader leaves its handle_ null, so a moved-from reader gets a new one here.
  if (!handle_)
    handle_ = std::make_unique<Handle>();
  if (!handle_->curl) {
    handle_->curl = makeCurlHandle();
    if (!handle_->curl)
      return std::unexpected(failure("no transfer handle"));
  }
  CURL* curl = handle_->curl.get();

  // Preparing resets the handle but keeps its connection cache, so the next read to the same
  // host reuses it.
  BoundedBody download(options.sizeLimit);
  prepareTransfer(curl, std::string(address),
                  {.timeLimit = options.timeLimit,
                   .redirects = Redirects::followedWithin,
                   .userAgent = "tessary-widget",
                   .refuseAnnouncedOversize = true},
                  download);

  const CURLcode result = curl_easy_perform(curl);
  // Size is tested first because CURLE_FILESIZE_EXCEEDED would otherwise be reported with curl's
  // text instead of the limit.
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
  // A length of -1 means none was announced and skips the check; 500 announced with 400 received
  // gives "incomplete body: 400 of 500 bytes".
  if (announced >= 0 && static_cast<std::size_t>(announced) != download.bytes.size()) {
    return std::unexpected(failure("incomplete body: " + std::to_string(download.bytes.size()) +
                                   " of " + std::to_string(announced) + " bytes"));
  }
  return std::move(download.bytes);
}

}  // namespace tessary
