// A command's secret (a consumer secret, a token secret): from a file (--NAME-file FILE, which
// must be the user's alone, as ssh asks of a private key) or an environment variable, never
// from the command line, where every user of the machine can read it in /proc.
//
//   SecretInput consumerSecret{"consumer-secret", "TESSARY_CONSUMER_SECRET"};
//   addSecretOptions(*command, consumerSecret, "OAuth consumer secret");
//   auto secret = readSecret("sign", consumerSecret);   // error: one line to print
//
// Plain data filled by CLI11 on the main thread.
#pragma once

#include <CLI/CLI.hpp>

#include <expected>
#include <optional>
#include <string>

namespace tessary::ctl {

struct SecretInput {
  std::string name;      // "consumer-secret": the flag refused and the stem of the file flag
  std::string variable;  // "TESSARY_CONSUMER_SECRET"
  std::optional<std::string> onCommandLine{};  // given anyway: refused, never used
  std::string file{};
};

void addSecretOptions(CLI::App& command, SecretInput& input, const std::string& what);

// The secret from the file or the environment; nothing when neither gives one. The error is
// one line ("sign: --consumer-secret is not taken on the command line ...") that never holds
// the secret.
std::expected<std::optional<std::string>, std::string> readSecret(const std::string& command,
                                                                  const SecretInput& input);

}  // namespace tessary::ctl
