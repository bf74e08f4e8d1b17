/*
 * Runs a sign-in conversation in one GTK window: ask the service for a page, open it in the
 * browser, take the PIN, check it. Presenting builds the window and calls start, whose request
 * runs on a worker thread and comes back through runOffThread to begun; the primary button then
 * sends the PIN, and finished shows the outcome. The generation count and the closed flag decide
 * whether an answer still counts, since a request can outlast the attempt it belongs to. GTK
 * callbacks find the dialog through the weak current, while alive owns it until the window's
 * destroy signal.
 */
#include "widgetkit/desktop/sign_in_dialog.h"

#include <expected>
#include <utility>

#include "widgetkit/sign_in_workers.h"

namespace tessary::widgetkit::desktop {
namespace {

// A link button keeps a button's padding and border at its sides, which would set its text in
// from the lines above and below it; the dialog's link starts where they start.
constexpr const char* kStyle =
    "button.link.tessary-flush-link { padding-left: 0; padding-right: 0; margin-left: 0;"
    " margin-right: 0; border-left-width: 0; border-right-width: 0; min-width: 0; }";
// Serves both as the mark that a display has the style already and as the slot that owns the
// provider.
constexpr const char* kStyleKey = "tessary-sign-in-dialog-style";

// The dialog's style, once for each display it opens on.
void styleDisplay(GdkDisplay* display) REQUIRES(desktopThread) {
  if (!display || g_object_get_data(G_OBJECT(display), kStyleKey))
    return;
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, kStyle, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(style),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The display holds the provider from now on, and frees it when it closes.
  g_object_set_data_full(G_OBJECT(display), kStyleKey, style, g_object_unref);
}

// What the primary button does now.
enum class Primary { signIn, startAgain, close };

struct Dialog {
  std::shared_ptr<AccountActions> account GUARDED_BY(desktopThread);
  SignInDialogHooks hooks GUARDED_BY(desktopThread);
  std::shared_ptr<SignInAttempt> attempt GUARDED_BY(desktopThread);
  // Bumped with every new attempt and on closing, so that a late answer of an earlier one is
  // dropped instead of shown.
  unsigned generation GUARDED_BY(desktopThread) = 0;
  // Set by close and by the window's destroy signal; requests may still hold the Dialog after
  // that, so its existence does not mean that it is open.
  bool closed GUARDED_BY(desktopThread) = false;
  std::string address GUARDED_BY(desktopThread);
  Primary primary GUARDED_BY(desktopThread) = Primary::signIn;
  // Someone is signed in: this sign-in replaces that account.
  bool another GUARDED_BY(desktopThread) = false;

  GtkWidget* window GUARDED_BY(desktopThread) = nullptr;
  GtkWidget* status GUARDED_BY(desktopThread) = nullptr;
  GtkWidget* pinLabel GUARDED_BY(desktopThread) = nullptr;
  GtkWidget* pin GUARDED_BY(desktopThread) = nullptr;
  GtkWidget* again GUARDED_BY(desktopThread) = nullptr;  // opens the authorization page again
  GtkWidget* primaryButton GUARDED_BY(desktopThread) = nullptr;
  GtkWidget* cancelButton GUARDED_BY(desktopThread) = nullptr;
};

// The dialog open now.
std::weak_ptr<Dialog> current GUARDED_BY(desktopThread);

using Answer = std::expected<std::string, std::string>;

// One answer on its way from a worker to the desktop thread, with the generation it was asked
// under. Holding the dialog by shared_ptr keeps the fields checked on arrival valid even if the
// window went meanwhile.
struct Delivery {
  std::shared_ptr<Dialog> dialog;
  unsigned generation = 0;
  // On success begin gives the page's address and finish the line to show; on failure both give
  // the message for the status line.
  Answer answer;
  void (*handle)(Dialog&, Answer) = nullptr;
};

// The threads of every dialog's requests; endSignIns stops them.
SignInWorkers& workers() {
  static SignInWorkers all;
  return all;
}

// Runs `step` on a thread of its own and hands its answer to `handle` on the desktop thread.
void runOffThread(const std::shared_ptr<Dialog>& dialog, std::function<Answer(SignInAttempt&)> step,
                  void (*handle)(Dialog&, Answer)) REQUIRES(desktopThread) {
  // Copied here on the desktop thread because start may put another attempt in the dialog while
  // the worker still uses this one.
  auto attempt = dialog->attempt;
  workers().run(attempt,
                [dialog, attempt, generation = dialog->generation, step = std::move(step), handle] {
                  auto* delivery = new Delivery{dialog, generation, step(*attempt), handle};
                  g_main_context_invoke_full(
                      nullptr, G_PRIORITY_DEFAULT,
                      +[](gpointer data) -> gboolean {
                        assertOnDesktopThread();
                        auto* d = static_cast<Delivery*>(data);
                        // For example, start raises the generation to 1 and Cancel to 2: the
                        // answer asked under 1 no longer matches and is dropped, and the next
                        // start asks under 3.
                        if (!d->dialog->closed && d->generation == d->dialog->generation)
                          d->handle(*d->dialog, std::move(d->answer));
                        return G_SOURCE_REMOVE;
                      },
                      delivery, +[](gpointer data) { delete static_cast<Delivery*>(data); });
                });
}

// Set as plain text, so a service message with angle brackets or ampersands shows literally and is
// not parsed as markup.
void say(Dialog& d, const std::string& line) REQUIRES(desktopThread) {
  gtk_label_set_text(GTK_LABEL(d.status), line.c_str());
}

// Changes label, action and buttons together, so that onPrimary does what the button says. It also
// makes the button usable again after waitForService; the PIN field is left to the caller.
void setPrimary(Dialog& d, Primary primary) REQUIRES(desktopThread) {
  d.primary = primary;
  const char* label = primary == Primary::signIn       ? "Sign in"
                      : primary == Primary::startAgain ? "Start again"
                                                       : "Close";
  gtk_button_set_label(GTK_BUTTON(d.primaryButton), label);
  gtk_widget_set_sensitive(d.primaryButton, TRUE);
  gtk_widget_set_visible(d.cancelButton, primary != Primary::close);
  gtk_widget_set_sensitive(d.cancelButton, TRUE);
}

// Disabling the primary button keeps a second click, or Enter in the PIN field, from sending
// another request while one runs. begun, finished or onCancel enables it again through setPrimary.
void waitForService(Dialog& d, const char* line) REQUIRES(desktopThread) {
  say(d, line);
  gtk_widget_set_sensitive(d.pin, FALSE);
  gtk_widget_set_sensitive(d.primaryButton, FALSE);
}

void begun(Dialog& d, Answer answer) REQUIRES(desktopThread) {
  if (!answer) {
    say(d, answer.error());
    setPrimary(d, Primary::startAgain);
    return;
  }
  d.address = std::move(*answer);
  gtk_link_button_set_uri(GTK_LINK_BUTTON(d.again), d.address.c_str());
  gtk_widget_set_visible(d.again, TRUE);
  // The link stays as a fallback even when the browser opened. A missing hook counts as not
  // opened, so the text then points to the link.
  const bool opened = d.hooks.openAddress && d.hooks.openAddress(GTK_WINDOW(d.window), d.address);
  // The browser is most likely still signed in to the service as the account now in use:
  // a person after another one has to switch there, or the same account comes back.
  const std::string approve =
      d.another ? "approve Tessary as the account you want (switch accounts on that page if it "
                  "shows the one signed in now)"
                : "approve Tessary";
  say(d, opened ? "In the browser, " + approve + ", then paste the PIN the page shows."
                : "The browser could not be opened: open the sign-in page below, " + approve +
                      ", then paste the PIN it shows.");
  gtk_widget_set_sensitive(d.pin, TRUE);
  setPrimary(d, Primary::signIn);
  gtk_widget_grab_focus(d.pin);
}

void start(const std::shared_ptr<Dialog>& dialog) REQUIRES(desktopThread) {
  Dialog& d = *dialog;
  // Raised before runOffThread captures it, so the new request carries the new number and answers
  // of earlier ones stop matching.
  ++d.generation;
  d.attempt = d.account->startSignIn();
  d.address.clear();
  gtk_widget_set_visible(d.again, FALSE);
  gtk_editable_set_text(GTK_EDITABLE(d.pin), "");
  waitForService(d, "Asking the service for a sign-in page\u2026");
  runOffThread(
      dialog, [](SignInAttempt& attempt) { return attempt.begin(); }, &begun);
}

void finished(Dialog& d, Answer answer) REQUIRES(desktopThread) {
  if (!answer) {
    say(d, answer.error());
    // A PIN refused by the service was spent with its request: the next try starts afresh.
    setPrimary(d, Primary::startAgain);
    return;
  }
  say(d, *answer);
  gtk_widget_set_visible(d.again, FALSE);
  // Nothing needs to bring these back: the primary button now only closes, and a further sign-in
  // builds a new dialog.
  gtk_widget_set_visible(d.pinLabel, FALSE);
  gtk_widget_set_visible(d.pin, FALSE);
  setPrimary(d, Primary::close);
  if (d.hooks.signedIn)
    d.hooks.signedIn();
}

// Callers pass a shared_ptr of their own: destroying the window makes its destroy handler reset
// alive, which could otherwise free d in the middle of this function. A second call returns at
// once.
void close(const std::shared_ptr<Dialog>& dialog) REQUIRES(desktopThread) {
  Dialog& d = *dialog;
  if (d.closed)
    return;
  d.closed = true;
  ++d.generation;
  if (d.attempt)
    d.attempt->cancel();
  // Cleared first, so openSignInDialog gives null while the destroy handlers run.
  GtkWidget* window = std::exchange(d.window, nullptr);
  gtk_window_destroy(GTK_WINDOW(window));
}

void onPrimary(GtkButton*, gpointer) {
  assertOnDesktopThread();
  auto dialog = current.lock();
  if (!dialog)
    return;
  Dialog& d = *dialog;
  switch (d.primary) {
    case Primary::close:
      close(dialog);
      return;
    case Primary::startAgain:
      start(dialog);
      return;
    case Primary::signIn:
      break;
  }
  // Taken out of the field at once: it is not kept where another look could find it.
  std::string typed = gtk_editable_get_text(GTK_EDITABLE(d.pin));
  gtk_editable_set_text(GTK_EDITABLE(d.pin), "");
  waitForService(d, "Checking the PIN\u2026");
  runOffThread(
      dialog,
      [pin = std::move(typed)](SignInAttempt& attempt) mutable {
        return attempt.finish(std::move(pin));
      },
      &finished);
}

void onCancel(GtkButton*, gpointer) {
  assertOnDesktopThread();
  auto dialog = current.lock();
  if (!dialog)
    return;
  Dialog& d = *dialog;
  // Cancelling does not call back an answer already queued for this thread; the new generation
  // makes it stale.
  ++d.generation;
  if (d.attempt)
    d.attempt->cancel();
  gtk_editable_set_text(GTK_EDITABLE(d.pin), "");
  gtk_widget_set_sensitive(d.pin, FALSE);
  gtk_widget_set_visible(d.again, FALSE);
  say(d, "Sign-in cancelled. Nothing was stored.");
  setPrimary(d, Primary::startAgain);
  // Has to follow setPrimary, which shows this button for every state but close; there is nothing
  // left to cancel.
  gtk_widget_set_visible(d.cancelButton, FALSE);
}

// Creates the widgets and wires their signals; the caller stores the returned window and sets
// current before the main loop can deliver any of them.
GtkWidget* build(Dialog& d, GtkWindow* parent) REQUIRES(desktopThread) {
  GtkWidget* window = gtk_window_new();
  styleDisplay(gtk_widget_get_display(window));
  gtk_window_set_title(GTK_WINDOW(window), "Sign in to Tessary");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, -1);
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  for (auto margin : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom,
                      gtk_widget_set_margin_start, gtk_widget_set_margin_end})
    margin(box, 18);

  d.status = gtk_label_new("");
  gtk_label_set_wrap(GTK_LABEL(d.status), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(d.status), 48);
  gtk_label_set_xalign(GTK_LABEL(d.status), 0);
  gtk_box_append(GTK_BOX(box), d.status);

  // A link button needs some address from the start; begun puts the real one in before it shows
  // the button.
  d.again = gtk_link_button_new_with_label("about:blank", "Open the sign-in page again");
  gtk_widget_set_halign(d.again, GTK_ALIGN_START);
  gtk_widget_add_css_class(d.again, "tessary-flush-link");
  // The address holds the request token: the page opens from it, nothing shows it.
  gtk_widget_set_has_tooltip(d.again, FALSE);
  gtk_widget_set_visible(d.again, FALSE);
  gtk_box_append(GTK_BOX(box), d.again);

  d.pinLabel = gtk_label_new_with_mnemonic("_PIN");
  gtk_label_set_xalign(GTK_LABEL(d.pinLabel), 0);
  gtk_box_append(GTK_BOX(box), d.pinLabel);
  d.pin = gtk_password_entry_new();
  gtk_label_set_mnemonic_widget(GTK_LABEL(d.pinLabel), d.pin);
  gtk_accessible_update_property(GTK_ACCESSIBLE(d.pin), GTK_ACCESSIBLE_PROPERTY_LABEL, "PIN",
                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 "The number the sign-in page shows", -1);
  // Enter in the field presses the window's default widget, the primary button set below.
  g_object_set(d.pin, "activates-default", TRUE, nullptr);
  gtk_box_append(GTK_BOX(box), d.pin);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  gtk_widget_set_margin_top(buttons, 6);
  d.cancelButton = gtk_button_new_with_mnemonic("_Cancel");
  d.primaryButton = gtk_button_new_with_label("Sign in");
  gtk_widget_add_css_class(d.primaryButton, "suggested-action");
  gtk_box_append(GTK_BOX(buttons), d.cancelButton);
  gtk_box_append(GTK_BOX(buttons), d.primaryButton);
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_set_default_widget(GTK_WINDOW(window), d.primaryButton);

  g_signal_connect(d.primaryButton, "clicked", G_CALLBACK(&onPrimary), &d);
  g_signal_connect(d.cancelButton, "clicked", G_CALLBACK(&onCancel), &d);
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string("Escape"),
                       gtk_callback_action_new(
                           +[](GtkWidget*, GVariant*, gpointer) -> gboolean {
                             assertOnDesktopThread();
                             if (auto dialog = current.lock())
                               close(dialog);
                             return TRUE;
                           },
                           nullptr, nullptr)));
  gtk_widget_add_controller(window, keys);
  // TRUE stops GTK's own close handling, since close has destroyed the window already.
  g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer) -> gboolean {
                     assertOnDesktopThread();
                     if (auto dialog = current.lock())
                       close(dialog);
                     return TRUE;
                   }),
                   nullptr);
  return window;
}

// Keeps the dialog alive for as long as its window stands.
std::shared_ptr<Dialog> alive GUARDED_BY(desktopThread);

}  // namespace

void presentSignInDialog(GtkWindow* parent, std::shared_ptr<AccountActions> account,
                         SignInDialogHooks hooks) {
  // A closed dialog can still be locked while a request holds it, so the flag is checked too;
  // without it the null window would be presented.
  if (auto open = current.lock(); open && !open->closed) {
    gtk_window_present(GTK_WINDOW(open->window));
    return;
  }
  auto dialog = std::make_shared<Dialog>();
  dialog->account = std::move(account);
  dialog->hooks = std::move(hooks);
  dialog->another = dialog->account && dialog->account->signedIn();
  dialog->window = build(*dialog, parent);
  // Also covers a window destroyed without close, such as along with its parent. The comparison
  // keeps a late signal of an older dialog from dropping a newer one.
  g_signal_connect(dialog->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     assertOnDesktopThread();
                     if (alive.get() == data) {
                       alive->closed = true;
                       alive->window = nullptr;
                       alive.reset();
                     }
                   }),
                   dialog.get());
  current = dialog;
  alive = dialog;
  start(dialog);
  gtk_window_present(GTK_WINDOW(dialog->window));
}

void endSignIns() {
  workers().stopAll();
}

GtkWindow* openSignInDialog() {
  auto open = current.lock();
  return open && open->window ? GTK_WINDOW(open->window) : nullptr;
}

}  // namespace tessary::widgetkit::desktop
