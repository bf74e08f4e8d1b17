/*
 * Handles the terminal side of signing in: it checks for a desktop and a terminal, offers to open
 * an address through xdg-open, and reads a PIN with echo off. Prompts go to standard error, which
 * leaves standard output to the command's results. While the PIN is typed, the saved terminal
 * settings and a flag are shared with a signal handler, so readPin must not run in two threads at
 * once.
 */
#include "sign_in_prompt.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

// Passed to posix_spawnp so that xdg-open inherits the display and session variables.
extern char** environ;

namespace tessary::ctl {
namespace {

// The terminal's settings while echo is off, for the interrupt handler to put back.
termios savedTerminal{};
// Written by readPin and read in the signal handler, hence the volatile sig_atomic_t.
volatile sig_atomic_t echoIsOff = 0;

// Runs as a signal handler, so it keeps to calls POSIX allows there: tcsetattr, write and _exit,
// with no iostreams and no destructors. The status follows the shell convention: SIGINT is 2, so
// the exit status is 130.
void restoreAndStop(int signal) {
  if (echoIsOff != 0)
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  const char newline = '\n';
  (void)!write(STDERR_FILENO, &newline, 1);
  _exit(128 + signal);
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of nothing but white space has to stop here, because substr would throw with npos as its
  // start.
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool nonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool desktopSessionPresent() {
  return nonEmptyVariable("DISPLAY") || nonEmptyVariable("WAYLAND_DISPLAY");
}

bool standardInputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

// Returns true when the answer is no or input has ended, since nothing went wrong then. False
// means that xdg-open could not be started or did not exit with 0.
bool offerToOpen(const std::string& address) {
  std::cerr << "Open it in your browser now? [Y/n] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer))
    return true;
  answer = trimmed(answer);
  // Only a leading n or N declines; a bare Enter takes the default, yes.
  if (!answer.empty() && (answer[0] == 'n' || answer[0] == 'N'))
    return true;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener's own chatter would land between our prompts.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string argument = address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int started = posix_spawnp(&child, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0)
    return false;
  int status = 0;
  // Waits for the opener to exit, which both reaps the child and gives the status tested below.
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> readPin() {
  std::string line;
  if (!standardInputIsTerminal()) {
    // A last line without a newline still counts; only end of input with nothing read gives
    // nullopt. A blank line gives an empty string instead.
    if (!std::getline(std::cin, line) && line.empty())
      return std::nullopt;
    return trimmed(line);
  }

  std::cerr << "PIN (not shown as you type): " << std::flush;
  termios quiet{};
  // If the settings cannot be read, the PIN is still asked for, but with echo left as it was. The
  // handler is installed only after savedTerminal has been filled, because it writes those
  // settings back.
  const bool canHide = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
  struct sigaction previousInterrupt {};
  struct sigaction previousTerminate {};
  if (canHide) {
    struct sigaction handler {};
    handler.sa_handler = restoreAndStop;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGINT, &handler, &previousInterrupt);
    sigaction(SIGTERM, &handler, &previousTerminate);
    quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Still echoes the Enter key, so the next output starts on a new line although the PIN stays
    // hidden.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH also discards input typed before the prompt, so it is not taken as part of the
    // PIN.
    echoIsOff = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0 ? 1 : 0;
  }
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (canHide) {
    if (echoIsOff != 0)
      tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    // Cleared after the terminal is restored and before the caller's signal actions return.
    echoIsOff = 0;
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
  }
  if (!read && line.empty())
    return std::nullopt;
  return trimmed(line);
}

}  // namespace tessary::ctl
