// The live page's sign-in, one plain form at a time: GET /sign-in shows where the person is
// (nobody signed in, asking the service, waiting for the PIN, checking it, how it went), and
// each POST moves one step: start, the PIN, cancel, sign out. The requests to the service run
// on a thread of their own, so the page's server never waits for them; the page, while one
// runs, asks again every second.
//
//   SignInDesk desk(account);
//   desk.start();                          // POST /sign-in/start
//   std::string html = desk.page();        // GET /sign-in
//
// Thread-safe; the desk's requests end with it. Every outside text on the page is escaped; the PIN
// is never shown or kept once tried; the request token appears only in the link to the
// authorization page, which needs it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "widgetkit/account_actions.h"
#include "widgetkit/sign_in_workers.h"

namespace tessary::widgetkit {

class SignInDesk {
 public:
  explicit SignInDesk(std::shared_ptr<AccountActions> account);
  // Cancels a sign-in under way and waits for its request to end (about a second at most).
  ~SignInDesk();
  SignInDesk(const SignInDesk&) = delete;
  SignInDesk& operator=(const SignInDesk&) = delete;

  std::string page() const;
  void start();
  void submitPin(std::string pin);
  void cancel();
  void signOut();

  // Whether a request to the service is under way (the page then refreshes itself).
  bool busy() const;

  // The PIN out of an application/x-www-form-urlencoded body ("pin=..."); empty when none.
  static std::string pinOfForm(std::string_view body);
  static std::string_view style();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  // Last, so that it goes first: no worker outlives the desk.
  SignInWorkers workers_;
};

}  // namespace tessary::widgetkit
