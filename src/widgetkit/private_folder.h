// The host's output and state folders hold the signed-in account's tweets (the manifest, the
// shown entry, the drawings) and so are the user's alone: folders 0700, files 0600. Folders and
// files an earlier version left open to others are narrowed when the host starts.
//
//   if (auto made = makePrivateFolder(outDir); !made) report(made.error());
//
// Free functions; symbolic links are never followed (neither the folder's entries nor the
// folder itself when it is a link), and only what belongs to this user is changed.
#pragma once

#include <expected>
#include <filesystem>

#include "base/files.h"

namespace tessary::widgetkit {

// Creates the folder and its missing parents 0700 (whatever the umask), then takes every right
// of others off it and off each regular file directly in it.
std::expected<void, FileError> makePrivateFolder(const std::filesystem::path& folder);

// The narrowing alone, for a folder that exists (nothing happens when it does not).
std::expected<void, FileError> narrowFolder(const std::filesystem::path& folder);

// Removes what a host wrote in its output folder that holds an account's tweets (manifest.json,
// current.json, index.html and the drawings, *.png), for a sign-out or an account switch while
// no host runs there. Other files are left; a folder that does not exist is no error. The first
// failure, if any.
std::expected<void, FileError> forgetAccountOutput(const std::filesystem::path& folder);

}  // namespace tessary::widgetkit
