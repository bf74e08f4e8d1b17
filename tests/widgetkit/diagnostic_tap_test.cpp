/*
 * Exercises two helpers that carry results between threads or steps: a tap that notes the lines
 * written to a stream while passing them on, and an answer whose wait ends with a value or with
 * the loss of its completions. With the tap, a caller takes a mark, lets work happen, then asks
 * for the last line since that mark.
 */
#include "widgetkit/diagnostic_tap.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "widgetkit/pending_answer.h"

namespace tessary::widgetkit {
namespace {

using namespace std::chrono_literals;

TEST(DiagnosticTap, PassesEverythingOnAndKnowsTheLastLineSinceAMark) {
  std::ostringstream out;
  {
    DiagnosticTap tap(out);
    out << "Captured response for URL: tessary://feed\n";
    const auto mark = tap.mark();
    EXPECT_EQ(tap.lastLineSince(mark), std::nullopt);
    out << "Request failed: ";
    EXPECT_EQ(tap.lastLineSince(mark), std::nullopt);  // not a whole line yet
    out << "Couldn't connect to server" << std::endl;
    out << "   \n";  // blank lines say nothing
    EXPECT_EQ(tap.lastLineSince(mark), "Request failed: Couldn't connect to server");
    EXPECT_EQ(tap.lastLineSince(tap.mark()), std::nullopt);
    out << std::string(1000, 'x') << '\n';
    // The tap reports at most 300 characters of this line, though all 1000 reach the stream.
    EXPECT_EQ(tap.lastLineSince(mark)->size(), 300u);
  }
  out << "after\n";  // the stream has its own buffer back
  EXPECT_EQ(out.str(),
            "Captured response for URL: tessary://feed\nRequest failed: Couldn't connect to "
            "server\n   \n" +
                std::string(1000, 'x') + "\nafter\n");
}

TEST(DiagnosticTap, LinesFromSeveralThreadsAllArrive) {
  std::ostringstream out;
  DiagnosticTap tap(out);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&out] {
      for (int i = 0; i < 200; ++i)
        out << "line\n";
    });
  }
  for (auto& writer : writers)
    writer.join();
  // Four writers of 200 lines each make 800, so the mark advanced once per line.
  EXPECT_EQ(tap.mark(), 800u);
}

TEST(PendingAnswer, ADroppedCompletionEndsTheWaitAtOnce) {
  PendingAnswer<int> answer;
  { auto completion = answer.completion(); }
  EXPECT_EQ(answer.wait(60s), std::nullopt);
  EXPECT_TRUE(answer.abandoned());

  PendingAnswer<int> kept;
  auto first = kept.completion();
  auto copy = first;
  { auto second = kept.completion(); }  // another copy dropped: the first may still answer
  EXPECT_FALSE(kept.abandoned());
  // The thread holds its own copy of the completion, and the wait gets its 7.
  std::thread later([copy] { copy(7); });
  EXPECT_EQ(kept.wait(60s), 7);
  later.join();
  EXPECT_FALSE(kept.abandoned());
}

}  // namespace
}  // namespace tessary::widgetkit
