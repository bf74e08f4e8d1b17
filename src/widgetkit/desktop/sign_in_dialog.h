// The desktop windows' sign-in dialog: a small window that opens the service's authorization
// page in the desktop's browser, takes the PIN that page shows in a field that never shows what
// is typed, and says in one line how it went (signed in, wrong PIN, cancelled, service down).
//
//   presentSignInDialog(parent, account, [] { /* the windows follow the new account */ });
//
// Desktop thread only (where GTK runs). The requests run on a thread of their own each, so the
// windows keep drawing, and endSignIns ends them with the windows; closing the dialog cancels a
// sign-in under way, which then stores nothing. One dialog at a time: presenting it again raises
// the open one.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "widgetkit/account_actions.h"
#include "widgetkit/desktop/desktop_loop.h"

namespace tessary::widgetkit::desktop {

struct SignInDialogHooks {
  // Both called on the desktop thread.
  // Opens the authorization address (the desktop's default browser); false when it could not.
  std::function<bool(GtkWindow* dialog, const std::string& address)> openAddress;
  // After the credential was stored.
  std::function<void()> signedIn;
};

void presentSignInDialog(GtkWindow* parent, std::shared_ptr<AccountActions> account,
                         SignInDialogHooks hooks) REQUIRES(desktopThread);

// Cancels the sign-in under way, if any, and waits for its request to end (about a second at
// most): for the windows' end, after they closed, from any thread. An answer that arrives
// meanwhile finds its dialog closed and is dropped.
void endSignIns();

// The dialog now open, if any (for the windows' own checks and screenshots).
GtkWindow* openSignInDialog() REQUIRES(desktopThread);

}  // namespace tessary::widgetkit::desktop
