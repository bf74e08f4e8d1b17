// The live page's server, on the loopback interface only: the page and its script and style,
// GET /current.json (the shown entry and its status), GET /events (Server-Sent Events for
// every change), GET /pictures/N/<family>-<scheme>.png (the shown entry's drawings, from
// memory), POST /reload (asks the host for a new timeline now) and, once offered, the sign-in
// page and its forms.
//
//   PageServer server(board, reloads);
//   auto port = server.start(47520);   // "serving http://127.0.0.1:PORT/"
//
// Every request must name the server itself in its Host header (127.0.0.1:PORT or
// localhost:PORT), which shuts out pages that reach it through a rebound DNS name; a browser's
// cross-site or same-site request is refused on every route; POST /reload must come from the
// page's own origin and carry no body. A HEAD answer has no body. Every answer, the refusals
// the library gives by itself included, carries the same security headers (library_answers.h). One
// event-driven thread serves every connection, so open event streams (at most four) never keep the
// page from answering; heads, bodies, connections and idle time are bounded (the .cpp's constants).
// No path of a request reaches the file system. stop() (also run by the destructor) closes every
// socket at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "widgetkit/account_actions.h"
#include "widgetkit/live_board.h"
#include "widgetkit/reload_gate.h"

namespace tessary::widgetkit {

// How long and how much an event stream may keep unread (waiting here or in the socket's send
// queue) before it is closed and its place freed: a page that stops reading holds no slot and
// no memory for long.
struct StreamLimits {
  std::chrono::milliseconds stallLimit{30'000};  // news waiting this long untaken
  std::size_t mostPendingBytes = 256 * 1024;     // news waiting beyond this many bytes
};

class PageServer {
 public:
  explicit PageServer(LiveBoard& board, ReloadGate& reloads, StreamLimits limits = {});
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and serves; the port bound. A port that another
  // socket holds is refused, with the settings that choose another.
  std::expected<int, std::string> start(int port);
  void stop();

  // "http://127.0.0.1:PORT/".
  std::string address() const;

  // Serves the sign-in page (GET /sign-in) and its forms (POST /sign-in/start, /sign-in/pin,
  // /sign-in/cancel, /sign-out) for the account; any thread, before or after start().
  void offerSignIn(std::shared_ptr<AccountActions> account);

  // The Host header of a request meant for this server: exactly 127.0.0.1:PORT or
  // localhost:PORT (the same machine by definition).
  static bool isOwnHost(std::string_view host, int port);
  // The Origin of the server's own page: exactly http://127.0.0.1:PORT or http://localhost:PORT.
  static bool isOwnOrigin(std::string_view origin, int port);

 private:
  struct Link;
  struct Stream;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tessary::widgetkit
