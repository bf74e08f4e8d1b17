// The live page's server, on the loopback interface only: the page and its script and style,
// GET /current.json (the shown entry and its status), GET /events (Server-Sent Events for
// every change), GET /pictures/N/<family>-<scheme>.png (the shown entry's drawings, from
// memory) and POST /reload (asks the host for a new timeline now).
//
//   PageServer server(board, reloads);
//   auto port = server.start(47520);   // "serving http://127.0.0.1:PORT/"
//
// Every request must name the server itself in its Host header (127.0.0.1:PORT), which shuts
// out pages that reach it through a rebound DNS name; POST /reload must come from the page's
// own origin. No path of a request reaches the file system. Handlers run on the server's
// threads; stop() (also run by the destructor) ends open event streams and waits for them.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "widgetkit/live_board.h"
#include "widgetkit/reload_gate.h"

namespace tessary::widgetkit {

class PageServer {
 public:
  PageServer(LiveBoard& board, ReloadGate& reloads);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and serves; the port bound.
  std::expected<int, std::string> start(int port);
  void stop();

  // "http://127.0.0.1:PORT/".
  std::string address() const;

  // The Host header of a request meant for this server: exactly 127.0.0.1:PORT.
  static bool isOwnHost(std::string_view host, int port);
  // The Origin of the server's own page: exactly http://127.0.0.1:PORT.
  static bool isOwnOrigin(std::string_view origin, int port);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tessary::widgetkit
