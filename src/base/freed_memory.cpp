/*
 * Calls malloc_trim where __GLIBC__ is defined at this point; otherwise does nothing.
 */
#include "base/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessary {

void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace tessary
