/*
 * Turns the pair of service addresses kept beside a credential into a suite dictionary and back,
 * under the same two keys both ways, and words the refusal when stored and configured pairs
 * differ.
 */
#include "twitter_service/credential_issuer.h"

namespace tessary {

// The result points into the dictionary's entry, so it is good only while that dictionary lives.
const std::string* suiteText(const DefaultsDictionary& dictionary, std::string_view key) {
  const auto entry = dictionary.find(key);
  return entry == dictionary.end() ? nullptr : entry->second.asString();
}

std::optional<CredentialIssuer> CredentialIssuer::read(const UserDefaults& suite) {
  const auto dictionary = suite.dictionaryForKey(suiteKey);
  if (!dictionary)
    return std::nullopt;
  auto text = [&](std::string_view key) { return suiteText(*dictionary, key); };
  const std::string* api = text("apiBaseAddress");
  const std::string* oauth = text("oauthBaseAddress");
  if (!api || !oauth)
    return std::nullopt;
  return CredentialIssuer{*api, *oauth};
}

DefaultsDictionary CredentialIssuer::dictionary() const {
  return {{"apiBaseAddress", DefaultsValue(apiBaseAddress)},
          {"oauthBaseAddress", DefaultsValue(oauthBaseAddress)}};
}

std::string nobodySignedInLine() {
  return "Nobody is signed in: run `tessaryctl login`";
}

std::optional<std::string> issuerMismatchLine(const CredentialIssuer& stored,
                                              const CredentialIssuer& configured) {
  // Addresses compare as exact text: a trailing slash alone makes a mismatch.
  if (stored == configured)
    return std::nullopt;
  // If both addresses differ, the line names the API pair; equal API addresses here mean the OAuth
  // ones differ, so that pair is named.
  const bool apiDiffers = stored.apiBaseAddress != configured.apiBaseAddress;
  const std::string signedAt = apiDiffers ? stored.apiBaseAddress : stored.oauthBaseAddress;
  const std::string settingsName =
      apiDiffers ? configured.apiBaseAddress : configured.oauthBaseAddress;
  return "The sign-in was made with " + signedAt + " but the settings name " + settingsName +
         ": its credential is not sent there; run `tessaryctl login` to sign in to " + settingsName;
}

}  // namespace tessary
