// tessaryctl sign: prints the OAuth 1.0a Authorization header value for one request, for
// checking signatures by hand. Secrets may come from the environment so that they stay out of
// the process list and the shell history.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_registry.h"
#include "twitter_service/api/oauth.h"

namespace tessary::ctl {
namespace {

struct SignOptions {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> parameters;
  std::string consumerKey;
  std::optional<std::string> consumerSecret;
  std::optional<std::string> token;
  std::optional<std::string> tokenSecret;
  std::string nonce;
  std::string timestamp;
};

std::optional<std::string> fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

int runSign(const SignOptions& options) {
  const auto consumerSecret =
      options.consumerSecret ? options.consumerSecret : fromEnvironment("TESSARY_CONSUMER_SECRET");
  if (!consumerSecret) {
    std::cerr << "sign: give --consumer-secret or set TESSARY_CONSUMER_SECRET\n";
    return 2;
  }
  const auto tokenSecret =
      options.tokenSecret
          ? options.tokenSecret
          : (options.token ? fromEnvironment("TESSARY_TOKEN_SECRET") : std::nullopt);
  if (options.token.has_value() != tokenSecret.has_value()) {
    std::cerr << "sign: --token and its secret (--token-secret or TESSARY_TOKEN_SECRET) go "
                 "together\n";
    return 2;
  }

  std::vector<api::oauth::Parameter> parameters;
  for (const auto& text : options.parameters) {
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
      std::cerr << "sign: --param wants NAME=VALUE, got \"" << text << "\"\n";
      return 2;
    }
    parameters.push_back({text.substr(0, equals), text.substr(equals + 1)});
  }

  const api::oauth::Credentials credentials{options.consumerKey, *consumerSecret,
                                            options.token.value_or(""), tokenSecret.value_or("")};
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
  auto options = std::make_shared<SignOptions>();
  auto* command =
      app.add_subcommand("sign", "Print the OAuth 1.0a Authorization header value for a request");
  command->add_option("--method", options->method, "HTTP method")->capture_default_str();
  command->add_option("--url", options->url, "Request address, query included")->required();
  command->add_option(
      "--param", options->parameters,
      "A request parameter not in the address (e.g. a form body), NAME=VALUE; repeatable");
  command->add_option("--consumer-key", options->consumerKey, "OAuth consumer key")->required();
  command->add_option("--consumer-secret", options->consumerSecret,
                      "OAuth consumer secret (default: $TESSARY_CONSUMER_SECRET)");
  command->add_option("--token", options->token, "The user's OAuth token");
  command->add_option("--token-secret", options->tokenSecret,
                      "The user's token secret (default: $TESSARY_TOKEN_SECRET)");
  command->add_option("--nonce", options->nonce, "oauth_nonce value")->required();
  command->add_option("--timestamp", options->timestamp, "oauth_timestamp value")->required();
  command->callback([options, &exitStatus] { exitStatus = runSign(*options); });
}

const CommandRegistration registration{"sign", addSignCommand};

}  // namespace
}  // namespace tessary::ctl
