// The PIN-based OAuth sign-in the service offers: request_token (signed with the consumer's
// secret alone, callback "oob"), the authorization page that shows the PIN, and access_token
// (signed with the request token's secret, the PIN as oauth_verifier), which issues the
// account's access token; and the store of tokens the v1.1 endpoints accept.
//
//   SignIns signIns({.credentials = ..., .clock = clock, .random = random});
//   if (auto known = signIns.accessTokenFor(token)) ... known->secret checks the signature
//   signIns.answer(Endpoint::oauthAccessToken, request, {port, account}, entry, fault, response);
//
// A request token lives until one access_token attempt or its lifetime ends; an access token
// as long as the emulator, or, with SignInOptions::keptIn, across its restarts (restore() reads
// them back; each new one is saved at once). Thread-safe; never calls out while it holds its
// lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/mutex.h"
#include "emulator/endpoints.h"
#include "emulator/fault_injection.h"
#include "emulator/request_log.h"
#include "emulator/sample_world.h"
#include "emulator/sign_in_store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tessary::emulator {

// Public demo values; the emulator checks signatures made with these unless told otherwise.
struct EmulatorCredentials {
  std::string consumerKey = "tessary-demo-consumer-key";
  std::string consumerSecret = "tessary-demo-consumer-secret";
  std::string token = "987654321012345678-tessaryDemoAccessToken";
  std::string tokenSecret = "tessary-demo-token-secret";
};

// Random 64-bit values for the tokens, secrets and PINs the sign-in issues; tests pin them.
using RandomSource = std::function<std::uint64_t()>;
// OpenSSL's cryptographic generator.
RandomSource cryptographicRandomSource();

struct SignInOptions {
  EmulatorCredentials credentials;
  Clock clock = systemClock();  // decides when request tokens expire
  RandomSource random = cryptographicRandomSource();
  std::string appName = "Tessary";  // the app the authorization page names
  std::chrono::seconds requestTokenLifetime{900};
  // The private file keeping the access tokens issued (emulator/sign_in_store.h); empty: none.
  std::filesystem::path keptIn;
};

// Where a sign-in request arrived, for the checks of its origin and the page's texts.
struct SignInServer {
  int port = 0;
  AccountName account;
};

struct IssuedToken {
  std::string secret;
  std::string label;  // "demo", or "sign-in-N" for the Nth access token issued
};

class SignIns {
 public:
  explicit SignIns(SignInOptions options);

  const EmulatorCredentials& credentials() const { return options_.credentials; }

  // The secret and label of a token the v1.1 endpoints accept; nothing when none.
  std::optional<IssuedToken> accessTokenFor(const std::string& token) const;
  // What the log calls a token: its IssuedToken's label, "request-N" for the Nth request
  // token, "unknown" for any other, empty for none.
  std::string labelFor(const std::string& token) const;

  // Reads back the access tokens SignInOptions::keptIn holds, numbering the next sign-in after
  // them; the error names the file (and its line) when it does not read.
  std::expected<void, std::string> restore();
  // How many access tokens the file keeps: those restored and those issued since.
  std::size_t kept() const;

  // Answers one of the three sign-in endpoints, filling in what `entry` records of it.
  void answer(Endpoint endpoint, const httplib::Request& request, const SignInServer& server,
              RecordedRequest& entry, const Fault& fault, httplib::Response& response);

 private:
  struct PendingSignIn {
    std::string secret;
    std::string pin;
    TimePoint issued;
    std::string label;
  };

  // Random text of letters and digits, or of digits only.
  std::string randomText(std::size_t length, bool digitsOnly) REQUIRES(mutex_);
  // Writes the kept sign-ins as they are now; a failure is said on standard error (the new
  // sign-in works until the emulator stops).
  void save() EXCLUDES(mutex_, saving_);

  const SignInOptions options_;
  mutable Mutex mutex_;
  std::map<std::string, PendingSignIn> requestTokens_ GUARDED_BY(mutex_);
  std::map<std::string, IssuedToken> accessTokens_ GUARDED_BY(mutex_);
  int requestTokensIssued_ GUARDED_BY(mutex_) = 0;
  int accessTokensIssued_ GUARDED_BY(mutex_) = 0;
  // In the order issued, as keptIn holds them.
  std::vector<IssuedSignIn> keptSignIns_ GUARDED_BY(mutex_);
  // Held across a save, so that saves land in the order their contents were taken.
  Mutex saving_;
};

}  // namespace tessary::emulator
