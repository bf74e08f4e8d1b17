// The secret variables leave the environment when a program starts: a child started later (a
// browser for a link, xdg-open) does not get them, while the settings still read them.
#include "settings/secret_variables.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "settings/settings.h"
#include "tests/support/scratch_folder.h"

extern char** environ;

namespace tessary {
namespace {

// Runs env with this process's present environment and returns what it printed, so a variable
// taken out earlier is missing from the text. The output goes through a file in a scratch folder
// that lasts until the function returns.
std::string childEnvironment() {
  testing::ScratchFolder scratch;
  const std::string out = (scratch / "env.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = "/usr/bin/env";
  char* argv[] = {program.data(), nullptr};
  pid_t child = 0;
  // posix_spawn returns the error number itself, and 0 means that the child was started.
  const int started = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0)
    return "(env did not start)";
  // The child has to end before its output file is read, or the text could be cut short.
  int status = 0;
  ::waitpid(child, &status, 0);
  return testing::readFixture(out);
}

TEST(SecretVariables, AreTakenOutOfTheEnvironmentAndStillRead) {
  ::setenv("TESSARY_CONSUMER_SECRET", "consumer-secret-value", 1);
  ::setenv("TESSARY_TOKEN_SECRET", "token-secret-value", 1);
  ::setenv("TESSARY_CONSUMER_KEY", "key-value", 1);
  takeSecretVariables();
  // A change after the start is not the program's secret.
  ::setenv("TESSARY_TOKEN_SECRET", "set-later", 1);
  // The second call must not replace what the first one kept: the token secret is still
  // "token-secret-value" below, not "set-later".
  takeSecretVariables();

  EXPECT_EQ(secretVariable("TESSARY_CONSUMER_SECRET"), "consumer-secret-value");
  EXPECT_EQ(secretVariable("TESSARY_TOKEN_SECRET"), "token-secret-value");
  // The consumer key is set but is not held as a secret, so it is found through
  // processEnvironment() and not here.
  EXPECT_EQ(secretVariable("TESSARY_CONSUMER_KEY"), std::nullopt);
  EXPECT_EQ(std::getenv("TESSARY_CONSUMER_SECRET"), nullptr);

  const Environment environment = processEnvironment();
  EXPECT_EQ(environment("TESSARY_CONSUMER_SECRET"), "consumer-secret-value");
  EXPECT_EQ(environment("TESSARY_CONSUMER_KEY"), "key-value");

  ::unsetenv("TESSARY_TOKEN_SECRET");
  const std::string seen = childEnvironment();
  // Finding the key proves that env ran and its output was read. Without this, the two absence
  // checks below would also pass on a failed start.
  EXPECT_NE(seen.find("TESSARY_CONSUMER_KEY=key-value"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("consumer-secret-value"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("TESSARY_CONSUMER_SECRET"), std::string::npos) << seen;
}

}  // namespace
}  // namespace tessary
