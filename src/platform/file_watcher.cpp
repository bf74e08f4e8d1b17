/*
 * Runs a background thread that calls changed_ when folder events or the file's status show a
 * difference. The outer loop of run() tries to set up a folder watch and compares marks; the inner
 * loop waits in poll() and returns to the outer one when the folder goes away or, while polling,
 * appears. last carries the newest mark through both loops.
 */
#include "platform/file_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <tuple>

namespace tessary {
namespace {

using FileMark = FileWatcher::FileMark;

// Any stat() failure gives an empty mark. The inode is part of the mark because a rename can bring
// in another file with the same size and time.
FileMark markOf(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0)
    return std::nullopt;
  return std::tuple(status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
                    status.st_mtim.tv_nsec);
}

// Owns one descriptor and closes it at the end of its scope; a negative value means there is
// nothing to close.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FileWatcher::FileWatcher(std::filesystem::path file, std::function<void()> changed,
                         std::chrono::milliseconds pollInterval, Method preferred)
    : file_(std::move(file)),
      changed_(std::move(changed)),
      pollInterval_(pollInterval),
      preferred_(preferred),
      wakeFd_(::eventfd(0, EFD_CLOEXEC)),
      // Taken before the thread starts: a change made while it sets up its watch is then
      // seen as a difference.
      initial_(markOf(file_)) {
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

FileWatcher::~FileWatcher() {
  // The stop is requested before the eventfd is written, so the thread finds it set when poll()
  // wakes.
  thread_.request_stop();
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
  // Joined here, not left to the destructor of jthread, because wakeFd_ must stay open while the
  // thread may still poll it.
  if (thread_.joinable())
    thread_.join();
  if (wakeFd_ >= 0)
    ::close(wakeFd_);
}

void FileWatcher::run(std::stop_token stop) {
  const std::string name = file_.filename().string();
  FileMark last = initial_;
  while (!stop.stop_requested()) {
    // inotify on the folder while it exists; the status, every poll interval, otherwise.
    std::optional<Descriptor> watch;
    if (preferred_ == Method::inotify) {
      const std::uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                   IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
      // Non-blocking, so the read loop below can empty the queue and then stop instead of hanging.
      if (const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK); fd >= 0) {
        watch.emplace(fd);
        if (::inotify_add_watch(fd, file_.parent_path().c_str(), events) < 0)
          watch.reset();
      }
    }
    // A change made while the watch was being set up is caught by comparing marks.
    if (FileMark now = markOf(file_); now != last) {
      last = now;
      changed_();
    }

    // poll() ignores an entry whose descriptor is negative, so -1 stands in when there is no
    // watch.
    std::array<pollfd, 2> waits{pollfd{wakeFd_, POLLIN, 0},
                                pollfd{watch ? watch->get() : -1, POLLIN, 0}};
    bool folderGone = false;
    while (!stop.stop_requested() && !folderGone) {
      // With a watch the wait has no time limit; without one it ends after each poll interval to
      // compare marks.
      const int timeout = watch ? -1 : static_cast<int>(pollInterval_.count());
      const int ready = ::poll(waits.data(), waits.size(), timeout);
      if (stop.stop_requested())
        return;
      if (ready < 0)
        continue;
      if (!watch) {
        // Polling: the folder may have appeared, and inotify may serve from now on.
        if (FileMark now = markOf(file_); now != last) {
          last = now;
          changed_();
        }
        if (preferred_ == Method::inotify && std::filesystem::is_directory(file_.parent_path()))
          break;
        continue;
      }
      if (!(waits[1].revents & POLLIN))
        continue;
      // Aligned because the bytes are read in place as inotify_event records.
      alignas(inotify_event) std::array<char, 4096> buffer;
      bool ours = false;
      for (;;) {
        const ssize_t got = ::read(watch->get(), buffer.data(), buffer.size());
        if (got <= 0)
          break;
        // Records vary in length: a 16-byte header plus len bytes of name. With len 16, the next
        // record starts 32 bytes further on.
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
          if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
            folderGone = true;
          else if (event->len > 0 && name == event->name)
            ours = true;
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      if (ours || folderGone) {
        // Brings last up to date, so the comparison in the outer loop does not report this same
        // change again.
        last = markOf(file_);
        changed_();
      }
    }
  }
}

}  // namespace tessary
