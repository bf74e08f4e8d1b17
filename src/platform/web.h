// Blocking reads of whole resources at http and https addresses (profile pictures), with a
// time limit and a size cap; a read that did not arrive whole is a failure.
//
//   tessary::WebReader reader;                       // keep it to reuse its connection
//   auto bytes = reader.read("https://example.com/a.png", {.timeLimit = 10s});
//
// A WebReader blocks the calling thread and is used by one thread at a time; separate
// readers may be used on separate threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tessary {

struct WebError {
  int httpStatus = 0;  // the reply's status when one arrived, else 0
  std::string detail;  // short, one line

  const std::string& message() const { return detail; }
};

struct WebReadOptions {
  std::chrono::milliseconds timeLimit{10000};  // the whole read, connecting included
  std::size_t sizeLimit = 10 * 1024 * 1024;    // larger bodies fail
};

class WebReader {
 public:
  WebReader();
  ~WebReader();
  WebReader(WebReader&&) noexcept;
  WebReader& operator=(WebReader&&) noexcept;
  WebReader(const WebReader&) = delete;
  WebReader& operator=(const WebReader&) = delete;

  // All bytes of the resource at `address`. Only http and https addresses are opened (any
  // other scheme fails at once); redirects are followed within those two schemes; a reply
  // other than 2xx, a transfer cut short, running out of time or passing the size limit
  // fails.
  std::expected<std::string, WebError> read(std::string_view address, WebReadOptions options = {});

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace tessary
