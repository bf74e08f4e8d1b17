// Keeps this process's memory out of core files: the settings, the suite and the web replies
// put the consumer secret and the account's token in it, and a core file outlives the process.
//
//   int main() { tessary::turnOffCoreDumps(); ... }   // before any secret is read
//
// Process-wide; call once, on the main thread, before other threads start.
#pragma once

namespace tessary {

// Sets the core size limit to 0 (soft and hard) and marks the process not dumpable, which
// also stops a core handler that ignores the limit and keeps other processes of the same
// user from reading its memory through /proc. False when either step failed.
bool turnOffCoreDumps();

}  // namespace tessary
