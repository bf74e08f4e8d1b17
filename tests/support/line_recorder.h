// An output stream that keeps the whole lines written to it, for tests that check what a
// unit printed.
//
//   LineRecorder output;
//   d.output = &output.stream();
//   EXPECT_TRUE(output.contains("Saved cached feed"));
//
// Any thread may write to stream() and read lines() at the same time. A recorder made with
// Pace::yieldBetweenCharacters lets other threads run between two characters, as a stream
// shared by writers that are not serialised would, so that two overlapping writes mix.
#pragma once

#include <algorithm>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessary::testing {

class LineRecorder : public std::streambuf {
 public:
  enum class Pace { whole, yieldBetweenCharacters };

  explicit LineRecorder(Pace pace = Pace::whole) : pace_(pace), stream_(this) {}

  std::ostream& stream() { return stream_; }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  bool contains(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return std::ranges::find(lines_, line) != lines_.end();
  }

 protected:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof()))
      return 0;
    {
      std::lock_guard lock(mutex_);
      const char c = traits_type::to_char_type(character);
      if (c == '\n') {
        lines_.push_back(std::exchange(pending_, {}));
      } else {
        pending_.push_back(c);
      }
    }
    if (pace_ == Pace::yieldBetweenCharacters)
      std::this_thread::yield();
    return character;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i)
      overflow(traits_type::to_int_type(text[i]));
    return count;
  }

 private:
  const Pace pace_;
  mutable std::mutex mutex_;
  std::string pending_;
  std::vector<std::string> lines_;
  std::ostream stream_;
};

}  // namespace tessary::testing
