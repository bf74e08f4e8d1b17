// Where a stored credential may be sent: the service it was signed in against, kept beside it
// in the shared suite, and the lines that say why a credential may not be used.
//
//   auto issuer = CredentialIssuer::read(suite);
//   if (auto line = issuerMismatchLine(*issuer, configured)) print(*line);
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/defaults.h"

namespace tessary {

// The service a credential was signed in against, kept beside it in the shared suite (under
// its own key, so the credential's dictionary stays as the companion application writes it).
struct CredentialIssuer {
  std::string apiBaseAddress;
  std::string oauthBaseAddress;

  bool operator==(const CredentialIssuer&) const = default;

  static inline const std::string suiteKey = "debugUserIssuer";
  // The suite's dictionary; nothing when the suite holds none (a credential written by the
  // companion application) or it does not read.
  static std::optional<CredentialIssuer> read(const UserDefaults& suite);
  DefaultsDictionary dictionary() const;
};

// "Nobody is signed in: run `tessaryctl login`", the line for a missing credential.
std::string nobodySignedInLine();

// One line naming the addresses the credential was signed in against and the ones the
// settings name instead; nothing when they agree.
std::optional<std::string> issuerMismatchLine(const CredentialIssuer& stored,
                                              const CredentialIssuer& configured);

// A suite dictionary's text under `key`; null when it is missing or not text.
const std::string* suiteText(const DefaultsDictionary& dictionary, std::string_view key);

}  // namespace tessary
