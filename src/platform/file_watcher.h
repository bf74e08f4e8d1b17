// Tells when a file may have changed: written, replaced by a rename, made or removed. It
// watches the file's folder with inotify, so that a file replaced by an atomic rename keeps
// being watched; where the folder does not exist (yet) or inotify is not available, it looks
// at the file's status every poll interval instead, and moves to inotify once it can.
//
//   FileWatcher watcher(suiteFile, [&] { gate.ask(); });   // runs on the watcher's thread
//
// The callback runs on the watcher's own thread, once per burst of changes (a burst may be
// reported twice; a caller re-reads the file). The destructor stops and joins that thread;
// destroy the watcher before what the callback uses.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>

#include <sys/types.h>

namespace tessary {

class FileWatcher {
 public:
  // What a change of the file changes in its status; nothing while it is not there.
  using FileMark = std::optional<std::tuple<dev_t, ino_t, off_t, long, long>>;

  enum class Method { inotify, poll };

  FileWatcher(std::filesystem::path file, std::function<void()> changed,
              std::chrono::milliseconds pollInterval = std::chrono::seconds(5),
              Method preferred = Method::inotify);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

 private:
  void run(std::stop_token stop);

  std::filesystem::path file_;
  std::function<void()> changed_;
  std::chrono::milliseconds pollInterval_;
  Method preferred_;
  int wakeFd_ = -1;  // an eventfd that ends the thread's waits
  FileMark initial_;
  std::jthread thread_;
};

}  // namespace tessary
