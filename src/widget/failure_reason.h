// How the widget words a failed reload for the people looking at it: a refused credential
// says which command signs in again; every other failure is its own message. The host shows
// it as the stale mark's reason (StaticConfiguration::failureReason).
//
//   configuration.failureReason(tessary::reasonForPeople);
//
// A pure function; safe from any thread.
#pragma once

#include <string>

#include "base/error.h"

namespace tessary {

std::string reasonForPeople(const Error& error);

}  // namespace tessary
