/*
 * Flushes the C++ stream first and stdio after it, and turns a failure of either into an error
 * line and a non-zero status.
 */
#include "base/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace tessary {

int finishStandardOutput(std::string_view program, int status) {
  // Cleared so that a leftover errno is not printed as the reason.
  errno = 0;
  std::cout.flush();
  const bool streamFailed = !std::cout.good();
  int error = errno;
  if (std::fflush(stdout) != 0 && error == 0)
    error = errno;
  // Both flags are sticky, so a write that failed earlier counts too.
  if (!streamFailed && !std::ferror(stdout))
    return status;
  std::string line(program);
  line += ": cannot write to standard output";
  if (error != 0)
    line += std::string(": ") + std::strerror(error);
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return status == 0 ? 1 : status;
}

}  // namespace tessary
