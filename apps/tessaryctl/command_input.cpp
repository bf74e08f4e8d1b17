/*
 * Chooses the source by the path alone; a file really named "-" is reached as "./-".
 */
#include "command_input.h"

#include <unistd.h>

namespace tessary::ctl {

std::expected<std::string, FileError> readCommandInput(const std::string& path, ReadBound bound) {
  if (path == "-")
    return readDescriptor(STDIN_FILENO, "standard input", bound);
  return readRegularFile(path, bound);
}

}  // namespace tessary::ctl
