/*
 * Runs one sign-in at a time as a small state machine and renders its state as an HTML page.
 * start() and submitPin() move the step on under the lock and hand the call on the attempt to a
 * worker; begun() and finished() record the answer, which page() shows when it is next loaded.
 * start(), submitPin(), cancel() and the destructor bump the generation, and an answer lands only
 * while the number it was started with still holds. submitPin() has no effect until start() has
 * led to waitingForPin.
 */
#include "widgetkit/sign_in_desk.h"

#include <algorithm>
#include <expected>
#include <functional>
#include <sstream>
#include <utility>

#include "base/form_text.h"
#include "base/html_text.h"
#include "base/mutex.h"

namespace tessary::widgetkit {

namespace {

// The usual round is idle, starting, waitingForPin, checking and back to idle. A failed begin() or
// a cancel() returns to idle early.
enum class Step { idle, starting, waitingForPin, checking };

}  // namespace

// Owned jointly by the desk and each job it hands out, so a job that outlives the desk still finds
// a live mutex and generation to check.
struct SignInDesk::Shared {
  explicit Shared(std::shared_ptr<AccountActions> a) : account(std::move(a)) {}

  const std::shared_ptr<AccountActions> account;
  mutable Mutex mutex;
  Step step GUARDED_BY(mutex) = Step::idle;
  std::string outcome GUARDED_BY(mutex);  // how the last step went
  // Set by begun() and kept while the PIN is checked; start(), finished() and cancel() clear it.
  std::string address GUARDED_BY(mutex);
  // A running job holds its own reference, so resetting this one does not destroy the attempt
  // under it.
  std::shared_ptr<SignInAttempt> attempt GUARDED_BY(mutex);
  // Bumped by every step, so that a late answer of a cancelled one is dropped.
  unsigned generation GUARDED_BY(mutex) = 0;
};

namespace {

using Answer = std::expected<std::string, std::string>;

// Runs `step` off the server's thread; its answer lands through `land` unless the desk moved on.
void runOffThread(SignInWorkers& workers, const std::shared_ptr<SignInDesk::Shared>& shared,
                  std::shared_ptr<SignInAttempt> attempt, unsigned generation,
                  std::function<Answer(SignInAttempt&)> step,
                  void (*land)(SignInDesk::Shared&, Answer)) {
  workers.run(attempt, [shared, attempt, generation, step = std::move(step), land] {
    // Runs without the lock, so page() and cancel() need not wait for the step to end.
    Answer answer = step(*attempt);
    MutexLock lock(shared->mutex);
    // If start() made the generation 1 and cancel() made it 2, the answer of begin() still carries
    // 1 and is dropped here. Comparing and landing under one lock keeps a cancel from slipping in
    // between.
    if (shared->generation == generation)
      land(*shared, std::move(answer));
  });
}

// Lands the answer of begin(): an address to open, or an error that ends the attempt and becomes
// the outcome.
void begun(SignInDesk::Shared& shared, Answer answer) REQUIRES(shared.mutex) {
  if (!answer) {
    shared.step = Step::idle;
    shared.outcome = answer.error();
    shared.attempt.reset();
    return;
  }
  shared.step = Step::waitingForPin;
  shared.address = std::move(*answer);
}

// Lands the answer of finish(). Success and failure both end the attempt, so after a refused PIN
// the user has to start again from idle.
void finished(SignInDesk::Shared& shared, Answer answer) REQUIRES(shared.mutex) {
  shared.step = Step::idle;
  shared.outcome = answer ? *answer : answer.error();
  shared.address.clear();
  shared.attempt.reset();
}

// A form with a single button. The action is inserted as it is, so pass only fixed paths; the
// label is escaped.
std::string form(std::string_view action, std::string_view label) {
  return "<form method=\"post\" action=\"" + std::string(action) + "\"><button type=\"submit\">" +
         htmlEscaped(label) + "</button></form>\n";
}

}  // namespace

SignInDesk::SignInDesk(std::shared_ptr<AccountActions> account)
    : shared_(std::make_shared<Shared>(std::move(account))) {}

// The lock is released before the workers are stopped, because a job that is just ending takes it
// to compare generations.
SignInDesk::~SignInDesk() {
  {
    MutexLock lock(shared_->mutex);
    ++shared_->generation;  // a late answer lands nowhere
  }
  workers_.stopAll();
}

bool SignInDesk::busy() const {
  MutexLock lock(shared_->mutex);
  // waitingForPin is not busy: no job runs then, and the next move is the user's.
  return shared_->step == Step::starting || shared_->step == Step::checking;
}

void SignInDesk::start() {
  std::shared_ptr<SignInAttempt> attempt;
  unsigned generation = 0;
  {
    MutexLock lock(shared_->mutex);
    if (shared_->step == Step::starting || shared_->step == Step::checking)
      return;  // one sign-in at a time; the page shows the one under way
    // An attempt left waiting for its PIN is cancelled and replaced, so asking again at that point
    // starts afresh with a new address.
    if (shared_->attempt)
      shared_->attempt->cancel();
    attempt = shared_->account->startSignIn();
    shared_->attempt = attempt;
    shared_->step = Step::starting;
    shared_->outcome.clear();
    shared_->address.clear();
    generation = ++shared_->generation;
  }
  runOffThread(
      workers_, shared_, std::move(attempt), generation, [](SignInAttempt& a) { return a.begin(); },
      &begun);
}

void SignInDesk::submitPin(std::string pin) {
  std::shared_ptr<SignInAttempt> attempt;
  unsigned generation = 0;
  {
    MutexLock lock(shared_->mutex);
    // The step changes to checking under this same lock, so the second of two quick submits finds
    // it changed and is dropped.
    if (shared_->step != Step::waitingForPin || !shared_->attempt) {
      std::fill(pin.begin(), pin.end(), '\0');
      return;
    }
    attempt = shared_->attempt;
    shared_->step = Step::checking;
    generation = ++shared_->generation;
  }
  runOffThread(
      workers_, shared_, std::move(attempt), generation,
      [pin = std::move(pin)](SignInAttempt& a) mutable { return a.finish(std::move(pin)); },
      &finished);
}

void SignInDesk::cancel() {
  MutexLock lock(shared_->mutex);
  if (shared_->step == Step::idle)
    return;
  if (shared_->attempt)
    shared_->attempt->cancel();
  // Only the desk's reference goes; the generation bump below is what keeps the answer of a job
  // still running from overwriting this outcome.
  shared_->attempt.reset();
  shared_->address.clear();
  shared_->step = Step::idle;
  shared_->outcome = "Sign-in cancelled. Nothing was stored.";
  ++shared_->generation;
}

void SignInDesk::signOut() {
  // Called before the lock is taken, so page() is not held up meanwhile. Only the outcome changes
  // here, not the step.
  auto out = shared_->account->signOut();
  MutexLock lock(shared_->mutex);
  shared_->outcome = out ? *out : out.error();
}

std::string SignInDesk::page() const {
  Step step;
  std::string outcome;
  std::string address;
  {
    // Copies the three values together so they belong to the same moment, then builds the page
    // without the lock.
    MutexLock lock(shared_->mutex);
    step = shared_->step;
    outcome = shared_->outcome;
    address = shared_->address;
  }
  // The page reloads itself each second only while a job runs. In waitingForPin a reload would
  // wipe the PIN being typed.
  const bool waiting = step == Step::starting || step == Step::checking;
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
       << "<meta name=\"color-scheme\" content=\"light dark\">"
       // The server sends no referrer anywhere; its forms, posted to itself, then say they
       // come from "null". Within its own origin the page's posts name it, which the server
       // checks; to any other site it still sends nothing.
       << "<meta name=\"referrer\" content=\"same-origin\">"
       << (waiting ? "<meta http-equiv=\"refresh\" content=\"1\">" : "")
       << "<title>Sign in to Tessary</title>"
       << "<link rel=\"stylesheet\" href=\"/sign-in.css\"></head>\n<body>\n<main>\n"
       << "<h1>Sign in to Tessary</h1>\n";
  // The outcome can be text returned by the account or the attempt, so it is escaped, as the
  // address and account name are below.
  if (!outcome.empty())
    page << "<p class=\"outcome\" role=\"status\">" << htmlEscaped(outcome) << "</p>\n";
  switch (step) {
    case Step::starting:
      page << "<p role=\"status\">Asking the service for a sign-in page\u2026</p>\n"
           << form("/sign-in/cancel", "Cancel");
      break;
    case Step::checking:
      page << "<p role=\"status\">Checking the PIN\u2026</p>\n"
           << form("/sign-in/cancel", "Cancel");
      break;
    case Step::waitingForPin:
      page << "<p>Open the sign-in page, approve Tessary, then enter the PIN it shows.</p>\n"
           << "<p><a href=\"" << htmlEscaped(address)
           << "\" target=\"_blank\" rel=\"noopener noreferrer\">Open the sign-in page</a></p>\n"
           << "<form method=\"post\" action=\"/sign-in/pin\">"
           << "<label for=\"pin\">PIN</label> "
           << "<input id=\"pin\" name=\"pin\" type=\"password\" inputmode=\"numeric\" "
              "autocomplete=\"off\" maxlength=\"32\" required autofocus> "
           << "<button type=\"submit\">Sign in</button></form>\n"
           << form("/sign-in/cancel", "Cancel");
      break;
    case Step::idle: {
      // Who is signed in is asked of the account on each load and not kept in the desk. An empty
      // name gives just "Signed in."
      const std::string name = shared_->account->accountName();
      if (shared_->account->signedIn()) {
        page << "<p>Signed in" << (name.empty() ? "" : " as " + htmlEscaped(name)) << ".</p>\n"
             << form("/sign-out", "Sign out")
             << form("/sign-in/start", "Sign in as another account\u2026");
      } else {
        page << "<p>Nobody is signed in.</p>\n" << form("/sign-in/start", "Sign in\u2026");
      }
      break;
    }
  }
  page << "<p><a href=\"/\">Back to the widget</a></p>\n</main>\n</body></html>\n";
  return page.str();
}

// Finds the first pin field of a form body and decodes its value; without one the result is empty.
// For "x=1&pin=1234" the first round sees "x=1" and drops four characters, and the second matches
// "pin=" and decodes "1234".
std::string SignInDesk::pinOfForm(std::string_view body) {
  while (!body.empty()) {
    const auto end = body.find('&');
    // For the last pair end is npos, and substr() then takes all that is left.
    const std::string_view pair = body.substr(0, end);
    if (pair.starts_with("pin="))
      return formDecoded(pair.substr(4));
    if (end == std::string_view::npos)
      break;
    body.remove_prefix(end + 1);
  }
  return {};
}

std::string_view SignInDesk::style() {
  // The selector form[action="/sign-in/pin"] has to match the action page() writes, or the PIN
  // form loses its block layout. The view points to a literal, so it stays valid for the whole
  // run.
  return R"css(:root { color-scheme: light dark; --bg: #f2f2f7; --panel: #ffffff; --text: #1c1c1e;
  --muted: #6e6e73; --accent: #0066cc; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #000000; --panel: #1c1c1e; --text: #f2f2f7; --muted: #98989f; --accent: #409cff; }
}
body { margin: 0; background: var(--bg); color: var(--text);
  font: 16px/1.45 system-ui, -apple-system, "Inter", "Noto Sans", sans-serif; }
main { max-width: 30rem; margin: 3rem auto; padding: 1.5rem 1.75rem; background: var(--panel);
  border-radius: 14px; }
h1 { font-size: 1.3rem; margin: 0 0 1rem; }
a { color: var(--accent); }
.outcome { font-weight: 600; }
form { display: inline-block; margin: 0.25rem 0.5rem 0.25rem 0; }
form[action="/sign-in/pin"] { display: block; }
input { font: inherit; padding: 0.3rem 0.5rem; width: 10rem; }
button { font: inherit; padding: 0.35rem 1rem; border-radius: 8px; cursor: pointer; }
)css";
}

}  // namespace tessary::widgetkit
