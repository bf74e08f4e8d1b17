// What the file-fault tests share: an app-group container in a scratch folder, a service that
// loads from it with a scripted client that holds every request unanswered, a realistic cache
// file, and a way to run one step in a child process (optionally as the unprivileged user
// "nobody", since root ignores file modes) with a bounded wait.
//
//   ContainerFixture box;
//   auto report = runInChild(ChildUser::nobodyWhenRoot, [&] { return observe(box); });
//
// Single-threaded test helpers; runInChild forks, so call it before any thread is started.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "emulator/sample_data.h"
#include "model/list.h"
#include "model/records.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"
#include "platform/dispatch.h"
#include "tests/support/line_recorder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_api.h"
#include "tests/support/test_clock.h"
#include "twitter_service/cache/store_url.h"
#include "twitter_service/twitter_service.h"

namespace tessary::file_faults {

using namespace std::chrono_literals;

inline constexpr uid_t kNobody = 65534;

using testing::testNow;

// ---- child processes ----

enum class ChildUser { same, nobodyWhenRoot };

struct ChildReport {
  bool finished = false;   // exited by itself within the time limit
  int exitStatus = -1;     // its exit status when it finished
  std::string text;        // what the work returned
  long peakKilobytes = 0;  // the child's peak resident memory
};

inline bool runningAsRoot() {
  return ::geteuid() == 0;
}

// Runs `work` in a forked child and hands back the text it returns. A child that does not
// finish within `limit` is killed, so a hanging step fails the test instead of stopping it.
inline ChildReport runInChild(ChildUser user, const std::function<std::string()>& work,
                              std::chrono::milliseconds limit = 20s) {
  ChildReport report;
  // What this process has buffered must not be written a second time by the child.
  std::cout.flush();
  std::fflush(nullptr);
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0)
    return report;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return report;
  }
  if (child == 0) {
    ::close(channel[0]);
    std::string text;
    if (user == ChildUser::nobodyWhenRoot && runningAsRoot()) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        text = "could not become nobody";
        (void)!::write(channel[1], text.data(), text.size());
        ::_exit(3);
      }
    }
    text = work();
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t written = ::write(channel[1], rest.data(), rest.size());
      if (written <= 0)
        ::_exit(4);
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::_exit(0);
  }

  ::close(channel[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms)
      break;
    pollfd waiting{.fd = channel[0], .events = POLLIN, .revents = 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      break;
    const ssize_t count = ::read(channel[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0) {
      report.finished = true;  // end of the pipe: the child has closed it by exiting
      break;
    }
    report.text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(channel[0]);
  if (!report.finished)
    ::kill(child, SIGKILL);

  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  report.peakKilobytes = usage.ru_maxrss;
  if (report.finished && WIFEXITED(status)) {
    report.exitStatus = WEXITSTATUS(status);
  } else {
    report.finished = false;
  }
  return report;
}

// ---- a service in a container ----

// A scratch root holding the widget's app-group container.
class ContainerFixture {
 public:
  ContainerFixture() {
    containers_ = std::make_unique<AppGroupContainers>(
        AppGroupConfiguration{root_.path(), {std::string(kWidgetAppGroup)}});
    container_ = containers_->containerURL(kWidgetAppGroup).value_or(root_ / "missing");
  }
  ~ContainerFixture() {
    std::error_code ignored;
    // A test may leave the folder read-only; make it removable again before the scratch
    // folder goes.
    std::filesystem::permissions(container_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  ContainerFixture(const ContainerFixture&) = delete;
  ContainerFixture& operator=(const ContainerFixture&) = delete;

  const std::filesystem::path& container() const { return container_; }
  const AppGroupContainers& containers() const { return *containers_; }
  std::filesystem::path cacheFile() const {
    // The fixture's group is entitled, so there is always a container.
    return groupURL(*containers_, kWidgetAppGroup, kCacheFileName).value();
  }
  std::filesystem::path suiteFile() const {
    return container_ / "Library" / "Preferences" / (std::string(kWidgetAppGroup) + ".json");
  }

  // Lets the unprivileged user reach the container (and read what is in it).
  void openToEveryone() const {
    ::chmod(root_.path().c_str(), 0755);
    ::chmod(container_.c_str(), 0755);
  }

  std::set<std::string> containerEntries() const {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(container_, error))
      names.insert(entry.path().filename().string());
    return names;
  }

 private:
  testing::ScratchFolder root_;
  std::unique_ptr<AppGroupContainers> containers_;
  std::filesystem::path container_;
};

// One service made the way the widget makes it, against the fixture's container.
struct ServiceUnderTest {
  MainQueue queue;
  testing::LineRecorder output;
  testing::ScriptedApi api;  // holds every request: none is answered
  std::vector<std::string> clientsMade;
  std::shared_ptr<TwitterService> service;

  explicit ServiceUnderTest(const ContainerFixture& box) {
    TwitterService::Dependencies d;
    d.clock = fixedClock(testNow());
    d.mainQueue = &queue;
    d.output = &output.stream();
    d.groupDefaults =
        UserDefaults::suite(kWidgetAppGroup, DefaultsAccess::readOnly, box.containers());
    d.cacheFile = box.cacheFile();
    d.makeClient = [this, make = api.factory()](const api::ClientConfig& config,
                                                const std::optional<api::UserToken>& token) {
      clientsMade.push_back(token ? "user-token" : "consumer-only");
      return make(config, token);
    };
    service = TwitterService::create(std::move(d));
  }
  ~ServiceUnderTest() {
    service.reset();
    queue.drain(10s);
  }

  // Whether a feed request is answered from the loaded cache (true) or goes to the network.
  bool feedAnsweredFromCache() {
    bool answered = false;
    const std::size_t before = api.requestCount();
    service->getFeed([&](FeedResult result) { answered = result.has_value(); });
    return answered && api.requestCount() == before;
  }
};

// ---- a realistic cache file ----

inline std::vector<TweetPtr> sampleTweets(std::size_t count) {
  emulator::SampleData sample({.homeTimelineCount = count});
  auto tweets = readTweets(sample.homeTimelineJSON(), ReadContext::apiReply(fixedClock(testNow())));
  return tweets ? std::move(*tweets) : std::vector<TweetPtr>{};
}

inline std::vector<ListPtr> sampleLists() {
  emulator::SampleData sample;
  auto lists = readLists(sample.ownedListsJSON(), ReadContext::apiReply(fixedClock(testNow())));
  return lists ? std::move(*lists) : std::vector<ListPtr>{};
}

// A fresh cache with a feed of `tweetCount` sample tweets and the owned lists, in file form.
inline std::string sampleCacheText(std::size_t tweetCount = 200) {
  TwitterCache cache(fixedClock(testNow()));
  cache.captureResponse(TwitterService::feedKey, sampleTweets(tweetCount));
  cache.captureResponse(TwitterService::ownedListsKey, sampleLists());
  return cache.write().value_or(std::string());
}

inline std::string readBytes(const std::filesystem::path& file) {
  return readWholeFile(file).value_or("<unreadable>");
}

}  // namespace tessary::file_faults
