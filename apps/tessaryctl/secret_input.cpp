/*
 * Declares the options for a secret and, after the parse, settles which source supplies it. Both
 * functions share one SecretInput: CLI11 keeps references to its fields, so it must stay in place
 * until parsing is done.
 */
#include "secret_input.h"

#include <cstdlib>

#include "base/files.h"
#include "settings/secret_variables.h"

namespace tessary::ctl {

void addSecretOptions(CLI::App& command, SecretInput& input, const std::string& what) {
  command
      .add_option("--" + input.name + "-file", input.file,
                  what + ": a file only you can read (default: $" + input.variable + ")")
      ->type_name("FILE");
  // Still recognised, so that the refusal says what to do instead; not shown in --help.
  command.add_option("--" + input.name, input.onCommandLine)->group("");
}

std::expected<std::optional<std::string>, std::string> readSecret(const std::string& command,
                                                                  const SecretInput& input) {
  if (input.onCommandLine) {
    return std::unexpected(command + ": --" + input.name +
                           " is not taken on the command line, where other users can read it: "
                           "use --" +
                           input.name + "-file FILE or " + input.variable);
  }
  // A named file wins over the variable, and a file that fails or is empty is an error, with no
  // fallback to the environment.
  if (!input.file.empty()) {
    auto bytes = readPrivateFile(input.file, kSecretFileBound);
    if (!bytes)
      return std::unexpected(command + ": " + bytes.error().message());
    std::string secret = *bytes;
    // Only line ends are dropped: "abc\r\n" becomes "abc", but "abc " keeps its space.
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
      secret.pop_back();
    if (secret.empty())
      return std::unexpected(command + ": the file " + input.file + " is empty");
    return secret;
  }
  return secretVariable(input.variable);
}

}  // namespace tessary::ctl
