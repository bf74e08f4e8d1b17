// Signing the account in and out, for every program that does it (tessaryctl login and logout,
// the desktop windows' sign-in dialog, the live page's sign-in form): the credential is kept in
// the app group's shared defaults suite as the companion application keeps it ("debugUser"),
// with the service that issued it beside it, and the response cache, which held the previous
// account's tweets, goes with every change.
//
//   PinSignIn flow(signInConfigOf(settings), settings);
//   auto address = flow.begin();          // open it in the browser
//   auto account = flow.finish(pin);      // stored and the cache cleared, or why not
//   std::string line = signInFailureLine(account.error());
//
// begin and finish block for one request each (bounded by the settings' time limit; a cancel
// ends the request within about a second) and run in turn; cancel may come from any thread. No
// text here holds a token, a secret or a PIN.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "platform/defaults.h"
#include "settings/settings.h"
#include "twitter_service/api/pin_sign_in.h"
#include "widgetkit/account_actions.h"

namespace tessary {

// Stores the credential ("token", "secret", "userID", "screenName") and the service it was
// issued by; a credential whose issuer could not be stored is taken back. The error is one line.
std::expected<void, std::string> storeCredential(UserDefaults& suite, DefaultsDictionary credential,
                                                 const Settings& settings);

// Removes the response cache file; the error line names the file.
std::expected<void, std::string> clearResponseCache(const Settings& settings);

struct RemovedCredential {
  bool wasSignedIn = false;
  // Set when the suite could not be written back and went whole, other values with it.
  std::optional<std::string> note;
};

// Takes the credential and its issuer out of the suite. When the rest of the suite cannot be
// written back (a full disk, a quota), the credential goes with the whole file rather than stay.
std::expected<RemovedCredential, std::string> removeCredential(UserDefaults& suite);

// The shared suite the settings name; nullopt when the program has no container for the group.
std::optional<UserDefaults> openAccountSuite(const Settings& settings, DefaultsAccess access);

api::SignInConfig signInConfigOf(const Settings& settings);

struct SignInFailure {
  enum class Kind {
    service,    // the service refused, failed or could not be reached (see `error`)
    noPin,      // nothing was entered
    notAPin,    // what was entered is not the digits the page shows
    cancelled,  // the person gave up
    notReady,   // consumer settings missing, or no shared container (see `detail`)
    notStored,  // the suite could not be written (see `detail`)
    outOfTurn,  // finish without a begin that worked
  };
  Kind kind = Kind::service;
  std::optional<api::SignInError> error;
  std::string detail;
};

// One line for a person signing in from a window or a page (wrong PIN, cancelled, service
// down, ...), saying that nothing was stored and what to do next.
std::string signInFailureLine(const SignInFailure& failure);

// One PIN sign-in: a request token, then the PIN the person read off the authorization page.
class PinSignIn {
 public:
  PinSignIn(api::SignInConfig config, Settings settings);

  std::expected<std::string, SignInFailure> begin();
  // The credential is stored (replacing any earlier one) and the cache cleared; the access
  // token's screen name comes back.
  std::expected<std::string, SignInFailure> finish(std::string_view pin);
  void cancel() { cancelled_ = true; }

 private:
  api::SignInConfig config_;
  Settings settings_;
  std::atomic<bool> cancelled_{false};
  Mutex mutex_;
  std::optional<api::RequestToken> pending_ GUARDED_BY(mutex_);
};

// The surfaces' account actions over the settings' shared suite: sign-in through PinSignIn.
// `config` overrides what the settings give (tests inject their clock and nonces).
std::shared_ptr<widgetkit::AccountActions> makeAccountActions(
    Settings settings, std::optional<api::SignInConfig> config = std::nullopt);

}  // namespace tessary
