// Hands back to the system the pages that a burst of work (a reload: replies parsed, pictures
// drawn and encoded, files written) allocated and freed again.
//
// malloc keeps freed memory in its arenas for reuse and returns only what lies at an arena's
// top; a reload's freed blocks sit between blocks that outlive it (the feed's records), so
// without this their pages stay resident until a later reload happens to reuse them.
#pragma once

namespace tessary {

// Returns the free pages of every malloc arena to the system. Safe from any thread; costs a
// walk over each arena's free blocks.
void releaseFreedMemory();

}  // namespace tessary
