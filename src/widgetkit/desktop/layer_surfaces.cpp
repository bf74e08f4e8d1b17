/*
 * Renders the widgets in this process and has a separate helper process show them, over one stream
 * socket. openLayerSurfaces() spawns the helper, sends the setup and waits for its hello; a
 * supporting answer yields a LayerSurfaces, which takes over socket and child. Its thread iterates
 * GLib's default main context: show() leaves the latest frame under the mutex, takeFrame() merges
 * it and redraw() sends a picture per family. Actions come back through readHelper() to carryOut()
 * and name families and tap targets by index, so both sides must keep the setup's order. A broken
 * connection ends in helperGone(), after which nothing is drawn.
 */
#include "widgetkit/desktop/layer_surfaces.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "base/line_writer.h"
#include "base/mutex.h"
#include "base/web_scheme.h"
#include "ui/renderer.h"
#include "widgetkit/desktop/color_scheme_portal.h"
#include "widgetkit/desktop/desktop_loop.h"
#include "widgetkit/desktop/sign_in_dialog.h"
#include "widgetkit/desktop/stale_mark.h"
#include "widgetkit/layer/layer_messages.h"
#include "widgetkit/placeholder_reason.h"
#include "widgetkit/spoken_text.h"

// Handed to posix_spawn() below, so the helper gets this process's environment unchanged.
extern char** environ;

namespace tessary::widgetkit::desktop {
namespace {

constexpr const char* kHelperName = "tessary-layer-surfaces";
constexpr double kSurfaceGap = 12;     // points between two surfaces side by side
constexpr int kHelloSeconds = 20;      // the helper's GTK start on a busy machine
constexpr double kSignInReserve = 56;  // the placeholder's Sign in button and its margin

// Reads until one whole message is in `reader` or `deadline` passes.
std::expected<layer::Message, std::string> receiveOne(
    int socket, layer::MessageReader& reader, std::chrono::steady_clock::time_point deadline) {
  // The reader is asked before the socket, since one recv() may bring less than a message; the
  // part stays in the reader while the loop waits for the rest.
  for (;;) {
    auto next = reader.next();
    if (!next)
      return std::unexpected(next.error());
    if (*next)
      return std::move(**next);
    // Worked out again on each round, so that interrupted waits and partial messages cannot
    // stretch the deadline. It is cut to whole milliseconds: with 0.6 ms left the count is 0 and
    // the wait is over, so poll() never gets a negative timeout, which would mean no limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return std::unexpected("the layer-surface helper did not answer in time");
    pollfd wait{socket, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      continue;
    std::byte buffer[4096];
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return std::unexpected(
          "the layer-surface helper ended before it said whether it can show "
          "layer surfaces");
    reader.feed(std::span(buffer, static_cast<std::size_t>(n)));
  }
}

layer::Corner cornerOf(DesktopCorner corner) {
  switch (corner) {
    case DesktopCorner::topLeft:
      return layer::Corner::topLeft;
    case DesktopCorner::topRight:
      return layer::Corner::topRight;
    case DesktopCorner::bottomLeft:
      return layer::Corner::bottomLeft;
    case DesktopCorner::bottomRight:
      // Shares the return below, which also covers a value outside the enumerators.
      break;
  }
  return layer::Corner::bottomRight;
}

// What the thread keeps for one surface. Its index in families_ is the number by which the
// helper's actions name it.
struct Family {
  WidgetFamily family = WidgetFamily::systemMedium;
  SizePoints size;
  int scale = 1;                  // the helper's report for this surface
  std::vector<std::string> urls;  // what each tap target of the shown picture opens
};

class LayerSurfaces final : public Surface {
 public:
  // Takes over the socket and the child, which the destructor closes and reaps. The body reads
  // request_, since `request` has been moved from, and a reported scale below 1 counts as 1.
  LayerSurfaces(DesktopRequest request, int socket, pid_t helper, int scale)
      : request_(std::move(request)), socket_(socket), helper_(helper) {
    for (WidgetFamily family : request_.settings.families)
      families_.push_back({family, request_.sizes.of(family), std::max(1, scale), {}});
    noteScale(std::max(1, scale));  // before the thread, which owns it from then on
    // GLib's default context, as the desktop thread's: the portal answers there, and GTK 4
    // iterates it once a sign-in starts it. Nothing else iterates it where the surfaces stand.
    context_ = g_main_context_ref(g_main_context_default());
    loop_ = g_main_loop_new(context_, FALSE);
    // Last, and in the body rather than the initializer list: run() uses the context, the loop and
    // members declared after thread_, which must all be constructed by then.
    thread_ = std::thread([this] { run(); });
  }

  ~LayerSurfaces() override {
    {
      MutexLock lock(mutex_);
      stopping_ = true;
    }
    // The quit is queued in the context instead of called directly: g_main_loop_run() marks the
    // loop as running when it starts, so a direct quit that came before it would be lost and the
    // join below would wait forever.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    // The thread reads and writes the socket until it ends, so it is joined before the descriptor
    // is closed and before the loop and context are released.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    // The helper ends when its end of the socket closes; a hung one is ended.
    ::close(socket_);
    endHelper();
  }

  void show(const SurfaceFrame& frame) override {
    MutexLock lock(mutex_);
    if (stopping_)
      return;
    // Only the first frame since the last takeFrame() queues a wake. Of three frames shown before
    // the thread gets to run, the second and third just replace pending_, and the third alone is
    // drawn.
    const bool wake = !pending_;
    pending_ = frame;
    if (wake)
      invoke(&LayerSurfaces::takeFrame);
  }

 private:
  // Has `function` called with `this` on the surfaces' thread. The context holds its own reference
  // to the source after the attach; `function` must return G_SOURCE_REMOVE to run just once.
  void invoke(GSourceFunc function) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, function, this, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
  }

  // Waits for the child in steps: 50 tries of 20 ms, about a second, for it to leave on its own
  // once the socket is closed, another second after SIGTERM, then SIGKILL, which cannot be
  // ignored, so the last wait may block. Each way out has reaped the child, so no zombie stays
  // behind.
  void endHelper() {
    for (int tries = 0; tries < 50; ++tries) {
      if (::waitpid(helper_, nullptr, WNOHANG) == helper_)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(helper_, SIGTERM);
    for (int tries = 0; tries < 50; ++tries) {
      if (::waitpid(helper_, nullptr, WNOHANG) == helper_)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(helper_, SIGKILL);
    ::waitpid(helper_, nullptr, 0);
  }

  void run() {
    // The same role that DesktopLoop::run() takes, so that code written for the desktop thread,
    // such as the portal and the sign-in dialog, can run here.
    const ThreadRole::Binding role(desktopThread);
    assertOnDesktopThread();
    portal_ = std::make_unique<ColorSchemePortal>([this](std::optional<ui::ColorScheme> scheme) {
      portalScheme_ = scheme;
      redraw();
    });
    GSource* watch =
        g_unix_fd_source_new(socket_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    // A descriptor source calls back with (fd, condition, data): GLib's own cast.
    g_source_set_callback(watch, G_SOURCE_FUNC(&LayerSurfaces::onSocket), this, nullptr);
    g_source_attach(watch, context_);
    g_main_loop_run(loop_);
    // Without a started GTK there is no dialog, and no GTK call may be made to look for one.
    if (gtkStarted_) {
      if (GtkWindow* dialog = openSignInDialog())
        gtk_window_destroy(dialog);
    }
    // From here onSocket() cannot run again, so the iterations below read nothing more from the
    // helper. Destroying the source is also fine when readHelper() has already removed it, because
    // the reference from its creation is still held.
    g_source_destroy(watch);
    g_source_unref(watch);
    portal_.reset();
    // Runs what is already queued while the object still exists. A source from show() left in the
    // default context would otherwise be called with a dangling pointer by whoever iterates that
    // context next.
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  static gboolean takeFrame(gpointer data) {
    auto* self = static_cast<LayerSurfaces*>(data);
    std::optional<SurfaceFrame> frame;
    {
      MutexLock lock(self->mutex_);
      frame = std::move(self->pending_);
      // A moved-from optional still holds a value. Without the reset show() would take the frame
      // for one still waiting and never wake the thread again.
      self->pending_.reset();
    }
    if (frame) {
      // Never blank: a frame without a family's view keeps the view shown before.
      for (const SurfaceView& view : self->shown_.views) {
        // With views of two families shown and a new frame that carries only the first, the
        // second's old view is appended here, while title and status are the new frame's.
        const bool kept = std::ranges::none_of(
            frame->views, [&](const SurfaceView& v) { return v.family == view.family; });
        if (kept)
          frame->views.push_back(view);
      }
      self->shown_ = std::move(*frame);
      self->redraw();
    }
    return G_SOURCE_REMOVE;
  }

  ui::ColorScheme scheme() const { return portalScheme_.value_or(request_.fallbackScheme); }

  bool signedIn() const { return request_.account && request_.account->signedIn(); }

  // Draws every family's view at its surface's scale and sends the frame.
  void redraw() {
    // Once the connection is lost there is nobody to send to, though frames and scheme changes may
    // still arrive.
    if (gone_)
      return;
    const ui::ColorScheme current = scheme();
    layer::LayerFrame out;
    out.title = shown_.title;
    out.stale = shown_.status.stale;
    out.reason = shown_.status.reason;
    out.placeholder = shown_.placeholder;
    out.signedIn = signedIn();
    out.dark = current == ui::ColorScheme::dark;
    for (Family& family : families_) {
      layer::FramePicture picture;
      picture.scale = family.scale;
      const SurfaceView* view = nullptr;
      for (const SurfaceView& candidate : shown_.views) {
        if (candidate.family == family.family)
          view = &candidate;
      }
      if (view)
        drawFamily(family, *view, current, picture);
      // Added even when the family has no view or could not be drawn, so that the position in
      // `pictures` stays the family's index.
      out.pictures.push_back(std::move(picture));
    }
    if (!layer::sendMessage(socket_, layer::encode(out)))
      helperGone();
  }

  void drawFamily(Family& family, const SurfaceView& view, ui::ColorScheme current,
                  layer::FramePicture& picture) {
    auto drawn =
        ui::render(view.view, family.size, ui::RenderOptions{double(family.scale), current});
    if (!drawn) {
      LineWriter(&std::cerr)
          .line("desktop: could not draw the " + std::string(widgetFamilyName(family.family)) +
                " widget: " + drawn.error().message());
      return;
    }
    const tessary::Image& pixels = drawn->pixels;
    picture.width = pixels.width();
    picture.height = pixels.height();
    picture.pixels.assign(pixels.pixels().begin(), pixels.pixels().end());
    if (shown_.status.stale) {
      // Cairo draws straight into picture.pixels, which must not be resized while this surface
      // exists. Rows have no padding at four bytes a pixel: a picture 300 pixels wide has a stride
      // of 1200.
      cairo_surface_t* surface = cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(picture.pixels.data()), CAIRO_FORMAT_ARGB32,
          picture.width, picture.height, picture.width * 4);
      // The drawing below is in points: at scale 2 a position of 10 points lands on pixel 20.
      cairo_surface_set_device_scale(surface, family.scale, family.scale);
      cairo_t* cr = cairo_create(surface);
      // The text leaves 56 points free for the button only when there is an account and nobody is
      // signed in; otherwise it reserves nothing.
      if (shown_.placeholder)
        drawPlaceholderReason(cr, family.size, shown_.status.reason, current,
                              request_.account && !signedIn() ? kSignInReserve : 0,
                              legibleBounds(drawn->layout));
      drawStaleMark(cr, family.size.width - kStaleMarkCentre, kStaleMarkCentre);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      cairo_surface_destroy(surface);
    }
    // Filled in step with picture.targets, so that urls[i] is what targets[i] opens. When the
    // widget has an address of its own, that is target 0, covering the whole surface, and the
    // first link is target 1; without one the first link is target 0.
    family.urls.clear();
    if (drawn->widgetURL) {
      family.urls.push_back(*drawn->widgetURL);
      picture.targets.push_back(
          {0, 0, family.size.width, family.size.height, spokenText(view.view)});
    }
    const std::vector<std::string> spoken = spokenLinkTexts(view.view);
    // Links and spoken texts are matched by position; a link beyond the last text gets an empty
    // label.
    for (std::size_t index = 0; index < drawn->links.size(); ++index) {
      const ui::TapTarget& link = drawn->links[index];
      family.urls.push_back(link.url);
      picture.targets.push_back({link.rect.x, link.rect.y, link.rect.width, link.rect.height,
                                 index < spoken.size() ? spoken[index] : std::string()});
    }
  }

  static gboolean onSocket(gint, GIOCondition, gpointer self) {
    return static_cast<LayerSurfaces*>(self)->readHelper();
  }

  gboolean readHelper() {
    std::byte buffer[4096];
    // One read per wake, without blocking the thread if nothing is there after all. Bytes beyond
    // the buffer make the source fire again.
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      return G_SOURCE_CONTINUE;
    // Zero is the helper's end closing. The source has to go then, since a hung-up socket stays
    // ready and would wake the loop without pause.
    if (n <= 0) {
      helperGone();
      return G_SOURCE_REMOVE;
    }
    reader_.feed(std::span(buffer, static_cast<std::size_t>(n)));
    // Takes out every whole message, because one read may bring several and the socket does not
    // signal again for bytes already in the reader. An unfinished one stays in reader_ for the
    // next wake.
    for (;;) {
      auto next = reader_.next();
      if (!next) {
        LineWriter(&std::cerr).line("desktop: the layer-surface helper: " + next.error());
        helperGone();
        return G_SOURCE_REMOVE;
      }
      if (!*next)
        break;
      if ((*next)->kind != layer::MessageKind::action)
        continue;
      // An action that cannot be decoded is skipped and the connection goes on, unlike a framing
      // error above, which ends it.
      if (auto action = layer::decodeAction((*next)->body))
        carryOut(*action);
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean accountChanged(gpointer data) {
    auto* self = static_cast<LayerSurfaces*>(data);
    // Before the reload, so that the helper learns the new signed-in state at once and not only
    // with the next frame.
    self->redraw();
    if (self->request_.reloadNow)
      self->request_.reloadNow();
    return G_SOURCE_REMOVE;
  }

  // The windows' PIN dialog: GTK 4 starts on this thread at the first ask (its Wayland
  // connection, its widgets), so that nothing of it is loaded before.
  void signIn() {
    assertOnDesktopThread();
    if (!request_.account)
      return;
    // The flag is set only after GTK has started, so a failed start is tried again at the next
    // ask, and run() closes a dialog only where GTK is up.
    if (!gtkStarted_) {
      g_set_prgname("tessary-widget");
      if (!gtk_init_check()) {
        LineWriter(&std::cerr).line("desktop: the sign-in dialog could not open the display");
        return;
      }
      gtkStarted_ = true;
    }
    // No parent window: the surfaces belong to the helper process, so there is no GtkWindow here
    // to attach the dialog to.
    presentSignInDialog(nullptr, request_.account,
                        {.openAddress =
                             [](GtkWindow* dialog, const std::string& address) {
                               gtk_show_uri(dialog, address.c_str(), GDK_CURRENT_TIME);
                               return true;
                             },
                         .signedIn = [this] { accountChanged(this); }});
  }

  void carryOut(const layer::HelperAction& action) {
    switch (action.action) {
      case layer::Action::open:
        // Both indices come from another process, perhaps for a picture that has since been
        // replaced, so they are checked against the current lists. With three addresses, target 3
        // is ignored.
        if (action.family < families_.size() &&
            action.target < families_[action.family].urls.size())
          openAddress(families_[action.family].urls[action.target]);
        break;
      case layer::Action::reload:
        if (request_.reloadNow)
          request_.reloadNow();
        break;
      case layer::Action::openPage:
        if (request_.pageAddress)
          openAddress(*request_.pageAddress);
        break;
      case layer::Action::quit:
        if (request_.quit)
          request_.quit();
        break;
      case layer::Action::signOut:
        if (request_.account) {
          // A failure is reported, but the reload and redraw follow either way; redraw() asks the
          // account again, so the surfaces show the state it is really in.
          if (auto out = request_.account->signOut(); !out)
            LineWriter(&std::cerr).line("desktop: " + out.error());
          if (request_.reloadNow)
            request_.reloadNow();
          redraw();
        }
        break;
      case layer::Action::signIn:
        signIn();
        break;
      case layer::Action::scale:
        // A surface reports its scale here, for instance after moving to another monitor. Only 1
        // to 16 is taken, which bounds the size of the pictures, and a report equal to the current
        // scale causes no redraw.
        if (action.family < families_.size() && action.value >= 1 && action.value <= 16 &&
            families_[action.family].scale != static_cast<int>(action.value)) {
          families_[action.family].scale = static_cast<int>(action.value);
          noteScale(static_cast<int>(action.value));
          redraw();
        }
        break;
    }
  }

  // Web addresses only, in the default browser, from this process (whose environment holds
  // no secret).
  static void openAddress(const std::string& address) {
    if (!isWebAddress(address))
      return;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
      LineWriter(&std::cerr)
          .line("desktop: could not open " + address + ": " + (error ? error->message : "?"));
      g_clear_error(&error);
    }
  }

  // Tells the request about growth only: reports of 1, 2, 1, 2 call scaleGrew for the first 1 and
  // the first 2. The constructor calls it on the opening thread, later calls come on the surfaces'
  // thread.
  void noteScale(int scale) {
    if (scale <= largestScale_)
      return;
    largestScale_ = scale;
    if (request_.scaleGrew)
      request_.scaleGrew(scale);
  }

  // The helper ended (the compositor went away, or it failed): one line, then the page goes
  // on alone; without a page the widget stops as Quit does.
  void helperGone() {
    // A failed send and the socket's end can both report the same loss; only the first gets
    // through.
    if (gone_)
      return;
    gone_ = true;
    {
      // While the surfaces are being destroyed a lost helper is no news, so nothing is printed and
      // quit is not called. The lock is released before the callbacks below, so one that reached
      // show() would not deadlock.
      MutexLock lock(mutex_);
      if (stopping_)
        return;
    }
    const LineWriter errors(&std::cerr);
    if (request_.pageAddress) {
      errors.line(
          "desktop: the layer surfaces closed (the compositor went away?); the live page keeps "
          "serving at " +
          *request_.pageAddress + " (start the widget again to show the widgets)");
    } else {
      errors.line(
          "desktop: the layer surfaces closed (the compositor went away?); the widget "
          "stops");
      if (request_.quit)
        request_.quit();
    }
  }

  DesktopRequest request_;
  const int socket_;
  const pid_t helper_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  Mutex mutex_;
  std::optional<SurfaceFrame> pending_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;

  // The thread's own (and the constructor's, before the thread reads them).
  std::vector<Family> families_;
  SurfaceFrame shown_;
  std::optional<ui::ColorScheme> portalScheme_;
  std::unique_ptr<ColorSchemePortal> portal_;
  layer::MessageReader reader_;
  int largestScale_ = 0;
  bool gone_ = false;
  bool gtkStarted_ = false;  // GTK 4, for the sign-in dialog
};

}  // namespace

std::optional<std::filesystem::path> layerHelperPath() {
  std::error_code error;
  // The running executable's real path, so that the search depends neither on the working
  // directory nor on PATH. The folder beside it is tried first.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return std::nullopt;
  const std::filesystem::path folder = self.parent_path();
  for (const std::filesystem::path& candidate :
       {folder / kHelperName, folder / TESSARY_LAYER_HELPER_FROM_BIN / kHelperName}) {
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

bool waylandSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable set to an empty string counts as not set, here and for GDK_BACKEND.
  if (!wayland || !*wayland)
    return false;
  const char* backend = std::getenv("GDK_BACKEND");
  if (!backend || !*backend)
    return true;
  // GDK tries the backends in the list's order; "*" is any.
  const std::string_view list(backend);
  // "x11,wayland" gives "x11" and so false; "wayland,x11" gives true. Without a comma find()
  // returns npos and the whole string is taken.
  const std::string_view first = list.substr(0, list.find(','));
  return first == "wayland" || first == "*";
}

std::expected<std::unique_ptr<Surface>, LayerOpenFailure> openLayerSurfaces(
    DesktopRequest request, const std::filesystem::path& helper) {
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
    return std::unexpected(
        LayerOpenFailure{std::string("no socket pair: ") + std::strerror(errno)});
  // The helper's end as its descriptor 3 (dup2 clears close-on-exec there).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], 3);
  // Nothing else of this process's reaches the helper (a descriptor some library opened
  // without close-on-exec: the live page's socket, a file of the account's).
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A blocked or ignored signal stays so across exec. The empty mask and the default actions make
  // sure that the SIGTERM from endHelper() or fail() can end the helper, whatever this process has
  // set for itself.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without these flags posix_spawn() ignores the mask and the defaults set above.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const std::string program = helper.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = 0;
  // Returns the error number instead of setting errno, hence strerror(spawned) below.
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The close that follows matters for noticing the helper's end: as long as this process held a
  // copy of that socket, recv() on the other one would not report end of file.
  posix_spawnattr_destroy(&attributes);
  ::close(sockets[1]);
  if (spawned != 0) {
    ::close(sockets[0]);
    return std::unexpected(
        LayerOpenFailure{program + " could not start: " + std::strerror(spawned)});
  }
  // For failures once the child runs and before LayerSurfaces owns it: closes the socket, ends the
  // child and reaps it.
  auto fail = [&](std::string message) {
    ::close(sockets[0]);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    return std::unexpected(LayerOpenFailure{std::move(message)});
  };

  layer::LayerSetup setup;
  // The same order in which the LayerSurfaces constructor fills families_, so an index means the
  // same family on both sides.
  for (WidgetFamily family : request.settings.families) {
    const SizePoints size = request.sizes.of(family);
    setup.families.push_back({std::string(widgetFamilyName(family)), size.width, size.height});
  }
  setup.corner = cornerOf(request.settings.corner);
  setup.marginX = request.settings.marginX;
  setup.marginY = request.settings.marginY;
  setup.gap = kSurfaceGap;
  setup.output = request.settings.output;
  setup.hasPage = request.pageAddress.has_value();
  setup.hasAccount = request.account != nullptr;
  if (!layer::sendMessage(sockets[0], layer::encode(setup)))
    return fail("the layer-surface helper ended at once");

  layer::MessageReader reader;
  auto answer = receiveOne(sockets[0], reader,
                           std::chrono::steady_clock::now() + std::chrono::seconds(kHelloSeconds));
  if (!answer)
    return fail(answer.error());
  if (answer->kind != layer::MessageKind::hello)
    return fail("the layer-surface helper answered out of turn");
  auto hello = layer::decodeHello(answer->body);
  if (!hello)
    return fail("the layer-surface helper: " + hello.error());
  // The helper's own reason travels back as the message; openDesktopSurfaces() prints it and opens
  // ordinary windows.
  if (!hello->supported)
    return fail(hello->why);
  // Socket and child now belong to the object. The hello's scale serves for every surface until it
  // reports its own.
  return std::make_unique<LayerSurfaces>(std::move(request), sockets[0], child, hello->scale);
}

}  // namespace tessary::widgetkit::desktop
