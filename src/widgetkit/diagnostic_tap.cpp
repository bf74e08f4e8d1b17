/*
 * Puts a forwarding buffer in place of the stream's own and copies passing characters into a line
 * under assembly. Finished lines are numbered from 1, and a mark is simply the number of lines
 * finished so far. The same mutex covers the line state and the character writes, so text from
 * several threads is recorded in the order it is passed on.
 */
#include "widgetkit/diagnostic_tap.h"

#include <mutex>
#include <streambuf>

namespace tessary::widgetkit {
namespace {

constexpr std::size_t kLineLimit = 300;

}  // namespace

// Unbuffered: every character goes straight on to the original buffer, so that nothing is
// held back when the program ends or another thread writes.
class DiagnosticTap::Buffer : public std::streambuf {
 public:
  explicit Buffer(std::streambuf* next) : next_(next) {}

  std::uint64_t lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  std::optional<std::string> lastSince(std::uint64_t mark) const {
    std::lock_guard lock(mutex_);
    // With a mark of 4, a fifth line "failed" and a blank sixth, the last line's number is 5, so
    // "failed" is returned; with a mark of 5 there is nothing.
    if (lastLineNumber_ <= mark || last_.empty())
      return std::nullopt;
    return last_;
  }

 protected:
  int_type overflow(int_type c) override {
    // An end-of-file argument carries no character to write; not_eof returns a value that reports
    // success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    std::lock_guard lock(mutex_);
    take(&ch, 1);
    return next_->sputc(ch);
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    std::lock_guard lock(mutex_);
    take(text, static_cast<std::size_t>(count));
    return next_->sputn(text, count);
  }

  int sync() override { return next_->pubsync(); }

 private:
  void take(const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (text[i] == '\n') {
        ++lines_;
        // A blank line still counts, but does not replace the last useful one.
        if (current_.find_first_not_of(" \t\r") != std::string::npos) {
          last_ = current_;
          lastLineNumber_ = lines_;
        }
        current_.clear();
      } else if (current_.size() < kLineLimit) {
        current_ += text[i];
      }
    }
  }

  std::streambuf* next_;
  mutable std::mutex mutex_;
  std::string current_;
  std::string last_;
  std::uint64_t lines_ = 0;
  std::uint64_t lastLineNumber_ = 0;
};

// Members are initialized in declaration order, so the new buffer takes the original as its target
// before the last initializer swaps it out.
DiagnosticTap::DiagnosticTap(std::ostream& watched)
    : watched_(watched),
      buffer_(std::make_unique<Buffer>(watched.rdbuf())),
      original_(watched.rdbuf(buffer_.get())) {}

DiagnosticTap::~DiagnosticTap() {
  // The original buffer goes back before buffer_ is freed, or the stream would keep a dangling
  // pointer.
  watched_.flush();
  watched_.rdbuf(original_);
}

std::uint64_t DiagnosticTap::mark() const {
  return buffer_->lines();
}

std::optional<std::string> DiagnosticTap::lastLineSince(std::uint64_t mark) const {
  return buffer_->lastSince(mark);
}

}  // namespace tessary::widgetkit
