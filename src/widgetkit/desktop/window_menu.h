// A desktop window's menu: Reload now, Open the live page (when serving), signing in and out
// (when the windows may), Reset places and Quit, opened by a right click where the pointer is
// or by the Menu key (or Shift+F10) at the window's corner. Its items call the window's owner.
//
//   addMenu(w, {.livePage = true, .account = true});   // once, while the window is built
//   w.signIn = makeSignInButton();                      // over the picture
//   showAccount(w, signedIn);                           // when the sign-in changes
//
// Desktop thread only. The actions are the window's ("widget.reload", "widget.sign-in", ...),
// so a button in the window may name one too.
#pragma once

#include "widgetkit/desktop/widget_window.h"

namespace tessary::widgetkit::desktop {

struct MenuItems {
  bool livePage = false;  // "Open the live page"
  bool account = false;   // the account section, filled by showAccount()
};

// The actions, the menu and the right click and keys that open it. Seen before the link under
// the pointer or the focused link, whose own menu (copy the address) it replaces.
void addMenu(WidgetWindow& w, MenuItems items) REQUIRES(desktopThread);

// The signed-out placeholder's way in, for the pointer and the keyboard alike: a "Sign in…"
// button at the bottom, naming the menu's sign-in action, hidden until showAccount() shows it.
GtkWidget* makeSignInButton() REQUIRES(desktopThread);

// The account section for a signed-in account ("Sign out", "Sign in as another account…") or
// none ("Sign in…"), and the placeholder's Sign in button shown only when signed out.
void showAccount(WidgetWindow& w, bool signedIn) REQUIRES(desktopThread);

}  // namespace tessary::widgetkit::desktop
