// What the emulator serves and where: the API's four endpoints under "/1.1/", the profile
// pictures under "/profile_images/" and the PIN sign-in under "/oauth/". Routing is this
// table; every other path is not found.
//
//   if (auto endpoint = endpointFor("/1.1/lists/ownerships.json")) ...  // Endpoint::ownedLists
//
// Pure functions; safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary::emulator {

inline constexpr std::string_view kApiPrefix = "/1.1/";
inline constexpr std::string_view kPicturePrefix = "/profile_images/";
inline constexpr std::string_view kOAuthPrefix = "/oauth/";

enum class Endpoint {
  homeTimeline,
  mentionsTimeline,
  ownedLists,
  verifyCredentials,
  profileImages,
  oauthRequestToken,  // POST oauth/request_token
  oauthAuthorize,     // GET oauth/authorize: the page showing the PIN
  oauthAccessToken    // POST oauth/access_token
};

// The path of an endpoint under its base address, e.g. "statuses/home_timeline.json" or,
// under the OAuth base address, "request_token"; empty for the pictures, which have many.
std::string_view endpointPathUnderBase(Endpoint endpoint);
// The API endpoint served at `path` under the API's base address ("lists/ownerships.json").
std::optional<Endpoint> apiEndpointUnderBase(std::string_view path);
// The endpoint a request's whole path ("/oauth/authorize") reaches; nothing when none.
std::optional<Endpoint> endpointFor(std::string_view path);

bool isSignInEndpoint(Endpoint endpoint);

}  // namespace tessary::emulator
