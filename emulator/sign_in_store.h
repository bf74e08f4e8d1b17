// The access tokens an emulator issued through its PIN sign-in, kept in a file of its own so
// that a restarted emulator still accepts them (a widget signed in against it goes on working
// instead of backing off). The file holds secrets: it is written 0600 in a folder made 0700,
// and read only when it is this user's and nobody else may read or write it.
//
//   auto kept = emulator::loadSignIns(file);             // none when the file is missing
//   kept->push_back({token, secret, "sign-in-3"});
//   if (auto saved = emulator::saveSignIns(file, *kept); !saved) report(saved.error());
//
// Free functions without shared state; callers serialise writers of one file.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tessary::emulator {

struct IssuedSignIn {
  std::string token;
  std::string secret;
  std::string label;  // "sign-in-N"
};

// How many of the latest sign-ins a file keeps: a sign-in a day for years fits, and a file
// never grows without end.
inline constexpr std::size_t kSignInsKept = 1000;

// The sign-ins in `file`, oldest first; none when it does not exist. An error (one line, no
// secret) when it is not a private file of this user's or a line does not read.
std::expected<std::vector<IssuedSignIn>, std::string> loadSignIns(
    const std::filesystem::path& file);

// Replaces `file` with the latest kSignInsKept of `signIns`, atomically; its folder is created
// 0700 when missing.
std::expected<void, std::string> saveSignIns(const std::filesystem::path& file,
                                             const std::vector<IssuedSignIn>& signIns);

// The N of a "sign-in-N" label; 0 for any other text.
std::size_t signInNumber(const std::string& label);

}  // namespace tessary::emulator
