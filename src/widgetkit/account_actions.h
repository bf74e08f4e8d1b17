// What the host's surfaces (the desktop windows, the live page) may do about the account
// without knowing how a sign-in works: ask whether someone is signed in, sign out, and walk a
// person through a sign-in that opens an address in the browser and takes back a PIN.
//
//   auto attempt = account->startSignIn();
//   auto address = attempt->begin();            // blocks: run it off the interface's thread
//   auto done = attempt->finish(typedPin);      // blocks; "Signed in as @name" or one line why not
//   attempt->cancel();                          // any thread; a later finish stores nothing
//
// Every text a call returns is one line meant for the person, never holding a token, a secret
// or the PIN. Implementations are thread-safe; begin and finish of one attempt run in turn.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace tessary::widgetkit {

class SignInAttempt {
 public:
  virtual ~SignInAttempt() = default;
  // The address where the person approves the app and is shown the PIN; or why there is none.
  virtual std::expected<std::string, std::string> begin() = 0;
  // Trades the PIN for the account's credential and stores it: the line to show either way.
  virtual std::expected<std::string, std::string> finish(std::string pin) = 0;
  // The person gave up: nothing is stored, even by a finish already under way.
  virtual void cancel() = 0;
};

class AccountActions {
 public:
  virtual ~AccountActions() = default;
  virtual bool signedIn() const = 0;
  // "@name" of the signed-in account; empty when nobody is signed in.
  virtual std::string accountName() const = 0;
  virtual std::shared_ptr<SignInAttempt> startSignIn() = 0;
  // "Signed out." (or that nobody was signed in); or why the credential is still there.
  virtual std::expected<std::string, std::string> signOut() = 0;
};

}  // namespace tessary::widgetkit
