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
#include <vector>

extern char** environ;

namespace tessary::testing_support {

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The test binaries and the programs share one output folder.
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

// Runs `program` to its end with exactly `environment`, standard input from `input`, standard
// output and error in `captures`/stdout.txt and stderr.txt. A program still running after
// `limit` is killed and reported with timedOut.
inline ProgramRun runProgram(const std::filesystem::path& program,
                             std::vector<std::string> arguments,
                             std::vector<std::string> environment,
                             const std::filesystem::path& captures,
                             const std::filesystem::path& input = "/dev/null",
                             std::chrono::seconds limit = std::chrono::seconds(60)) {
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
  const std::filesystem::path outFile = captures / "stdout.txt";
  const std::filesystem::path errFile = captures / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t child = 0;
  ProgramRun run;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    run.timedOut = true;
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  } else if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  run.out = readText(outFile);
  run.err = readText(errFile);
  return run;
}

}  // namespace tessary::testing_support
