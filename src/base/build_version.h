// The version the programs were built as and the commit of their sources, for --version:
// "0.1.0 (commit 30adbeb1c2d4)". Defined in a source file written at every build
// (cmake/BuildVersion.cmake) and linked into the programs only, so that a new commit relinks
// the two programs and nothing else.
//
//   std::cout << "tessaryctl " << tessary::buildVersion() << '\n';
#pragma once

#include <string_view>

namespace tessary {

std::string_view buildVersion();

}  // namespace tessary
