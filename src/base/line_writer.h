// Whole diagnostic lines onto an output stream: each line reaches the stream in one write,
// under one lock that every writer in the process shares, so that lines written by different
// parts (the service, the provider) from different threads never interleave, even when they
// share a stream.
//
//   LineWriter lines(dependencies.output);  // nullptr: standard output
//   lines.line("Saved cached");
//
// Thread-safe: any thread may write through any writer. The stream must outlive the writer,
// and every other writer of that stream should write through a LineWriter too.
#pragma once

#include <iosfwd>
#include <string_view>

namespace tessary {

class LineWriter {
 public:
  explicit LineWriter(std::ostream* output = nullptr);

  // Writes `text` and a line end in one write, then flushes. A line break inside `text`
  // becomes a space, so that one call is always one line.
  void line(std::string_view text) const;

 private:
  std::ostream* output_;
};

}  // namespace tessary
