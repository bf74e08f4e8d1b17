// The setting a long-running program starts again with: its own is added to the user's
// tunables, and a user's (or the first start's) choice of the thread caches is never overridden,
// which is also what keeps the program from starting again a second time.
#include "base/allocator_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessary {
namespace {

TEST(AllocatorSettings, TheThreadCachesAreTurnedOffUnlessTheTunablesAlreadySayHowLarge) {
  struct Case {
    const char* present;
    std::optional<std::string> wanted;
  };
  const Case cases[] = {
      {nullptr, "glibc.malloc.tcache_count=0"},
      {"", "glibc.malloc.tcache_count=0"},
      {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.tcache_count=0"},
      // A name that only starts like it is another setting.
      {"glibc.malloc.tcache_count_max=9",
       "glibc.malloc.tcache_count_max=9:glibc.malloc.tcache_count=0"},
      {"glibc.malloc.tcache_count=0", std::nullopt},
      {"glibc.malloc.tcache_count=7", std::nullopt},
      {"glibc.malloc.check=3:glibc.malloc.tcache_count=2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present ? c.present : "(unset)");
    EXPECT_EQ(tunablesWithoutThreadCaches(c.present), c.wanted);
  }
}

TEST(AllocatorSettings, ProgramsStartedLaterGetTheTunablesWithoutThePairAddedForTheStartAgain) {
  struct Case {
    const char* present;
    const char* wanted;
  };
  const Case cases[] = {
      {"glibc.malloc.tcache_count=0", ""},
      {"glibc.malloc.check=3:glibc.malloc.tcache_count=0", "glibc.malloc.check=3"},
      // A user's own size, or a pair not at the end, is not the one added.
      {"glibc.malloc.tcache_count=2", "glibc.malloc.tcache_count=2"},
      {"glibc.malloc.tcache_count=0:glibc.malloc.check=3",
       "glibc.malloc.tcache_count=0:glibc.malloc.check=3"},
      {"xglibc.malloc.tcache_count=0", "xglibc.malloc.tcache_count=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present);
    EXPECT_EQ(tunablesForChildren(c.present), c.wanted);
  }
}

// The tunable alone cannot end the starts: in secure mode glibc removes it before main, and
// through the loader /proc/self/exe is the loader itself.
TEST(AllocatorSettings, StartsAgainOnceOnlyAndNeverInSecureModeOrThroughTheLoader) {
  struct Case {
    const char* name;
    StartFacts facts;
    bool wanted;
  };
  const StartFacts first{.runsForDays = true, .tunablesWanted = true};
  auto with = [first](auto change) {
    StartFacts facts = first;
    change(facts);
    return facts;
  };
  const Case cases[] = {
      {"a long run's first start", first, true},
      {"a short run", with([](StartFacts& f) { f.runsForDays = false; }), false},
      {"tunables set already", with([](StartFacts& f) { f.tunablesWanted = false; }), false},
      {"the second start, tunable lost", with([](StartFacts& f) { f.startedAgainAlready = true; }),
       false},
      {"secure mode", with([](StartFacts& f) { f.secureMode = true; }), false},
      {"through the loader", with([](StartFacts& f) { f.throughLoader = true; }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(startsAgain(c.facts), c.wanted);
  }
}

}  // namespace
}  // namespace tessary
