// Runs one of the project's programs the way a user would, from a test: its own arguments and
// environment, standard output and error captured in files, and a bounded wait, so that a
// program that hangs fails the test instead of stalling it.
//
//   ProgramRun run = runProgram(programBeside("tessary-widget"), {"--once", ...},
//                               environmentWithout({"TESSARY_"}), captures);
//   EXPECT_EQ(run.status, 0) << run.err;
//
// Plain functions; each call owns its child process and capture files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/scratch_folder.h"

extern char** environ;

namespace tessary::testing {

// The test binaries and the programs share one output folder.
// A file holding a secret for a program to read (mode 0600: programs refuse one that others can
// read), in `folder`; its path.
inline std::filesystem::path privateSecretFile(const std::filesystem::path& folder,
                                               std::string_view secret) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "consumer-secret";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << secret << '\n';
  }
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return file;
}

inline std::filesystem::path programBeside(std::string_view name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

// This process's environment ("NAME=value" each) without the variables whose text starts with
// one of `prefixes` (e.g. "TESSARY_" or "XDG_DATA_HOME="), so that the caller's own settings
// cannot change what a program under test does.
inline std::vector<std::string> environmentWithout(
    std::initializer_list<std::string_view> prefixes) {
  std::vector<std::string> result;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text(*variable);
    bool dropped = false;
    for (std::string_view prefix : prefixes)
      dropped = dropped || text.starts_with(prefix);
    if (!dropped)
      result.emplace_back(text);
  }
  return result;
}

struct ProgramRun {
  int status = -1;  // exit status; -1 when it could not start, was killed or did not end in time
  bool timedOut = false;
  std::string out;
  std::string err;
};

// A program started by startProgram and not yet finished. pid is 0 when it could not start.
struct StartedProgram {
  pid_t pid = 0;
  std::filesystem::path outFile;
  std::filesystem::path errFile;
};

// Starts `program` with exactly `environment`, standard input from `input`, standard output
// and error in `captures`/stdout.txt and stderr.txt.
inline StartedProgram startProgram(const std::filesystem::path& program,
                                   std::vector<std::string> arguments,
                                   std::vector<std::string> environment,
                                   const std::filesystem::path& captures,
                                   const std::filesystem::path& input = "/dev/null") {
  arguments.insert(arguments.begin(), program.string());
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment)
    envp.push_back(variable.data());
  envp.push_back(nullptr);

  std::filesystem::create_directories(captures);
  StartedProgram started{0, captures / "stdout.txt", captures / "stderr.txt"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, started.outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, started.errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
    started.pid = child;
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

// Waits for a started program to end; one still running after `limit` is killed and reported
// with timedOut.
inline ProgramRun finishProgram(const StartedProgram& started,
                                std::chrono::seconds limit = std::chrono::seconds(60)) {
  ProgramRun run;
  if (started.pid == 0)
    return run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pid_t ended = 0;
  while ((ended = ::waitpid(started.pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    run.timedOut = true;
    ::kill(started.pid, SIGKILL);
    ::waitpid(started.pid, &status, 0);
  } else if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  run.out = readFixture(started.outFile);
  run.err = readFixture(started.errFile);
  return run;
}

// Runs `program` to its end (startProgram, then finishProgram).
inline ProgramRun runProgram(const std::filesystem::path& program,
                             std::vector<std::string> arguments,
                             std::vector<std::string> environment,
                             const std::filesystem::path& captures,
                             const std::filesystem::path& input = "/dev/null",
                             std::chrono::seconds limit = std::chrono::seconds(60)) {
  return finishProgram(
      startProgram(program, std::move(arguments), std::move(environment), captures, input), limit);
}

// The widget program with its settings, data and state homes under `home`, none of the caller's
// TESSARY_* variables (nothing on this machine changes what it does), output kept in `home`.
inline ProgramRun runWidget(const std::filesystem::path& home, std::vector<std::string> arguments,
                            std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::vector<std::string> environment =
      environmentWithout({"TESSARY_", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME="});
  environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
  environment.push_back("XDG_STATE_HOME=" + (home / "state").string());
  return runProgram(programBeside("tessary-widget"), std::move(arguments), std::move(environment),
                    home, "/dev/null", limit);
}

}  // namespace tessary::testing
