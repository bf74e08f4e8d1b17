/*
 * Exercises how AppGroupContainers turns a group identifier into a private folder under a
 * configured root. A request goes through containerURL, which yields a path only when the
 * identifier is entitled, can serve as a single folder name and its folder can be made. Later
 * requests return the same folder with its contents intact, also when the first ones race, and
 * reconfigure swaps the root and the entitled list together.
 */
#include "platform/app_group_containers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace tessary {
namespace {

using testing::permissionsOf;
using testing::ScratchFolder;

constexpr const char* kGroup = "group.tessarysocial.quentharbol";

TEST(AppGroupContainers, AnEntitledGroupGetsAnOwnerOnlyFolderOnFirstRequest) {
  ScratchFolder scratch;
  const auto root = scratch / "data" / "app-groups";
  AppGroupContainers containers({root, {kGroup}});

  // A folder made with mode 0777 under this umask would end up 0755, so the 0700 checks below show
  // that the mode is set on purpose, whatever umask the test run started with.
  mode_t previous = ::umask(0022);
  auto first = containers.containerURL(kGroup);
  ::umask(previous);

  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, root / kGroup);
  EXPECT_TRUE(std::filesystem::is_directory(*first));
  EXPECT_EQ(permissionsOf(*first), 0700u);
  EXPECT_EQ(permissionsOf(root), 0700u);

  testing::writeFixture(*first / "feed-cache.json", "kept");
  auto second = containers.containerURL(kGroup);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(testing::readFixture(*second / "feed-cache.json"), "kept");
}

TEST(AppGroupContainers, NoContainerWithoutAnEntitlementOrAUsableFolder) {
  ScratchFolder scratch;
  testing::writeFixture(scratch / "a-file", "");
  struct Case {
    const char* label;
    AppGroupConfiguration configuration;
    std::string groupId;
  };
  const Case cases[] = {
      {"not on the entitled list", {scratch / "root", {kGroup}}, "group.other"},
      {"no entitlements at all", {scratch / "root", {}}, kGroup},
      {"parent reference entitled by mistake", {scratch / "root", {".."}}, ".."},
      {"identifier with a slash", {scratch / "root", {"a/b"}}, "a/b"},
      {"empty identifier", {scratch / "root", {""}}, ""},
      {"no root configured", {{}, {kGroup}}, kGroup},
      {"root is a file", {scratch / "a-file", {kGroup}}, kGroup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AppGroupContainers containers(c.configuration);
    EXPECT_EQ(containers.containerURL(c.groupId), std::nullopt);
  }
  // A refused request must not leave a folder behind either.
  EXPECT_FALSE(std::filesystem::exists(scratch / "root" / "group.other"));
  EXPECT_FALSE(std::filesystem::exists(scratch / "b"));
}

TEST(AppGroupContainers, ConcurrentFirstRequestsAllGetTheFolder) {
  ScratchFolder scratch;
  AppGroupContainers containers({scratch / "root", {kGroup}});
  // Sized before the threads start, so the references they hold stay valid and each thread writes
  // an element of its own.
  std::vector<std::optional<std::filesystem::path>> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&containers, &result] { result = containers.containerURL(kGroup); });
  }
  for (auto& thread : threads)
    thread.join();
  for (const auto& result : results)
    EXPECT_EQ(result, scratch / "root" / kGroup);
}

TEST(AppGroupContainers, ReconfiguringChangesWhereContainersLie) {
  ScratchFolder scratch;
  AppGroupContainers containers({scratch / "first", {kGroup}});
  // The old group is refused afterwards because the new list replaces the former one instead of
  // adding to it.
  containers.reconfigure({scratch / "second", {"group.other"}});
  EXPECT_EQ(containers.containerURL(kGroup), std::nullopt);
  EXPECT_EQ(containers.containerURL("group.other"), scratch / "second" / "group.other");
}

}  // namespace
}  // namespace tessary
