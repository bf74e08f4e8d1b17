/*
 * Reads a command's whole input into one string, from standard input or a file.
 */
#include "command_input.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace tessary::ctl {

std::optional<std::string> readCommandInput(const std::string& path) {
  if (path == "-")
    return std::string(std::istreambuf_iterator<char>(std::cin), {});
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  // An empty file fails only the output stream, so it yields an empty string.
  if (file.bad())
    return std::nullopt;
  return std::move(content).str();
}

}  // namespace tessary::ctl
