// Hands back to the system the pages that a burst of work (a reload: replies parsed, pictures
// drawn and encoded, files written) allocated and freed again.
//
// malloc keeps freed memory in its arenas for reuse, one arena per thread that allocated, and
// the busy threads differ from one reload to the next; without this the resident heap creeps
// up reload after reload although nothing stays allocated.
#pragma once

namespace tessary {

// Returns the free pages of every malloc arena to the system. Safe from any thread; costs a
// walk over the free lists (well under a millisecond for this process's heap).
void releaseFreedMemory();

}  // namespace tessary
