// tessaryctl sign: prints the OAuth 1.0a Authorization header value for one request, for
// checking signatures by hand. Secrets come from files or the environment, never from the
// command line, so that they stay out of the process list and the shell history.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_registry.h"
#include "secret_input.h"
#include "twitter_service/api/oauth.h"

namespace tessary::ctl {
namespace {

struct SignOptions {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> parameters;
  std::string consumerKey;
  SecretInput consumerSecret{"consumer-secret", "TESSARY_CONSUMER_SECRET"};
  // Optional, so that a token left out can be told from one given as empty text.
  std::optional<std::string> token;
  SecretInput tokenSecret{"token-secret", "TESSARY_TOKEN_SECRET"};
  std::string nonce;
  std::string timestamp;
};

// Returns 2 for every refusal and 0 once the header is printed. Messages go to standard error, so
// standard output carries nothing but the header value.
int runSign(const SignOptions& options) {
  auto consumerSecret = readSecret("sign", options.consumerSecret);
  if (!consumerSecret) {
    std::cerr << consumerSecret.error() << '\n';
    return 2;
  }
  // The outer result says whether reading failed, the inner one whether any source had a secret.
  // Both are tested before the double dereference below.
  if (!*consumerSecret) {
    std::cerr << "sign: give --consumer-secret-file or set TESSARY_CONSUMER_SECRET\n";
    return 2;
  }
  auto tokenSecret = readSecret("sign", options.tokenSecret);
  if (!tokenSecret) {
    std::cerr << tokenSecret.error() << '\n';
    return 2;
  }
  // The environment's token secret serves only a request with a token; a file named on
  // purpose without one is a mistake.
  if (!options.token && options.tokenSecret.file.empty())
    tokenSecret->reset();
  // After the reset above, no token with only the variable set compares false with false and
  // passes. A token without a secret, or a secret file without a token, differs and is refused.
  if (options.token.has_value() != tokenSecret->has_value()) {
    std::cerr << "sign: --token and its secret (--token-secret-file or TESSARY_TOKEN_SECRET) go "
                 "together\n";
    return 2;
  }

  std::vector<api::oauth::Parameter> parameters;
  for (const auto& text : options.parameters) {
    // Splits at the first equals sign: "a=b=c" gives the name "a" and the value "b=c", and "a="
    // gives an empty value. The text is passed on as typed, with no percent-decoding here.
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
      std::cerr << "sign: --param wants NAME=VALUE, got \"" << text << "\"\n";
      return 2;
    }
    parameters.push_back({text.substr(0, equals), text.substr(equals + 1)});
  }

  // A request without a token reaches the signer with empty strings for both the token and its
  // secret.
  const api::oauth::Credentials credentials{options.consumerKey, **consumerSecret,
                                            options.token.value_or(""), tokenSecret->value_or("")};
  const auto header = api::oauth::authorizationHeader(
      options.method, options.url, parameters, credentials, options.nonce, options.timestamp);
  if (!header) {
    std::cerr << "sign: " << header.error() << "\n";
    return 2;
  }
  std::cout << *header << "\n";
  return 0;
}

void addSignCommand(CLI::App& app, int& exitStatus) {
  // Shared with the callback because the parse writes into these options after this function
  // returns.
  auto options = std::make_shared<SignOptions>();
  auto* command =
      app.add_subcommand("sign", "Print the OAuth 1.0a Authorization header value for a request");
  command->add_option("--method", options->method, "HTTP method")
      ->type_name("METHOD")
      ->capture_default_str();
  command->add_option("--url", options->url, "Request address, query included")
      ->type_name("URL")
      ->required();
  command
      ->add_option("--param", options->parameters,
                   "A request parameter not in the address (e.g. a form body); repeatable")
      ->type_name("NAME=VALUE");
  command->add_option("--consumer-key", options->consumerKey, "OAuth consumer key")
      ->type_name("KEY")
      ->required();
  // The flags are built from the SecretInput's name, so it must be filled in before this call;
  // here the member initialisers of SignOptions do that.
  addSecretOptions(*command, options->consumerSecret, "OAuth consumer secret");
  command->add_option("--token", options->token, "The user's OAuth token")->type_name("TOKEN");
  addSecretOptions(*command, options->tokenSecret, "The user's token secret");
  command->add_option("--nonce", options->nonce, "oauth_nonce value")
      ->type_name("TEXT")
      ->required();
  command->add_option("--timestamp", options->timestamp, "oauth_timestamp value")
      ->type_name("SECONDS")
      ->required();
  // exitStatus is a reference to the variable in run(), which outlives the parse that fires this
  // callback.
  command->callback([options, &exitStatus] { exitStatus = runSign(*options); });
}

// Static initialisation puts the command on the shared list before main starts; run() then sorts
// by name, so the order of registration does not show in the help.
const CommandRegistration registration{"sign", addSignCommand};

}  // namespace
}  // namespace tessary::ctl
