// One HTTP exchange with the service over libcurl. What every request to the service must share
// (no redirects, the signed header dropped from the handle once sent) lives here, on top of
// what every transfer of ours shares (platform/curl_transfer.h: http and https only,
// certificates always verified, a time limit, a cap on the reply's size), so the API client
// and the sign-in cannot drift apart.
//
//   TransferRequest request;
//   request.url = address;
//   request.headers = {"Authorization: " + header};
//   auto reply = performTransfer(handle.get(), request);
//
// Blocking; a handle serves one thread at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/curl_transfer.h"

namespace tessary::api {

struct TransferRequest {
  std::string url;
  std::vector<std::string> headers;  // whole header lines, "Name: value"
  // Sent as application/x-www-form-urlencoded with POST; none: a GET.
  std::optional<std::string> formBody;
  std::chrono::milliseconds timeLimit{30'000};
  std::string_view userAgent;
  std::size_t maxReplyBytes = 64 * 1024 * 1024;
  bool acceptCompressed = false;
  // When set and it turns true, the transfer ends within about a second (a transport failure)
  // instead of running to its time limit: someone gave up waiting for it.
  const std::atomic<bool>* abandoned = nullptr;
};

struct TransferReply {
  long status = 0;
  std::string body;
  std::string reason;  // the last status line's reason phrase, on one line
};

struct TransferFailure {
  enum class Kind { tooLarge, transport };
  Kind kind = Kind::transport;
  long status = 0;     // what the server answered before the reply was cut off, or 0
  std::string detail;  // libcurl's words for a transport failure

  const std::string& message() const { return detail; }
};

// Resets the handle's options (its connections stay for reuse), sends the request and
// collects the reply. Any status is a reply; only a transfer that did not complete, or a reply
// past maxReplyBytes, is a failure.
std::expected<TransferReply, TransferFailure> performTransfer(CURL* handle,
                                                              const TransferRequest& request);

}  // namespace tessary::api
