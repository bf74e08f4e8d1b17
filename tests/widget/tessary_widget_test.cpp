#include "widget/tessary_widget.h"

#include <gtest/gtest.h>

#include "platform/app_group_containers.h"
#include "tests/support/scratch_folder.h"

namespace tessary {
namespace {

// The one place a missing container still ends the process: the widget, which cannot keep
// its cache without it, and the line stays the one the installation has always printed.
TEST(TessaryWidgetDeathTest, StopsWithTheContainerLineWhenThereIsNoContainer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::ScratchFolder scratch;
  EXPECT_EXIT(
      {
        AppGroupContainers::configureShared({scratch / "groups", {"group.other"}});
        (void)TessaryWidget{}.body();
      },
      ::testing::ExitedWithCode(1), "^Shared file container could not be created\\.\n$");
  EXPECT_FALSE(std::filesystem::exists(scratch / "groups" / std::string(kWidgetAppGroup)));
}

}  // namespace
}  // namespace tessary
