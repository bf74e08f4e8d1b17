/*
 * Swaps a refused credential's message for the login command; other errors keep theirs.
 */
#include "widget/failure_reason.h"

namespace tessary {

std::string reasonForPeople(const Error& error) {
  if (error.credentialRefused())
    return "The service refused the sign-in (HTTP 401): run `tessaryctl login`";
  return error.message();
}

}  // namespace tessary
