/*
 * Maps request paths to endpoints and back by exact, case-sensitive comparison; the switch in
 * endpointPathUnderBase is the one table both directions read. endpointFor chooses a branch by
 * prefix, strips the prefix and compares what is left, so a query string has to be cut off before
 * the call.
 */
#include "emulator/endpoints.h"

namespace tessary::emulator {

std::string_view endpointPathUnderBase(Endpoint endpoint) {
  switch (endpoint) {
    case Endpoint::homeTimeline:
      return "statuses/home_timeline.json";
    case Endpoint::mentionsTimeline:
      return "statuses/mentions_timeline.json";
    case Endpoint::ownedLists:
      return "lists/ownerships.json";
    case Endpoint::verifyCredentials:
      return "account/verify_credentials.json";
    case Endpoint::oauthRequestToken:
      return "request_token";
    case Endpoint::oauthAuthorize:
      return "authorize";
    case Endpoint::oauthAccessToken:
      return "access_token";
    case Endpoint::profileImages:
      return "";
  }
  return "";
}

std::optional<Endpoint> apiEndpointUnderBase(std::string_view path) {
  // The pictures must stay out of this list: their path is empty, so a bare "/1.1/" would match
  // them.
  for (Endpoint endpoint : {Endpoint::homeTimeline, Endpoint::mentionsTimeline,
                            Endpoint::ownedLists, Endpoint::verifyCredentials}) {
    if (path == endpointPathUnderBase(endpoint))
      return endpoint;
  }
  return std::nullopt;
}

std::optional<Endpoint> endpointFor(std::string_view path) {
  // Everything below the prefix counts, even a path that names no picture; the picture server
  // answers that with 404.
  if (path.starts_with(kPicturePrefix))
    return Endpoint::profileImages;
  // The sign-in names are tried only under this prefix, so "/1.1/request_token" reaches nothing.
  if (path.starts_with(kOAuthPrefix)) {
    path.remove_prefix(kOAuthPrefix.size());
    for (Endpoint endpoint :
         {Endpoint::oauthRequestToken, Endpoint::oauthAuthorize, Endpoint::oauthAccessToken}) {
      if (path == endpointPathUnderBase(endpoint))
        return endpoint;
    }
    return std::nullopt;
  }
  if (!path.starts_with(kApiPrefix))
    return std::nullopt;
  path.remove_prefix(kApiPrefix.size());
  return apiEndpointUnderBase(path);
}

bool isSignInEndpoint(Endpoint endpoint) {
  return endpoint == Endpoint::oauthRequestToken || endpoint == Endpoint::oauthAuthorize ||
         endpoint == Endpoint::oauthAccessToken;
}

}  // namespace tessary::emulator
