#include "widgetkit/page_server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <list>
#include <optional>
#include <regex>
#include <thread>

#include "base/mutex.h"
#include "widgetkit/library_answers.h"
#include "widgetkit/live_page.h"
#include "widgetkit/sign_in_desk.h"

namespace tessary::widgetkit {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::string_view kLocalName = "localhost";

// How often an idle event stream gets a comment, so that a proxy in between keeps it open.
constexpr auto kKeepAlive = 15s;
// How often the stream pump looks for news, closed streams and overdue heads while there are
// any of the last two; with none it sleeps until news or a new connection.
constexpr auto kPumpTick = 250ms;
constexpr auto kPumpRest = std::chrono::milliseconds(std::chrono::hours(1));
// A stream suspended this long ago is off the library's loop for sure and may be resumed; one
// suspended more recently is looked at again after this time.
constexpr auto kSuspensionSettles = 20ms;
// A resumed stream whose news nobody has taken this long after its resume, while the library
// still counts it suspended, lost that resume (a busy machine can hold the library's thread
// past the settling time above): it is resumed again.
constexpr auto kResumeLost = 1s;
// A request head must arrive whole within this time; an idle connection is closed after it.
constexpr auto kHeadDeadline = 5s;
constexpr unsigned kIdleSeconds = 5;
constexpr std::size_t kMaxHeaders = 100;
constexpr std::size_t kMaxHeadBytes = 16 * 1024;
// The address with its query: the page's own are a few dozen bytes.
constexpr std::size_t kMaxAddressBytes = 8 * 1024;
// The head must fit in a connection's memory with room to spare for the library's own use;
// a larger head is refused by the library before it reaches us, with the same headers and the
// same kind of reason as ours (library_answers.h).
constexpr std::size_t kConnectionMemory = 32 * 1024;
// The sign-in form's body: "pin=" and a PIN, with room for a pasted space or two.
constexpr std::uint64_t kMaxPinFormBytes = 64;
constexpr std::size_t kMaxStreams = 4;
// Connections are capped well under the process's file limit: the host needs its own files
// (drawings, the manifest, the cache, web reads) whatever the page's visitors do.
constexpr unsigned kMostConnections = 64;
constexpr unsigned kFewestConnections = 8;
constexpr long kFilesKeptForTheHost = 128;
// Once this close to the cap, a new connection closes the oldest one that is not in the
// middle of a request, so that a flood of idle sockets cannot shut the page out.
constexpr unsigned kEvictionMargin = 8;

constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// The sign-in page posts its forms to itself and runs no script.
constexpr std::string_view kSignInContentSecurityPolicy =
    "default-src 'none'; style-src 'self'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

std::string eventText(const LiveEvent& event) {
  // The status is one line of JSON, so one data line carries it.
  return "id: " + std::to_string(event.sequence) + "\nevent: " + event.kind +
         "\ndata: " + event.data + "\n\n";
}

bool matchesAddress(std::string_view text, std::string_view prefix, int port) {
  if (port <= 0)
    return false;
  const std::string portText = ":" + std::to_string(port);
  for (std::string_view name : {kLoopback, kLocalName}) {
    if (text == std::string(prefix) + std::string(name) + portText)
      return true;
  }
  return false;
}

unsigned connectionCap() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
    return kMostConnections;
  const long spare = (static_cast<long>(files.rlim_cur) - kFilesKeptForTheHost) / 2;
  return static_cast<unsigned>(
      std::clamp<long>(spare, kFewestConnections, static_cast<long>(kMostConnections)));
}

using Headers = std::vector<std::pair<std::string_view, std::string_view>>;

Headers headersOf(MHD_Connection* connection, MHD_ValueKind kind) {
  Headers headers;
  MHD_get_connection_values_n(
      connection, kind,
      [](void* into, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
         std::size_t valueSize) {
        static_cast<Headers*>(into)->emplace_back(
            std::string_view(key, keySize),
            value == nullptr ? std::string_view() : std::string_view(value, valueSize));
        return MHD_YES;
      },
      &headers);
  return headers;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<std::string_view> valuesOf(const Headers& headers, std::string_view name) {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : headers) {
    if (sameName(key, name))
      values.push_back(value);
  }
  return values;
}

bool hasControlByte(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

// One TCP connection, from its accept to its close (the library's socket context).
struct PageServer::Link {
  int fd = -1;
  SteadyClock::time_point since;  // when the head now awaited began
  bool inRequest = false;         // a head was read and its answer is under way
  bool stream = false;            // an event stream: no deadline, never evicted
  bool shut = false;              // already told to close
};

// One open event stream. The library's thread takes `pending` out through the response
// callback; the pump puts news in and resumes the connection.
struct PageServer::Stream {
  MHD_Connection* connection = nullptr;
  int fd = -1;
  std::uint64_t seen = 0;
  std::string pending;
  SteadyClock::time_point lastWrite;
  // Since when news (in `pending` or in the socket's send queue) have waited with nothing of
  // them taken by the client, and how much the send queue held when last looked at.
  SteadyClock::time_point waitingSince;
  int queued = 0;
  bool suspended = false;
  // When the response callback suspended it: the library finishes that suspension after the
  // callback returns, and a resume before then can leave the connection off its loop for good.
  SteadyClock::time_point suspendedAt;
  // When the pump last resumed it; the response callback clears it once it runs again.
  std::optional<SteadyClock::time_point> resumedAt;
  bool ended = false;
  PageServer::State* state = nullptr;
};

// A sign-in form's body as it arrives; the request's state while it does.
struct FormBody {
  std::string bytes;
  std::uint64_t expected = 0;
};

struct PageServer::State {
  LiveBoard& board;
  ReloadGate& reloads;
  MHD_Daemon* daemon = nullptr;
  std::thread pump;
  std::atomic<int> port{0};
  std::atomic<bool> stopping{false};
  unsigned cap = kMostConnections;
  const StreamLimits limits;

  Mutex mutex;
  std::list<Link> links GUARDED_BY(mutex);
  std::list<Stream> streams GUARDED_BY(mutex);
  std::shared_ptr<SignInDesk> signIn GUARDED_BY(mutex);

  State(LiveBoard& b, ReloadGate& r, StreamLimits l) : board(b), reloads(r), limits(l) {}

  std::shared_ptr<SignInDesk> desk() {
    MutexLock lock(mutex);
    return signIn;
  }

  MHD_Result handle(MHD_Connection* connection, std::string_view url, std::string_view method,
                    const char* upload, std::size_t* uploadSize, void** requestState);
  MHD_Result signInRoute(MHD_Connection* connection, std::string_view url, std::string_view method,
                         const Headers& headers, void** requestState);
  MHD_Result takeForm(MHD_Connection* connection, FormBody& body, const char* upload,
                      std::size_t* uploadSize, void** requestState);
  MHD_Result openStream(MHD_Connection* connection, Link* link, bool head);
  void pumpStreams(std::uint64_t seen, std::uint64_t wakes);
  void closeOverdue(SteadyClock::time_point now) REQUIRES(mutex);
  void closeIfStalled(Stream& stream, SteadyClock::time_point now) REQUIRES(mutex);
  void onConnection(MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode);
};

namespace {

MHD_Result answer(MHD_Connection* connection, unsigned status, std::string_view type,
                  std::string_view body,
                  std::initializer_list<std::pair<const char*, std::string>> headers = {}) {
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr)
    return MHD_NO;
  addSecurityHeaders(response);
  MHD_add_response_header(response, "Content-Type", std::string(type).c_str());
  for (const auto& [name, value] : headers)
    MHD_add_response_header(response, name, value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result refuse(MHD_Connection* connection, unsigned status, std::string_view why) {
  return answer(connection, status, "text/plain; charset=utf-8", std::string(why) + "\n",
                {{"Cache-Control", "no-store"}});
}

const std::regex& picturePath() {
  static const std::regex path(
      R"(/pictures/(\d{1,18})/(system(?:Small|Medium|Large)-(?:light|dark))\.png)");
  return path;
}

}  // namespace

bool PageServer::isOwnHost(std::string_view host, int port) {
  return matchesAddress(host, "", port);
}

bool PageServer::isOwnOrigin(std::string_view origin, int port) {
  return matchesAddress(origin, "http://", port);
}

MHD_Result PageServer::State::handle(MHD_Connection* connection, std::string_view url,
                                     std::string_view method, const char* upload,
                                     std::size_t* uploadSize, void** requestState) {
  // The first call comes with the head alone: everything is decided here, before any byte
  // of a body is read. An answer queued now makes the library drop the rest of the request.
  // Only the sign-in form, once its head passed every check, has its (bounded) body read.
  if (*requestState != nullptr && *requestState != this)
    return takeForm(connection, *static_cast<FormBody*>(*requestState), upload, uploadSize,
                    requestState);
  if (*requestState != nullptr)
    return MHD_NO;  // a body the answer already refused
  *requestState = this;

  const MHD_ConnectionInfo* context =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  Link* link = context != nullptr ? static_cast<Link*>(context->socket_context) : nullptr;
  if (link != nullptr) {
    MutexLock lock(mutex);
    link->inRequest = true;
  }

  // The library hands the query over apart from the path, as arguments.
  std::size_t addressBytes = url.size();
  for (const auto& [key, value] : headersOf(connection, MHD_GET_ARGUMENT_KIND))
    addressBytes += key.size() + value.size() + 2;
  if (addressBytes > kMaxAddressBytes)
    return refuse(connection, 414, "The request's address is too long.");

  const Headers headers = headersOf(connection, MHD_HEADER_KIND);
  std::size_t headBytes = addressBytes + method.size();
  for (const auto& [key, value] : headers)
    headBytes += key.size() + value.size() + 4;
  if (headers.size() > kMaxHeaders || headBytes > kMaxHeadBytes)
    return refuse(connection, 431, "The request's head is too large.");

  const auto hosts = valuesOf(headers, "Host");
  if (hosts.size() != 1 || hasControlByte(hosts.front()))
    return refuse(connection, 400, "A request names one host.");
  if (!isOwnHost(hosts.front(), port))
    return refuse(connection, 403, "This page answers only at its own address.");
  // A browser says where a request comes from; only the page itself (or the user typing the
  // address) may use it, whatever the route.
  // The value is a structured-field token, compared exactly; anything but the two values that
  // mean "this page" or "the user" (another case, a list, a value of a later version) is
  // refused rather than guessed at.
  for (std::string_view site : valuesOf(headers, "Sec-Fetch-Site")) {
    if (site != "same-origin" && site != "none")
      return refuse(connection, 403, "This page answers only to itself.");
  }

  const bool isGet = method == MHD_HTTP_METHOD_GET || method == MHD_HTTP_METHOD_HEAD;
  if (url == "/sign-in" || url == "/sign-in.css" || url.starts_with("/sign-in/") ||
      url == "/sign-out") {
    if (isGet || method == MHD_HTTP_METHOD_POST)
      return signInRoute(connection, url, method, headers, requestState);
  }
  if (method == MHD_HTTP_METHOD_POST && url == "/reload") {
    const auto origins = valuesOf(headers, "Origin");
    if (origins.size() != 1 || !isOwnOrigin(origins.front(), port))
      return refuse(connection, 403, "A reload must come from this page.");
    if (!valuesOf(headers, "Transfer-Encoding").empty())
      return refuse(connection, 413, "A reload carries no body.");
    for (std::string_view length : valuesOf(headers, "Content-Length")) {
      std::uint64_t bytes = 0;
      auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
      if (error != std::errc() || end != length.data() + length.size() || bytes > 0)
        return refuse(connection, 413, "A reload carries no body.");
    }
    const ReloadAsk ask = reloads.ask();
    return answer(connection, 202, "application/json; charset=utf-8",
                  "{\"reload\":\"" + std::string(reloadAskName(ask)) + "\"}\n",
                  {{"Cache-Control", "no-store"}});
  }
  if (!isGet)
    return refuse(connection, 404, "Not found.");

  if (url == "/") {
    return answer(connection, 200, "text/html; charset=utf-8",
                  livePageHtml(board.page(), board.status()),
                  {{"Content-Security-Policy", std::string(kContentSecurityPolicy)},
                   {"Cache-Control", "no-store"}});
  }
  if (url == "/page.js") {
    return answer(connection, 200, "text/javascript; charset=utf-8", livePageScript(),
                  {{"Cache-Control", "no-cache"}});
  }
  if (url == "/page.css") {
    return answer(connection, 200, "text/css; charset=utf-8", livePageStyle(),
                  {{"Cache-Control", "no-cache"}});
  }
  if (url == "/current.json") {
    return answer(connection, 200, "application/json; charset=utf-8", board.status() + "\n",
                  {{"Cache-Control", "no-store"}});
  }
  if (url == "/events")
    return openStream(connection, link, method == MHD_HTTP_METHOD_HEAD);
  std::match_results<std::string_view::const_iterator> match;
  if (std::regex_match(url.begin(), url.end(), match, picturePath())) {
    const std::uint64_t shown = std::stoull(match[1].str());
    auto bytes = board.picture(shown, match[2].str());
    if (!bytes)
      return refuse(connection, 404, "No such picture.");
    // A number names one drawing for good, so the browser may keep it.
    return answer(connection, 200, "image/png", *bytes,
                  {{"Cache-Control", "private, max-age=86400, immutable"}});
  }
  return refuse(connection, 404, "Not found.");
}

// The sign-in page and its forms; the Host and Sec-Fetch-Site checks have passed. A form
// must come from the page's own origin; start, cancel and sign out carry no body, the PIN's
// form a short one whose length is known from its head.
MHD_Result PageServer::State::signInRoute(MHD_Connection* connection, std::string_view url,
                                          std::string_view method, const Headers& headers,
                                          void** requestState) {
  std::shared_ptr<SignInDesk> account = desk();
  if (!account)
    return refuse(connection, 404, "Not found.");
  if (method != MHD_HTTP_METHOD_POST) {
    if (url == "/sign-in.css") {
      return answer(connection, 200, "text/css; charset=utf-8", SignInDesk::style(),
                    {{"Cache-Control", "no-cache"}});
    }
    if (url == "/sign-in") {
      return answer(connection, 200, "text/html; charset=utf-8", account->page(),
                    {{"Content-Security-Policy", std::string(kSignInContentSecurityPolicy)},
                     {"Cache-Control", "no-store"}});
    }
    return refuse(connection, 404, "Not found.");
  }
  const bool pinForm = url == "/sign-in/pin";
  if (!pinForm && url != "/sign-in/start" && url != "/sign-in/cancel" && url != "/sign-out")
    return refuse(connection, 404, "Not found.");
  const auto origins = valuesOf(headers, "Origin");
  if (origins.size() != 1 || !isOwnOrigin(origins.front(), port))
    return refuse(connection, 403, "The sign-in must come from this page.");
  if (!valuesOf(headers, "Transfer-Encoding").empty())
    return refuse(connection, 413, "The sign-in's forms give their length.");
  const auto lengths = valuesOf(headers, "Content-Length");
  std::uint64_t bytes = 0;
  for (std::string_view length : lengths) {
    auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
    if (error != std::errc() || end != length.data() + length.size() ||
        bytes > (pinForm ? kMaxPinFormBytes : 0) || lengths.size() > 1)
      return refuse(connection, 413, "The sign-in form holds a PIN alone.");
  }
  if (pinForm) {
    if (lengths.empty())
      return refuse(connection, 411, "The sign-in form gives its length.");
    const auto types = valuesOf(headers, "Content-Type");
    if (types.size() != 1 || !types.front().starts_with("application/x-www-form-urlencoded"))
      return refuse(connection, 415, "The sign-in form is a plain form.");
    // The body comes in the calls that follow (takeForm), at most `bytes` of it.
    *requestState = new FormBody{{}, bytes};
    return MHD_YES;
  }
  if (url == "/sign-in/start")
    account->start();
  else if (url == "/sign-in/cancel")
    account->cancel();
  else
    account->signOut();
  return answer(connection, 303, "text/plain; charset=utf-8", "See /sign-in\n",
                {{"Location", "/sign-in"}, {"Cache-Control", "no-store"}});
}

MHD_Result PageServer::State::takeForm(MHD_Connection* connection, FormBody& body,
                                       const char* upload, std::size_t* uploadSize,
                                       void** requestState) {
  if (*uploadSize > 0) {
    // Past the length its head gave: refused whole, nothing of it used.
    if (body.bytes.size() + *uploadSize > body.expected) {
      body.bytes.assign(body.expected + 1, '\0');
    } else {
      body.bytes.append(upload, *uploadSize);
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  std::unique_ptr<FormBody> done(static_cast<FormBody*>(*requestState));
  *requestState = this;
  if (done->bytes.size() > done->expected)
    return refuse(connection, 413, "The sign-in form holds a PIN alone.");
  std::string pin = SignInDesk::pinOfForm(done->bytes);
  std::fill(done->bytes.begin(), done->bytes.end(), '\0');
  if (auto account = desk())
    account->submitPin(std::move(pin));
  return answer(connection, 303, "text/plain; charset=utf-8", "See /sign-in\n",
                {{"Location", "/sign-in"}, {"Cache-Control", "no-store"}});
}

MHD_Result PageServer::State::openStream(MHD_Connection* connection, Link* link, bool head) {
  // A HEAD asks for the stream's head alone: no slot, no body (a stream's would be chunked).
  if (head)
    return answer(connection, 200, "text/event-stream", "", {{"Cache-Control", "no-store"}});
  Stream* stream = nullptr;
  {
    MutexLock lock(mutex);
    if (stopping || link == nullptr || streams.size() >= kMaxStreams) {
      // Outside the lock below: the answer is queued by this thread alone.
      stream = nullptr;
    } else {
      streams.emplace_back();
      stream = &streams.back();
      stream->connection = connection;
      stream->fd = link->fd;
      stream->seen = board.lastSequence();
      // Reconnect soon after the server comes back.
      stream->pending = "retry: 1000\n\n";
      stream->lastWrite = SteadyClock::now();
      stream->waitingSince = stream->lastWrite;
      stream->state = this;
      link->stream = true;
    }
  }
  if (stream == nullptr)
    return refuse(connection, 503, "Too many pages are open.");

  MHD_Response* response = MHD_create_response_from_callback(
      MHD_SIZE_UNKNOWN, 4096,
      [](void* cls, std::uint64_t, char* buffer, std::size_t most) -> ssize_t {
        auto* stream = static_cast<Stream*>(cls);
        MutexLock lock(stream->state->mutex);
        stream->resumedAt.reset();
        if (!stream->pending.empty()) {
          const std::size_t count = std::min(most, stream->pending.size());
          std::memcpy(buffer, stream->pending.data(), count);
          stream->pending.erase(0, count);
          stream->waitingSince = SteadyClock::now();
          return static_cast<ssize_t>(count);
        }
        if (stream->ended)
          return MHD_CONTENT_READER_END_OF_STREAM;
        // Nothing to say: the connection waits, off the library's loop, until the pump has
        // news (the lock is held so that the pump cannot resume it before it is suspended).
        stream->suspended = true;
        stream->suspendedAt = SteadyClock::now();
        MHD_suspend_connection(stream->connection);
        return 0;
      },
      stream,
      [](void* cls) {
        auto* stream = static_cast<Stream*>(cls);
        State* state = stream->state;
        MutexLock lock(state->mutex);
        state->streams.remove_if([stream](const Stream& s) { return &s == stream; });
      });
  if (response == nullptr) {
    MutexLock lock(mutex);
    streams.remove_if([stream](const Stream& s) { return &s == stream; });
    return MHD_NO;
  }
  addSecurityHeaders(response);
  MHD_add_response_header(response, "Content-Type", "text/event-stream");
  MHD_add_response_header(response, "Cache-Control", "no-store");
  // A stream waits for news as long as the page is open; the pump notices when it closes.
  MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, 0u);
  const MHD_Result queued = MHD_queue_response(connection, 200, response);
  MHD_destroy_response(response);
  return queued;
}

namespace {

// What the library itself holds of a connection's suspension (our own flag says what we asked).
bool suspendedInLibrary(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_SUSPENDED);
  return info != nullptr && info->suspended == MHD_YES;
}

}  // namespace

void PageServer::State::closeOverdue(SteadyClock::time_point now) {
  for (Link& link : links) {
    if (!link.inRequest && !link.stream && !link.shut && now - link.since > kHeadDeadline) {
      ::shutdown(link.fd, SHUT_RDWR);
      link.shut = true;
    }
  }
}

void PageServer::State::closeIfStalled(Stream& stream, SteadyClock::time_point now) {
  if (stream.ended)
    return;
  // What the kernel still holds for the client counts too: a page that stops reading fills
  // the socket's send queue (a few MB) before anything waits here.
  int queued = 0;
  if (::ioctl(stream.fd, SIOCOUTQ, &queued) != 0 || queued < 0)
    queued = 0;
  const std::size_t waiting = stream.pending.size() + static_cast<std::size_t>(queued);
  // Nothing waits, or the client took some of the queue: it reads.
  if (waiting == 0 || queued < stream.queued)
    stream.waitingSince = now;
  stream.queued = queued;
  if (waiting <= limits.mostPendingBytes && now - stream.waitingSince < limits.stallLimit)
    return;
  // The client stopped reading: its news go, and its socket closes, which frees the slot once
  // the library lets the connection go.
  std::string().swap(stream.pending);
  stream.ended = true;
  for (Link& link : links) {
    if (link.fd == stream.fd && !link.shut) {
      ::shutdown(link.fd, SHUT_RDWR);
      link.shut = true;
    }
  }
}

// `seen` and `wakes`: the board's last event and wake count when the server began to accept,
// so at most what any stream has seen and any connection has woken. Taken on the pump's own
// thread instead, which a busy machine can start late, they could pass over news published
// after a stream opened (that stream would never get them) or a connection's wake.
void PageServer::State::pumpStreams(std::uint64_t seen, std::uint64_t wakes) {
  bool watching = false;
  bool settling = false;
  while (!stopping) {
    const auto events = board.eventsAfter(seen,
                                          settling   ? std::chrono::milliseconds(kSuspensionSettles)
                                          : watching ? kPumpTick
                                                     : kPumpRest,
                                          wakes);
    if (stopping)
      break;
    if (!events.empty())
      seen = events.back().sequence;
    const auto now = SteadyClock::now();
    MutexLock lock(mutex);
    settling = false;
    for (Stream& stream : streams) {
      for (const LiveEvent& event : events) {
        if (event.sequence > stream.seen && !stream.ended) {
          stream.pending += eventText(event);
          stream.seen = event.sequence;
        }
      }
      if (stream.pending.empty() && !stream.ended && now - stream.lastWrite >= kKeepAlive)
        stream.pending = ": still here\n\n";
      if (!stream.pending.empty())
        stream.lastWrite = now;
      closeIfStalled(stream, now);
      // A suspended connection is off the library's loop, so its closing is looked for here.
      pollfd watched{stream.fd, POLLRDHUP, 0};
      if (::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)))
        stream.ended = true;
      if (stream.suspended && (stream.ended || !stream.pending.empty())) {
        if (SteadyClock::now() - stream.suspendedAt < kSuspensionSettles) {
          settling = true;
          continue;
        }
        stream.suspended = false;
        stream.resumedAt = now;
        MHD_resume_connection(stream.connection);
      } else if (stream.resumedAt && now - *stream.resumedAt >= kResumeLost &&
                 suspendedInLibrary(stream.connection)) {
        stream.resumedAt = now;
        MHD_resume_connection(stream.connection);
      }
    }
    closeOverdue(now);
    watching =
        !streams.empty() || std::ranges::any_of(links, [](const Link& link) { return !link.shut; });
    // A new connection wakes the board under this lock: one that came after this look cuts the
    // next wait short, even if it came before that wait began.
    wakes = board.wakes();
  }
}

void PageServer::State::onConnection(MHD_Connection* connection, void** context,
                                     MHD_ConnectionNotificationCode code) {
  MutexLock lock(mutex);
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    auto* link = static_cast<Link*>(*context);
    links.remove_if([link](const Link& l) { return &l == link; });
    *context = nullptr;
    return;
  }
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  links.push_back(Link{info != nullptr ? info->connect_fd : -1, SteadyClock::now()});
  *context = &links.back();
  // A resting pump must start watching this one's head deadline.
  board.wake();
  if (links.size() + kEvictionMargin < cap)
    return;
  // The oldest connection without a request under way makes room (a page that reconnects
  // gets in; a socket held open for nothing does not keep it out).
  for (Link& link : links) {
    if (!link.inRequest && !link.stream && !link.shut && link.fd >= 0 && &link != &links.back()) {
      ::shutdown(link.fd, SHUT_RDWR);
      link.shut = true;
      break;
    }
  }
}

PageServer::PageServer(LiveBoard& board, ReloadGate& reloads, StreamLimits limits)
    : state_(std::make_unique<State>(board, reloads, limits)) {}

void PageServer::offerSignIn(std::shared_ptr<AccountActions> account) {
  auto desk = account ? std::make_shared<SignInDesk>(std::move(account)) : nullptr;
  MutexLock lock(state_->mutex);
  state_->signIn = std::move(desk);
}

PageServer::~PageServer() {
  stop();
}

std::expected<int, std::string> PageServer::start(int port) {
  if (state_->daemon != nullptr)
    return std::unexpected("the page server already runs");
  const std::string refusal = "cannot listen on " + std::string(kLoopback) + ":" +
                              std::to_string(port) +
                              ": the port is taken (choose another with --port or the "
                              "serve_port setting)";
  // Our own socket: the address may be reused after an earlier run's closed connections, but
  // never shared with a live socket (no SO_REUSEPORT), so a taken port is refused.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0)
    return std::unexpected("cannot open a socket: " + std::string(std::strerror(errno)));
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0) {
    const int error = errno;
    ::close(listener);
    if (error == EADDRINUSE)
      return std::unexpected(refusal);
    return std::unexpected("cannot listen on " + std::string(kLoopback) + ":" +
                           std::to_string(port) + ": " + std::strerror(error));
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int bound = ntohs(address.sin_port);

  State& state = *state_;
  state.stopping = false;
  state.port = bound;
  state.cap = connectionCap();
  const std::uint64_t seen = state.board.lastSequence();
  const std::uint64_t wakes = state.board.wakes();
  state.daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0,
      [](void*, const sockaddr* peer, socklen_t) {
        // The socket is bound to loopback; this holds even if that ever changed.
        const auto* from = reinterpret_cast<const sockaddr_in*>(peer);
        return peer->sa_family == AF_INET && from->sin_addr.s_addr == htonl(INADDR_LOOPBACK)
                   ? MHD_YES
                   : MHD_NO;
      },
      nullptr,
      [](void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
         const char* upload, std::size_t* uploadSize, void** requestState) {
        const OwnAnswers ours;
        return static_cast<State*>(cls)->handle(connection, url, method, upload, uploadSize,
                                                requestState);
      },
      &state, MHD_OPTION_LISTEN_SOCKET, listener, MHD_OPTION_CONNECTION_LIMIT, state.cap,
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      kConnectionMemory, MHD_OPTION_NOTIFY_CONNECTION,
      static_cast<MHD_NotifyConnectionCallback>([](void* cls, MHD_Connection* connection,
                                                   void** context,
                                                   MHD_ConnectionNotificationCode code) {
        static_cast<State*>(cls)->onConnection(connection, context, code);
      }),
      &state, MHD_OPTION_NOTIFY_COMPLETED,
      static_cast<MHD_RequestCompletedCallback>([](void* cls, MHD_Connection* connection,
                                                   void** requestState,
                                                   MHD_RequestTerminationCode) {
        // A kept-alive connection now waits for its next head, under the same deadline.
        auto* state = static_cast<State*>(cls);
        // A form whose body never came whole.
        if (requestState != nullptr && *requestState != nullptr && *requestState != state) {
          delete static_cast<FormBody*>(*requestState);
          *requestState = nullptr;
        }
        const MHD_ConnectionInfo* context =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (context == nullptr || context->socket_context == nullptr)
          return;
        MutexLock lock(state->mutex);
        auto* link = static_cast<Link*>(context->socket_context);
        link->inRequest = false;
        link->since = SteadyClock::now();
      }),
      &state, MHD_OPTION_END);
  if (state.daemon == nullptr) {
    ::close(listener);
    return std::unexpected("cannot start the page server on " + std::string(kLoopback) + ":" +
                           std::to_string(bound));
  }
  state.pump = std::thread([&state, seen, wakes] { state.pumpStreams(seen, wakes); });
  return bound;
}

void PageServer::stop() {
  State& state = *state_;
  if (state.daemon == nullptr)
    return;
  state.stopping = true;
  state.board.close();
  if (state.pump.joinable())
    state.pump.join();
  // Every stream ends now; the library may not be stopped while one is suspended.
  for (int round = 0; round < 200; ++round) {
    {
      MutexLock lock(state.mutex);
      if (state.streams.empty())
        break;
      for (Stream& stream : state.streams) {
        stream.ended = true;
        if (stream.suspended) {
          stream.suspended = false;
          stream.resumedAt = SteadyClock::now();
          MHD_resume_connection(stream.connection);
        } else if (stream.resumedAt && round % 20 == 19 && suspendedInLibrary(stream.connection)) {
          MHD_resume_connection(stream.connection);
        }
      }
      // Live sockets close at once, whatever their clients are doing.
      for (Link& link : state.links) {
        if (!link.shut && link.fd >= 0) {
          ::shutdown(link.fd, SHUT_RDWR);
          link.shut = true;
        }
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  MHD_stop_daemon(state.daemon);
  state.daemon = nullptr;
}

std::string PageServer::address() const {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(state_->port.load()) + "/";
}

}  // namespace tessary::widgetkit
