#include "widgetkit/library_answers.h"

#include <dlfcn.h>

#include <string>

namespace tessary::widgetkit {
namespace {

thread_local bool inOwnHandler = false;

using QueueResponse = MHD_Result (*)(MHD_Connection*, unsigned int, MHD_Response*);

// The library's own MHD_queue_response, the one defined after this program's.
QueueResponse libraryQueue() {
  static const QueueResponse queue =
      reinterpret_cast<QueueResponse>(::dlsym(RTLD_NEXT, "MHD_queue_response"));
  return queue;
}

}  // namespace

void addSecurityHeaders(MHD_Response* response) {
  static constexpr std::pair<const char*, const char*> kHeaders[] = {
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
  };
  for (const auto& [name, value] : kHeaders) {
    if (MHD_get_response_header(response, name) == nullptr)
      MHD_add_response_header(response, name, value);
  }
}

std::string_view libraryRefusalText(unsigned status) {
  switch (status) {
    case MHD_HTTP_BAD_REQUEST:
      return "The request does not read as HTTP.";
    case MHD_HTTP_CONTENT_TOO_LARGE:
      return "The request's body is too large.";
    case MHD_HTTP_URI_TOO_LONG:
      return "The request's address is too long.";
    case MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE:
      return "The request's head is too large.";
    case MHD_HTTP_HTTP_VERSION_NOT_SUPPORTED:
      return "This page speaks HTTP/1.0 and HTTP/1.1.";
    default:
      return "The request was not taken.";
  }
}

OwnAnswers::OwnAnswers() : outer_(!inOwnHandler) {
  inOwnHandler = true;
}

OwnAnswers::~OwnAnswers() {
  if (outer_)
    inOwnHandler = false;
}

}  // namespace tessary::widgetkit

// Every answer of the library passes here (see the header); the library's own checks of the
// state and the thread follow in its MHD_queue_response.
extern "C" __attribute__((visibility("default"))) MHD_Result MHD_queue_response(
    MHD_Connection* connection, unsigned int status, MHD_Response* response) {
  using namespace tessary::widgetkit;
  const QueueResponse queue = libraryQueue();
  if (queue == nullptr || response == nullptr)
    return MHD_NO;
  // (Only refusals are ever queued outside our handler; anything else keeps its body.)
  if (!inOwnHandler && status >= 400) {
    const std::string body = std::string(libraryRefusalText(status)) + "\n";
    MHD_Response* ours = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (ours != nullptr) {
      addSecurityHeaders(ours);
      MHD_add_response_header(ours, "Content-Type", "text/plain; charset=utf-8");
      MHD_add_response_header(ours, "Cache-Control", "no-store");
      const MHD_Result queued = queue(connection, status, ours);
      MHD_destroy_response(ours);
      return queued;
    }
    // Out of memory for ours: the library's answer, with the headers at least.
  }
  addSecurityHeaders(response);
  return queue(connection, status, response);
}
