#include "base/allocator_settings.h"

#include <algorithm>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace tessary {

namespace {

constexpr std::string_view kThreadCachesOff = "glibc.malloc.tcache_count=0";
// Set in the environment of the second start alone, and taken out of it at once: what ends the
// starts is this mark, not the tunable, which glibc may remove before main (in secure mode).
constexpr const char* kStartedAgainMark = "TESSARY_ALLOCATOR_STARTED_AGAIN";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif
#else
constexpr bool kSanitizerAllocator = false;
#endif

}  // namespace

std::optional<std::string> tunablesWithoutThreadCaches(const char* present) {
  constexpr std::string_view kSetting = "glibc.malloc.tcache_count";
  const std::string_view current = present != nullptr ? present : "";
  // A setting of the user's (or of the first start) decides; the value is a colon-separated
  // list of name=value pairs.
  for (std::size_t start = 0; start <= current.size();) {
    const std::size_t end = std::min(current.find(':', start), current.size());
    const std::string_view pair = current.substr(start, end - start);
    if (pair.substr(0, pair.find('=')) == kSetting)
      return std::nullopt;
    start = end + 1;
  }
  std::string value(current);
  if (!value.empty())
    value += ':';
  value += kThreadCachesOff;
  return value;
}

bool startsAgain(const StartFacts& facts) {
  return facts.runsForDays && facts.tunablesWanted && !facts.startedAgainAlready &&
         !facts.secureMode && !facts.throughLoader;
}

std::string tunablesForChildren(std::string_view present) {
  if (present == kThreadCachesOff)
    return {};
  if (present.ends_with(kThreadCachesOff) &&
      present[present.size() - kThreadCachesOff.size() - 1] == ':')
    present.remove_suffix(kThreadCachesOff.size() + 1);
  return std::string(present);
}

void settleAllocator(char** argv, bool runsForDays) {
#if defined(__GLIBC__)
  if (kSanitizerAllocator)
    return;
  // Each thread keeps up to seven freed blocks of every small size for itself. Those blocks lie
  // all over the heap and keep their pages resident: with a dozen threads that each see a
  // different mix of sizes (the host, the page server, the dispatch queues, the demo's
  // emulator), the pinned pages grew by about 1 MB over 30 days of the demo.
  const bool startedAgainAlready = std::getenv(kStartedAgainMark) != nullptr;
  if (startedAgainAlready)
    unsetenv(kStartedAgainMark);
  const char* present = std::getenv("GLIBC_TUNABLES");
  const std::string given = present != nullptr ? present : "";
  const auto tunables = tunablesWithoutThreadCaches(present);
  const StartFacts facts{
      .runsForDays = runsForDays && argv != nullptr && argv[0] != nullptr,
      .tunablesWanted = tunables.has_value(),
      .startedAgainAlready = startedAgainAlready,
      // Secure mode (a file capability, set-user-ID): glibc drops GLIBC_TUNABLES, and a start
      // again would lose what the kernel granted for nothing.
      .secureMode = getauxval(AT_SECURE) != 0,
      // Started as `ld.so program ...`: the kernel loaded no interpreter (AT_BASE is 0) and
      // /proc/self/exe is the loader, which would read the arguments as its own.
      .throughLoader = getauxval(AT_BASE) == 0,
  };
  if (startsAgain(facts)) {
    if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) == 0 &&
        setenv(kStartedAgainMark, "1", 1) == 0)
      execv("/proc/self/exe", argv);
    // Not started again (no /proc): go on with the caches, and with the environment given.
    unsetenv(kStartedAgainMark);
    if (present != nullptr)
      setenv("GLIBC_TUNABLES", given.c_str(), 1);
    else
      unsetenv("GLIBC_TUNABLES");
  } else if (!tunables) {
    if (const std::string forChildren = tunablesForChildren(given); forChildren.empty())
      unsetenv("GLIBC_TUNABLES");
    else if (forChildren != given)
      setenv("GLIBC_TUNABLES", forChildren.c_str(), 1);
  }
  // A fixed threshold: every block of 128 KiB or more (a drawn picture's pixels, its PNG, a
  // reply's parser) is mapped on its own and returned to the system when freed. glibc would
  // otherwise raise the threshold after the first such free and keep the next pictures in a
  // thread's heap, where they stayed as about 6 MB of dirty pages between reloads.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // One arena, not one per thread: the host's twenty-odd threads (page server, windows,
  // dispatch queues, the demo's emulator) mostly wait, and each arena of its own kept a few
  // hundred KB of free, dirty pages and grew its own fragmentation reload after reload. With a
  // second arena the service's thread, which reads every reply, grew that one apart from the
  // rest; sharing one, what a reload frees is what the next reuses (a month of the demo ends
  // 300-500 KB lower), and the threads seldom allocate at the same moment.
  mallopt(M_ARENA_MAX, 1);
#else
  (void)argv;
  (void)runsForDays;
#endif
}

}  // namespace tessary
