/*
 * Checks how an app group and a file name become a path in the shared container: groupURL() joins
 * them for a given AppGroupContainers, and cacheFileURL() does so for the cache file through the
 * process-wide one. Each test builds its containers under its own scratch folder, and those that
 * change the shared configuration save it first and put it back before they assert.
 */
#include "twitter_service/cache/store_url.h"

#include <gtest/gtest.h>

#include "tests/support/scratch_folder.h"

namespace tessary {
namespace {

using testing::ScratchFolder;

TEST(GroupURL, NamesTheFileInsideTheGroupContainerWithoutCreatingIt) {
  ScratchFolder scratch;
  AppGroupContainers containers({scratch / "groups", {std::string(kWidgetAppGroup)}});
  const auto container = scratch / "groups" / std::string(kWidgetAppGroup);

  struct Case {
    const char* label;
    std::string_view name;
  };
  const Case cases[] = {
      {"the cache file", kCacheFileName},
      {"a name with spaces and dots", "my notes..json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto file = groupURL(containers, kWidgetAppGroup, c.name);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, container / std::string(c.name));
    // The lookup makes the group's folder but leaves the file itself uncreated.
    EXPECT_TRUE(std::filesystem::is_directory(container));
    EXPECT_FALSE(std::filesystem::exists(*file));
  }
}

TEST(GroupURL, TheCacheFileUsesTheSharedContainers) {
  ScratchFolder scratch;
  const auto previous = AppGroupContainers::shared().configuration();
  AppGroupContainers::configureShared({scratch.path(), {std::string(kWidgetAppGroup)}});
  auto file = cacheFileURL();
  // Restored before the check, so a failure cannot leave later tests pointed at a scratch folder
  // that is gone.
  AppGroupContainers::configureShared(previous);
  EXPECT_EQ(file,
            std::filesystem::path(scratch / std::string(kWidgetAppGroup) / "feed-cache.json"));
}

TEST(GroupURL, AMissingContainerIsAnErrorAndMakesNoFolder) {
  ScratchFolder scratch;
  // Only a different group is configured here, so the lookup has to fail.
  AppGroupContainers notEntitled({scratch / "groups", {"group.other"}});
  const auto file = groupURL(notEntitled, kWidgetAppGroup, kCacheFileName);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().kind, Error::Kind::file);
  EXPECT_EQ(file.error().message(), "Shared file container could not be created.");
  EXPECT_FALSE(std::filesystem::exists(scratch / "groups" / std::string(kWidgetAppGroup)));

  const auto previous = AppGroupContainers::shared().configuration();
  AppGroupContainers::configureShared({scratch / "groups", {"group.other"}});
  const auto cache = cacheFileURL();
  AppGroupContainers::configureShared(previous);
  ASSERT_FALSE(cache.has_value());
  EXPECT_EQ(cache.error().message(), "Shared file container could not be created.");
}

TEST(GroupURLDeathTest, NeverLeavesTheContainerThroughTheFileName) {
  // The threadsafe style runs the dying call in a freshly started test process, not in a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchFolder scratch;
  AppGroupContainers containers({scratch.path(), {std::string(kWidgetAppGroup)}});
  // Absolute, climbing, nested and empty names each end the process instead of returning an error.
  for (std::string_view name : {"/etc/passwd", "../feed-cache.json", "a/b", "..", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(groupURL(containers, kWidgetAppGroup, name), ::testing::ExitedWithCode(1),
                "not one path component");
  }
}

}  // namespace
}  // namespace tessary
