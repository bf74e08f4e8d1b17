/*
 * Signs an account in by PIN and out again, keeping its credential in the app group's shared
 * suite. PinSignIn works in two steps: begin() obtains a request token and returns the address to
 * open, then finish() trades that token and the PIN for an access token, stores it beside the
 * issuer's addresses and removes the response cache. The pending token, guarded by a mutex, links
 * the two, so begin() must have succeeded first. The classes at the end adapt this to the
 * widgetkit interfaces and turn failures into sentences for the user.
 */
#include "widget/account_sign_in.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/app_group_containers.h"
#include "twitter_service/cache/store_url.h"
#include "twitter_service/twitter_service.h"
#include "widget/setup_notice.h"

namespace tessary {

// Writes two entries that belong together. If the second write fails the first is taken back, so a
// credential that stood there before the call is gone as well, not restored.
std::expected<void, std::string> storeCredential(UserDefaults& suite, DefaultsDictionary credential,
                                                 const Settings& settings) {
  const CredentialIssuer issuer{settings.apiBaseAddress, settings.oauthBaseAddress};
  if (auto saved = suite.set("debugUser", std::move(credential)); !saved)
    return std::unexpected("The credential could not be stored: " + saved.error().message());
  // The widget sends a credential only to its issuer: one never stands beside another
  // service's addresses.
  if (auto saved = suite.set(CredentialIssuer::suiteKey, issuer.dictionary()); !saved) {
    (void)suite.remove("debugUser");
    return std::unexpected("The credential could not be stored: " + saved.error().message());
  }
  return {};
}

std::expected<void, std::string> clearResponseCache(const Settings& settings) {
  const AppGroupContainers containers(settings.appGroupConfiguration());
  const auto found = groupURL(containers, kWidgetAppGroup, kCacheFileName);
  if (!found)
    return std::unexpected(found.error().message());
  const std::filesystem::path& cache = *found;
  std::error_code error;
  // Removing a file that does not exist sets no error, so a cache that was never written counts as
  // cleared.
  std::filesystem::remove(cache, error);
  if (error) {
    return std::unexpected("The response cache " + cache.string() +
                           " could not be removed: " + error.message());
  }
  return {};
}

std::expected<RemovedCredential, std::string> removeCredential(UserDefaults& suite) {
  RemovedCredential removed;
  // Read before the loop, which deletes the entry this answer depends on.
  removed.wasSignedIn = suite.dictionaryForKey("debugUser").has_value();
  // The credential goes first: if the loop stops between the two, what remains is an issuer
  // without a credential, not the reverse.
  for (const std::string& key : {std::string("debugUser"), CredentialIssuer::suiteKey}) {
    // A failed removal falls back to deleting the suite's file, but only when a credential was
    // there; with nobody signed in, the other values are not sacrificed and the write error is
    // returned.
    if (auto written = suite.remove(key); !written) {
      // The whole file needs no space to go.
      if (!removed.wasSignedIn || ::unlink(suite.file().c_str()) != 0)
        return std::unexpected(written.error().message());
      removed.note = written.error().message() +
                     "; the shared suite was removed whole, its other values with it";
      // The file took the issuer entry with it, so there is no second key left to remove.
      break;
    }
  }
  return removed;
}

std::optional<UserDefaults> openAccountSuite(const Settings& settings, DefaultsAccess access) {
  const AppGroupContainers containers(settings.appGroupConfiguration());
  return UserDefaults::suite(kWidgetAppGroup, access, containers);
}

// Leaves the abandoned pointer alone; PinSignIn sets it to its own cancel flag.
api::SignInConfig signInConfigOf(const Settings& settings) {
  api::SignInConfig config;
  config.oauthBaseAddress = settings.oauthBaseAddress;
  config.consumerKey = settings.consumerKey;
  config.consumerSecret = settings.consumerSecret;
  config.timeLimit = settings.requestTimeLimit;
  return config;
}

// Works in two stages: failures of the flow itself are answered in the first switch, while
// Kind::service falls through to the second, which reads the service's error.
std::string signInFailureLine(const SignInFailure& failure) {
  using Kind = SignInFailure::Kind;
  using ServiceKind = api::SignInError::Kind;
  constexpr std::string_view kNothing = " Nothing was stored.";
  switch (failure.kind) {
    case Kind::noPin:
      return "No PIN was entered." + std::string(kNothing);
    case Kind::notAPin:
      return "That is not a PIN: the PIN is the number the page shows." + std::string(kNothing);
    case Kind::cancelled:
      return "Sign-in cancelled." + std::string(kNothing);
    case Kind::notReady:
    case Kind::notStored:
      // The detail is shown as it stands, without the "Nothing was stored" ending: notStored also
      // covers a cache that could not be removed after the credential had been written.
      return failure.detail;
    case Kind::outOfTurn:
      return "The sign-in has not started: start it again." + std::string(kNothing);
    case Kind::service:
      break;
  }
  if (!failure.error)
    return "Sign-in failed." + std::string(kNothing);
  const api::SignInError& error = *failure.error;
  // Status 401 with the cause "Unauthorized" gives "HTTP 401 Unauthorized"; with an empty cause,
  // just "HTTP 401".
  const std::string status =
      "HTTP " + std::to_string(error.httpStatus) + (error.cause.empty() ? "" : " " + error.cause);
  switch (error.kind) {
    case ServiceKind::refused:
      // The same refusal means different things by step: at the access token the PIN is at fault,
      // earlier it is the consumer key and secret.
      if (error.step == api::SignInStep::accessToken) {
        return "The service did not accept the PIN (" + status +
               "): it is wrong or has expired. Sign in again for a new one.";
      }
      return "The service refused the consumer key and secret (" + status +
             "): check consumer_key and consumer_secret in the settings.";
    case ServiceKind::unreachable:
      return "The sign-in service could not be reached (" +
             (error.cause.empty() ? std::string("no reply") : error.cause) +
             "): check the network and try again." + std::string(kNothing);
    case ServiceKind::failedStatus:
      return "The sign-in service is not working (" + status + "): try again later." +
             std::string(kNothing);
    case ServiceKind::unreadableReply:
    case ServiceKind::callbackNotConfirmed:
      break;
  }
  return error.message() + std::string(kNothing);
}

// The configuration ends up pointing into this object, so the object must stay at its address for
// as long as a request uses config_.
PinSignIn::PinSignIn(api::SignInConfig config, Settings settings)
    : config_(std::move(config)), settings_(std::move(settings)) {
  // A cancel ends a request under way too, rather than leave it to run to its time limit.
  config_.abandoned = &cancelled_;
}

std::expected<std::string, SignInFailure> PinSignIn::begin() {
  if (auto missing = missingConsumerLine(settings_))
    return std::unexpected(SignInFailure{SignInFailure::Kind::notReady, std::nullopt, *missing});
  auto pending = api::requestToken(config_);
  // Tested before the result, because a request ended by the cancel may come back as an error and
  // should be reported as cancelled, not as a service failure.
  if (cancelled_)
    return std::unexpected(SignInFailure{SignInFailure::Kind::cancelled, std::nullopt, {}});
  if (!pending)
    return std::unexpected(SignInFailure{SignInFailure::Kind::service, pending.error(), {}});
  // Built while the token is still here; it is moved into pending_ below. The lock is taken only
  // for that move, never during the request.
  std::string address = api::authorizeAddress(config_, *pending);
  MutexLock lock(mutex_);
  pending_ = std::move(*pending);
  return address;
}

// The checks run from cheapest to costliest, so an empty or implausible PIN is turned down without
// a request. These early failures leave pending_ in place, and the user can try again with the
// same token.
std::expected<std::string, SignInFailure> PinSignIn::finish(std::string_view pin) {
  auto failed = [](SignInFailure::Kind kind, std::string detail = {}) {
    return std::unexpected(SignInFailure{kind, std::nullopt, std::move(detail)});
  };
  std::optional<api::RequestToken> pending;
  {
    MutexLock lock(mutex_);
    // Copied so that the mutex is free while the access token is requested.
    pending = pending_;
  }
  if (cancelled_)
    return failed(SignInFailure::Kind::cancelled);
  if (!pending)
    return failed(SignInFailure::Kind::outOfTurn);
  if (pin.empty())
    return failed(SignInFailure::Kind::noPin);
  if (!api::isPlausiblePin(pin))
    return failed(SignInFailure::Kind::notAPin);
  // Opened before the request, so that a sign-in never ends with nowhere to keep its result.
  auto suite = openAccountSuite(settings_, DefaultsAccess::readWrite);
  if (!suite)
    return failed(SignInFailure::Kind::notReady, "Shared file container could not be created.");
  auto account = api::accessToken(config_, *pending, pin);
  // A cancel that came while the PIN was checked still wins: nothing is stored.
  if (cancelled_)
    return failed(SignInFailure::Kind::cancelled);
  if (!account)
    return std::unexpected(SignInFailure{SignInFailure::Kind::service, account.error(), {}});
  // Copied before the dictionary below moves the name out of the account, since it is also the
  // return value.
  std::string screenName = account->screenName;
  DefaultsDictionary credential{{"token", DefaultsValue(std::move(account->token))},
                                {"secret", DefaultsValue(std::move(account->secret))},
                                {"userID", DefaultsValue(std::move(account->userId))},
                                {"screenName", DefaultsValue(std::move(account->screenName))}};
  if (auto stored = storeCredential(*suite, std::move(credential), settings_); !stored)
    return failed(SignInFailure::Kind::notStored, stored.error());
  {
    MutexLock lock(mutex_);
    // Another finish() without a new begin() now answers outOfTurn.
    pending_.reset();  // a request token is good for one access token
  }
  // The credential is already stored at this point and stays so even if this step returns an
  // error.
  if (auto cleared = clearResponseCache(settings_); !cleared)
    return failed(SignInFailure::Kind::notStored, cleared.error());
  return screenName;
}

namespace {

class PinSignInAttempt final : public widgetkit::SignInAttempt {
 public:
  PinSignInAttempt(api::SignInConfig config, Settings settings)
      : flow_(std::move(config), std::move(settings)) {}

  std::expected<std::string, std::string> begin() override {
    auto address = flow_.begin();
    if (!address)
      return std::unexpected(signInFailureLine(address.error()));
    return std::move(*address);
  }

  std::expected<std::string, std::string> finish(std::string pin) override {
    // The flow sees a view of this buffer, so it can be overwritten only after the call has
    // returned.
    auto account = flow_.finish(pin);
    // The PIN is good for nothing once tried; still, it does not linger in this buffer.
    std::fill(pin.begin(), pin.end(), '\0');
    if (!account)
      return std::unexpected(signInFailureLine(account.error()));
    return "Signed in as @" + *account + ".";
  }

  void cancel() override { flow_.cancel(); }

 private:
  PinSignIn flow_;
};

// Opens the suite anew in its calls instead of holding it, so answers follow what is stored at
// that moment.
class SuiteAccountActions final : public widgetkit::AccountActions {
 public:
  SuiteAccountActions(Settings settings, api::SignInConfig config)
      : settings_(std::move(settings)), config_(std::move(config)) {}

  bool signedIn() const override { return hasStoredCredential(settings_); }

  // The stored screen name with "@" in front, so "ann" gives "@ann". Empty when nobody is signed
  // in, the suite cannot be opened, or the name is absent or not a string.
  std::string accountName() const override {
    if (!signedIn())
      return {};
    auto suite = openAccountSuite(settings_, DefaultsAccess::readOnly);
    auto credential = suite ? suite->dictionaryForKey("debugUser") : std::nullopt;
    if (!credential)
      return {};
    auto name = credential->find("screenName");
    if (name == credential->end() || name->second.asString() == nullptr)
      return {};
    return "@" + *name->second.asString();
  }

  std::shared_ptr<widgetkit::SignInAttempt> startSignIn() override {
    // A fresh attempt has its own pending token and cancel flag, so cancelling one does not affect
    // the next.
    return std::make_shared<PinSignInAttempt>(config_, settings_);
  }

  std::expected<std::string, std::string> signOut() override {
    auto suite = openAccountSuite(settings_, DefaultsAccess::readWrite);
    if (!suite)
      return std::unexpected(std::string("Shared file container could not be created."));
    auto removed = removeCredential(*suite);
    if (!removed)
      return std::unexpected(removed.error());
    // Runs even when no account was signed in, so signing out also clears a cache left behind.
    if (auto cleared = clearResponseCache(settings_); !cleared)
      return std::unexpected(cleared.error());
    return removed->wasSignedIn ? "Signed out." : "No account was signed in.";
  }

 private:
  Settings settings_;
  api::SignInConfig config_;
};

}  // namespace

std::shared_ptr<widgetkit::AccountActions> makeAccountActions(
    Settings settings, std::optional<api::SignInConfig> config) {
  // Must come before the settings are moved on the next line, as the default configuration is read
  // from them.
  api::SignInConfig chosen = config ? std::move(*config) : signInConfigOf(settings);
  return std::make_shared<SuiteAccountActions>(std::move(settings), std::move(chosen));
}

}  // namespace tessary
