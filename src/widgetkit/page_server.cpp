#include "widgetkit/page_server.h"

#include <httplib.h>

#include <atomic>
#include <thread>

#include "widgetkit/live_page.h"

namespace tessary::widgetkit {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLoopback = "127.0.0.1";
// How often an idle event stream gets a comment, so that a closed page is noticed.
constexpr std::chrono::milliseconds kKeepAlive = 15s;

constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void refuse(httplib::Response& response, int status, std::string_view why) {
  response.status = status;
  response.set_content(std::string(why) + "\n", "text/plain; charset=utf-8");
}

std::string eventText(const LiveEvent& event) {
  // The status is one line of JSON, so one data line carries it.
  return "id: " + std::to_string(event.sequence) + "\nevent: " + event.kind +
         "\ndata: " + event.data + "\n\n";
}

}  // namespace

struct PageServer::State {
  LiveBoard& board;
  ReloadGate& reloads;
  httplib::Server server;
  std::thread thread;
  std::atomic<int> port{0};
  std::atomic<bool> stopping{false};

  State(LiveBoard& b, ReloadGate& r) : board(b), reloads(r) {}

  void routes();
};

bool PageServer::isOwnHost(std::string_view host, int port) {
  return port > 0 && host == std::string(kLoopback) + ":" + std::to_string(port);
}

bool PageServer::isOwnOrigin(std::string_view origin, int port) {
  return port > 0 && origin == "http://" + std::string(kLoopback) + ":" + std::to_string(port);
}

void PageServer::State::routes() {
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Referrer-Policy", "no-referrer");
        if (!isOwnHost(request.get_header_value("Host"), port)) {
          refuse(response, 403, "This page answers only at its own address.");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });

  server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
    response.set_header("Cache-Control", "no-store");
    response.set_content(livePageHtml(board.page(), board.status()), "text/html; charset=utf-8");
  });
  server.Get("/page.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-cache");
    response.set_content(std::string(livePageScript()), "text/javascript; charset=utf-8");
  });
  server.Get("/page.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-cache");
    response.set_content(std::string(livePageStyle()), "text/css; charset=utf-8");
  });
  server.Get("/current.json", [this](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(board.status() + "\n", "application/json; charset=utf-8");
  });
  server.Get(R"(/pictures/(\d{1,18})/(system(?:Small|Medium|Large)-(?:light|dark))\.png)",
             [this](const httplib::Request& request, httplib::Response& response) {
               const std::uint64_t shown = std::stoull(request.matches[1].str());
               auto bytes = board.picture(shown, request.matches[2].str());
               if (!bytes) {
                 refuse(response, 404, "No such picture.");
                 return;
               }
               // A number names one drawing for good, so the browser may keep it.
               response.set_header("Cache-Control", "private, max-age=86400, immutable");
               response.set_content(*bytes, "image/png");
             });
  server.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    std::uint64_t seen = board.lastSequence();
    bool greeted = false;
    response.set_chunked_content_provider(
        "text/event-stream", [this, seen, greeted](std::size_t, httplib::DataSink& sink) mutable {
          if (stopping || board.closed())
            return false;
          std::string text;
          if (!greeted) {
            // Reconnect soon after the server comes back.
            text = "retry: 1000\n\n";
            greeted = true;
          } else {
            const auto events = board.eventsAfter(seen, kKeepAlive);
            if (stopping || board.closed())
              return false;
            for (const LiveEvent& event : events) {
              text += eventText(event);
              seen = event.sequence;
            }
            if (text.empty())
              text = ": still here\n\n";
          }
          return sink.write(text.data(), text.size());
        });
  });
  server.Post("/reload", [this](const httplib::Request& request, httplib::Response& response) {
    if (!isOwnOrigin(request.get_header_value("Origin"), port)) {
      refuse(response, 403, "A reload must come from this page.");
      return;
    }
    const ReloadAsk ask = reloads.ask();
    response.status = 202;
    response.set_header("Cache-Control", "no-store");
    response.set_content("{\"reload\":\"" + std::string(reloadAskName(ask)) + "\"}\n",
                         "application/json; charset=utf-8");
  });
}

PageServer::PageServer(LiveBoard& board, ReloadGate& reloads)
    : state_(std::make_unique<State>(board, reloads)) {
  state_->routes();
}

PageServer::~PageServer() {
  stop();
}

std::expected<int, std::string> PageServer::start(int port) {
  if (state_->thread.joinable())
    return std::unexpected("the page server already runs");
  httplib::Server& server = state_->server;
  int bound = -1;
  if (port == 0) {
    bound = server.bind_to_any_port(std::string(kLoopback));
  } else if (server.bind_to_port(std::string(kLoopback), port)) {
    bound = port;
  }
  if (bound <= 0) {
    return std::unexpected("cannot listen on " + std::string(kLoopback) + ":" +
                           std::to_string(port) + " (is another program using the port?)");
  }
  state_->port = bound;
  state_->thread = std::thread([this] { state_->server.listen_after_bind(); });
  return bound;
}

void PageServer::stop() {
  if (!state_->thread.joinable())
    return;
  state_->stopping = true;
  state_->board.close();
  state_->server.stop();
  state_->thread.join();
}

std::string PageServer::address() const {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(state_->port.load()) + "/";
}

}  // namespace tessary::widgetkit
