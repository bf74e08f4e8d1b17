// The end of a program's standard output, as GNU tools treat it: what was written is flushed,
// and a write that failed (a full disk, /dev/full, a closed pipe's reader gone) makes the
// program fail with one line on standard error, instead of reporting success.
//
//   int main(...) { int status = run(); return tessary::finishStandardOutput("tessaryctl", status);
//   }
//
// Call once, on the main thread, when nothing else writes to standard output.
#pragma once

#include <string_view>

namespace tessary {

// The exit status to return: `status`, or 1 when it was 0 and standard output could not take
// everything written to it ("tessaryctl: cannot write to standard output: No space left on
// device").
int finishStandardOutput(std::string_view program, int status);

}  // namespace tessary
