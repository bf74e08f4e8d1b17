// Reading a command's input: a regular file's whole content, or standard input for "-",
// either under the bound of the kind of file the command expects.
//
//   auto bytes = tessary::ctl::readCommandInput(path, kApiReplyBound);
//   if (!bytes) std::cerr << "decode: " << bytes.error().message() << '\n';
//
// Reads on the calling thread; standard input is consumed.
#pragma once

#include <expected>
#include <string>

#include "base/files.h"

namespace tessary::ctl {

std::expected<std::string, FileError> readCommandInput(const std::string& path, ReadBound bound);

}  // namespace tessary::ctl
