// Listens to a stream a widget writes its one-line diagnostics to (standard output) without
// changing what reaches it, and remembers the latest lines, so that the host can say why a
// request got no answer (a provider prints its failure and gives no answer).
//
//   DiagnosticTap tap(std::cout);
//   const auto mark = tap.mark();
//   ... ask the provider ...
//   std::optional<std::string> why = tap.lastLineSince(mark);
//
// Thread-safe: any thread may write to the stream while the tap is in place. Make and destroy
// the tap while no other thread writes to the stream (it swaps the stream's buffer).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace tessary::widgetkit {

class DiagnosticTap {
 public:
  explicit DiagnosticTap(std::ostream& watched);
  ~DiagnosticTap();
  DiagnosticTap(const DiagnosticTap&) = delete;
  DiagnosticTap& operator=(const DiagnosticTap&) = delete;

  // How many whole lines have been written so far.
  std::uint64_t mark() const;
  // The last whole, non-blank line written after `mark`, if any (at most 300 bytes of it).
  std::optional<std::string> lastLineSince(std::uint64_t mark) const;

 private:
  class Buffer;
  std::ostream& watched_;
  std::unique_ptr<Buffer> buffer_;
  std::streambuf* original_;
};

}  // namespace tessary::widgetkit
