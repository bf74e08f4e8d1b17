// Reading a command's input: a file's whole content, or standard input for "-".
//
//   auto bytes = tessary::ctl::readCommandInput(path);   // nullopt: it could not be read
//
// Reads on the calling thread; standard input is consumed.
#pragma once

#include <optional>
#include <string>

namespace tessary::ctl {

std::optional<std::string> readCommandInput(const std::string& path);

}  // namespace tessary::ctl
