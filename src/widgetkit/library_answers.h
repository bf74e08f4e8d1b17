// The headers every answer of the live page's server carries, and the one place they are added:
// to the answers our access handler queues, and to those libmicrohttpd gives by itself before
// any handler of ours runs (a head too large for a connection's memory: 414 or 431; a request
// line or header line that does not read, or a Content-Length that is not a number: 400; an
// HTTP version other than 1.x: 505; a Content-Length past 2^64: 413).
//
// The library has no hook for those answers, but it queues each of them through its own
// exported MHD_queue_response, and this unit defines MHD_queue_response for the whole program:
// a program's definition of a symbol comes before a shared library's, for the library's own
// calls too. An answer queued while an OwnAnswers lives on the thread is ours and gets the
// headers it lacks; any other is the library's own refusal and is answered instead as our
// refusals are: the same status, a plain-text reason, `Cache-Control: no-store`, the headers.
// (The page server's tests send such heads, so a library built to call itself directly, or
// linked statically, is noticed.)
#pragma once

#include <microhttpd.h>

#include <string_view>

namespace tessary::widgetkit {

// `X-Content-Type-Options: nosniff`, `Referrer-Policy: no-referrer` and
// `Cross-Origin-Resource-Policy: same-origin`, each unless the answer has it already.
void addSecurityHeaders(MHD_Response* response);

// The reason given with a refusal of the library's own, by status.
std::string_view libraryRefusalText(unsigned status);

// Marks the calling thread as running our access handler for the object's lifetime (nested
// ones leave the mark to the outermost).
class OwnAnswers {
 public:
  OwnAnswers();
  ~OwnAnswers();
  OwnAnswers(const OwnAnswers&) = delete;
  OwnAnswers& operator=(const OwnAnswers&) = delete;

 private:
  bool outer_;
};

}  // namespace tessary::widgetkit
