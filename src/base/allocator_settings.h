// How this process's malloc (glibc's) is set up for a program that runs for weeks: the memory
// a burst of work (a reload, a picture drawn for the page) allocates and frees must go back to
// the system rather than stay resident.
//
//   int main(int argc, char** argv) {
//     tessary::settleAllocator(argv, true);  // first of all: it may start the program again
//
// Process-wide; call once, first thing in main, before any other thread starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// When `runsForDays`, starts this program again, once (a mark in the second start's environment,
// removed at once, says it is the second), and neither in secure mode nor when started through
// the dynamic loader, with the same arguments and environment plus
// a GLIBC_TUNABLES setting that turns glibc's per-thread caches of freed blocks off (glibc reads it
// only when a process starts), unless GLIBC_TUNABLES already says how large they are; the programs
// this one starts later (a browser for a link) get the environment without it. Then sets what
// mallopt takes: the threshold for blocks mapped on their own, and one arena. Returns when the
// program goes on in this process: a run of its own that ends soon (which would only pay a second
// start-up for it), settled already, starting again failed, or an allocator other than glibc's (a
// sanitizer's) is in use.
void settleAllocator(char** argv, bool runsForDays);

// What decides whether settleAllocator starts the program again.
struct StartFacts {
  bool runsForDays = false;
  bool tunablesWanted = false;       // tunablesWithoutThreadCaches gave a value
  bool startedAgainAlready = false;  // this is the second start
  bool secureMode = false;           // AT_SECURE: a file capability, set-user-ID or -group-ID
  bool throughLoader = false;        // run as `ld.so program ...`
};

// At most once, never in secure mode, never through the dynamic loader.
bool startsAgain(const StartFacts& facts);

// The GLIBC_TUNABLES value to start again with, given the present one (null when unset);
// nothing when the present one already sets the thread caches' size.
std::optional<std::string> tunablesWithoutThreadCaches(const char* present);

// The GLIBC_TUNABLES value for the programs this one starts, given the value it was started
// again with: without the pair tunablesWithoutThreadCaches added last. Empty: unset it.
std::string tunablesForChildren(std::string_view present);

}  // namespace tessary
