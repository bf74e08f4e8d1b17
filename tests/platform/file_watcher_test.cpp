/*
 * Makes real changes to a suite file and waits for FileWatcher to report each one. Every case
 * prepares a scratch folder, starts a watcher on the suite's path, applies its change and then
 * waits on Reports, whose counter is the only state shared between the watcher's callback and the
 * test. The whole table runs once per watching method, so both must meet the same expectations.
 */
#include "platform/file_watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "base/files.h"
#include "platform/defaults.h"
#include "tests/support/scratch_folder.h"

namespace tessary {
namespace {

using testing::ScratchFolder;
using testing::writeFixture;

// Only a failing case waits this long; a report ends the wait at once, so the generous bound costs
// nothing and tolerates a slow machine.
constexpr std::chrono::seconds kBound{10};

// Counts the watcher's reports and lets the test wait for the next one.
class Reports {
 public:
  // The callback keeps a pointer to this object, so the Reports must outlive whatever holds the
  // callback.
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  bool waitForMoreThan(int seen) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a report that came between the change and this
    // call still counts. Any number of new reports will do, since one change may bring several.
    return changed_.wait_for(lock, kBound, [&] { return count_ > seen; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// A shared suite's life as the widget meets it: each change must be reported, by inotify and
// by the slow poll alike, whether the file is written in place, replaced by a rename (as
// every defaults write is), removed, or its folder appears only later.
TEST(FileWatcher, ReportsEveryWayTheSuiteChanges) {
  using Change = std::function<void(const std::filesystem::path& folder)>;
  auto suiteIn = [](const std::filesystem::path& folder) {
    return folder / "prefs" / "suite.json";
  };
  struct Case {
    const char* label;
    bool folderAtStart;
    const char* suiteAtStart;  // nullptr: no suite file yet
    Change change;
  };
  const Case cases[] = {
      {"login: the suite is made", true, nullptr,
       [&](const auto& folder) {
         UserDefaults suite(suiteIn(folder));
         // A failed ASSERT returns only from this lambda, so the test goes on to wait for a report
         // and then fails there as well.
         ASSERT_TRUE(suite.set("debugUser", DefaultsDictionary{{"token", DefaultsValue("a")}}));
       }},
      {"account switch: the credential is replaced", true, R"({"debugUser":{"token":"a"}})",
       [&](const auto& folder) {
         UserDefaults suite(suiteIn(folder));
         ASSERT_TRUE(suite.set("debugUser", DefaultsDictionary{{"token", DefaultsValue("b")}}));
       }},
      {"logout: the credential is removed", true, R"({"debugUser":{"token":"a"}})",
       [&](const auto& folder) {
         UserDefaults suite(suiteIn(folder));
         ASSERT_TRUE(suite.remove("debugUser"));
       }},
      {"the suite replaced by a rename from elsewhere", true, "{}",
       [&](const auto& folder) {
         // The file is written outside prefs first, so all that happens in the suite's own folder
         // is the rename.
         writeFixture(folder / "elsewhere.json", R"({"debugUser":{"token":"c"}})");
         std::filesystem::rename(folder / "elsewhere.json", suiteIn(folder));
       }},
      {"the suite deleted", true, "{}",
       [&](const auto& folder) { std::filesystem::remove(suiteIn(folder)); }},
      {"a missing folder made later", false, nullptr,
       [&](const auto& folder) {
         // At this point the watcher is already running on a path whose parent did not exist when
         // it started, so it has to notice the folder as well as the file.
         std::filesystem::create_directories(folder / "prefs");
         writeFixture(suiteIn(folder), "{}");
       }},
  };
  for (const FileWatcher::Method method :
       {FileWatcher::Method::inotify, FileWatcher::Method::poll}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(test.label) +
                   (method == FileWatcher::Method::inotify ? " (inotify)" : " (poll)"));
      ScratchFolder scratch;
      if (test.folderAtStart)
        std::filesystem::create_directories(scratch / "prefs");
      if (test.suiteAtStart)
        writeFixture(suiteIn(scratch.path()), test.suiteAtStart);
      // Declared before the watcher and so destroyed after it, which keeps the callback's target
      // alive for as long as the watcher exists.
      Reports reports;
      FileWatcher watcher(suiteIn(scratch.path()), reports.callback(),
                          std::chrono::milliseconds(20), method);
      // Taken after the watcher starts and before the change, so reports already counted by then
      // can't pass for the one under test.
      const int before = reports.count();
      test.change(scratch.path());
      EXPECT_TRUE(reports.waitForMoreThan(before)) << "no report of the change";
    }
  }
}

}  // namespace
}  // namespace tessary
