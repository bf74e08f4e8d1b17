#include "widgetkit/host_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/scratch_folder.h"

namespace tessary::widgetkit {
namespace {

using testing::readFixture;
using testing::ScratchFolder;

// Two hosts on one folder would overwrite each other's current entry: the second is refused
// with the first one's process id, and the folder is free again once the first is gone.
TEST(HostLock, OneHostPerFolderAndTheRefusalNamesTheHolder) {
  ScratchFolder scratch;
  const std::filesystem::path folder = scratch / "state" / "widget-out";
  const std::string pid = std::to_string(::getpid());

  std::optional<HostLock> first;
  {
    auto taken = HostLock::take(folder);
    ASSERT_TRUE(taken) << taken.error();
    first.emplace(std::move(*taken));
  }
  EXPECT_EQ(readFixture(folder / HostLock::kFileName), pid + "\n");

  struct Case {
    const char* label;
    bool firstHeld;
    bool taken;
  };
  const Case cases[] = {
      {"held by the first host", true, false},
      {"the first host gone", false, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    if (!test.firstHeld)
      first.reset();
    auto second = HostLock::take(folder);
    EXPECT_EQ(second.has_value(), test.taken);
    if (!second) {
      EXPECT_EQ(second.error(), folder.string() + " is used by another host (process " + pid +
                                    "): stop it, or give this one another --out folder");
    }
  }
}

}  // namespace
}  // namespace tessary::widgetkit
