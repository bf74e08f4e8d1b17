#include "base/line_writer.h"

#include <iostream>
#include <string>

#include "base/mutex.h"

namespace tessary {
namespace {

// One lock for the whole process: writers of one stream may hold different LineWriters.
// Never destroyed, as a thread still running at exit may write a line.
Mutex& processLineLock() {
  static Mutex* const lock = new Mutex;
  return *lock;
}

}  // namespace

LineWriter::LineWriter(std::ostream* output) : output_(output ? output : &std::cout) {}

void LineWriter::line(std::string_view text) const {
  std::string whole;
  whole.reserve(text.size() + 1);
  for (const char c : text)
    whole += c == '\n' || c == '\r' ? ' ' : c;
  whole += '\n';
  MutexLock lock(processLineLock());
  output_->write(whole.data(), static_cast<std::streamsize>(whole.size()));
  output_->flush();
}

}  // namespace tessary
