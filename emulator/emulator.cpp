#include "emulator/emulator.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "base/mutex.h"
#include "emulator/picture_server.h"
#include "emulator/sample_world.h"

namespace tessary::emulator {
namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";

constexpr std::string_view kBadAuthentication =
    R"({"errors":[{"code":32,"message":"Could not authenticate you."}]})";

SignInOptions signInOptions(const EmulatorOptions& options) {
  return {.credentials = options.credentials,
          .clock = options.clock,
          .random = options.random,
          .appName = options.appName,
          .requestTokenLifetime = options.requestTokenLifetime,
          .keptIn = options.signInsFile};
}

}  // namespace

// The server and its routing; every job behind a route is a member with a lock of its own, so
// that no request holds another's lock while it waits, draws or signs.
struct TwitterEmulator::State {
  // Members are initialised in the order they are declared, so options must stay first: the four
  // built from it read the member, as given has been moved from by then.
  explicit State(EmulatorOptions given)
      : options(std::move(given)),
        faults(options.failWhileExists),
        log({.kept = options.requestsKept, .print = options.printRequests}),
        signIns(signInOptions(options)),
        world(options.sample) {}

  const EmulatorOptions options;
  FaultTable faults;
  HeldRequests held;
  RequestLog log;
  SignIns signIns;
  SampleWorld world;
  PictureServer pictures;

  // Guards only the server's life cycle. Handlers take it too, through currentPort(), so it must
  // not be held while waiting for them to finish.
  mutable Mutex mutex;
  bool running GUARDED_BY(mutex) = false;
  int port GUARDED_BY(mutex) = 0;
  // The listening thread uses this server through a raw pointer, so the object has to outlive the
  // join in stop().
  std::unique_ptr<httplib::Server> server GUARDED_BY(mutex);
  std::thread thread GUARDED_BY(mutex);

  int currentPort() const {
    MutexLock lock(mutex);
    return port;
  }
  void handle(const httplib::Request& request, httplib::Response& response);
  // An API endpoint's answer: the signature and token checked, then the world's reply.
  void answerApi(Endpoint endpoint, const httplib::Request& request, RecordedRequest& entry,
                 const Fault& fault, httplib::Response& response);
};

// Runs on the server's worker threads, several at once, so what belongs to one request stays in
// locals. Each path out records the entry once, after the response is filled in.
void TwitterEmulator::State::handle(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest entry;
  entry.method = request.method;
  const std::string_view target = request.target;
  // For "/a.json?count=5" the path is "/a.json" and the query is decoded from "count=5". Without a
  // '?' the search gives npos, and substr then takes the whole target.
  const std::size_t question = target.find('?');
  entry.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos)
    entry.query = decodedForm(target.substr(question + 1));

  // Moves entry into the log, so it may run only once for a request and nothing may read entry
  // afterwards.
  auto finish = [&](int status, std::string body, const std::string& contentType) {
    entry.status = status;
    response.status = status;
    response.set_content(std::move(body), contentType);
    log.record(std::move(entry));
  };

  const std::optional<Endpoint> endpoint = endpointFor(entry.path);
  const bool signIn = endpoint && isSignInEndpoint(*endpoint);
  // An unknown path, or a POST to anything but a sign-in endpoint, gets 404 before the fault table
  // is asked, so it uses up no fault.
  if (!endpoint || (request.method != "GET" && !signIn)) {
    finish(404, errorBody(404), kJsonType);
    return;
  }
  const Fault fault = faults.take(*endpoint).value_or(Fault{});
  // A false result ends the request with 503 before any sign-in, picture or API work is done.
  if (!held.hold(fault.delay, fault.hang)) {
    finish(503, errorBody(503), kJsonType);
    return;
  }

  if (signIn) {
    // Matching the start of the header also accepts a type followed by parameters, such as ";
    // charset=utf-8".
    if (request.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
      entry.form = decodedForm(request.body);
    signIns.answer(*endpoint, request, {currentPort(), world.account()}, entry, fault, response);
    log.record(std::move(entry));
    return;
  }
  if (*endpoint == Endpoint::profileImages) {
    PictureReply reply = pictures.reply(entry.path, world, fault);
    finish(reply.status, std::move(reply.body), reply.contentType);
    return;
  }
  answerApi(*endpoint, request, entry, fault, response);
  log.record(std::move(entry));
}

// Leaves the recording to handle(), so it can fill entry in step by step and return early at each
// refusal.
void TwitterEmulator::State::answerApi(Endpoint endpoint, const httplib::Request& request,
                                       RecordedRequest& entry, const Fault& fault,
                                       httplib::Response& response) {
  auto answer = [&](int status, std::string body) {
    entry.status = status;
    response.status = status;
    response.set_content(std::move(body), kJsonType);
  };
  // The signature covers the URL the client asked for, as it named the host.
  std::string host = request.get_header_value("Host");
  for (char& c : host)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host.ends_with(":80"))
    host.resize(host.size() - 3);
  const EmulatorCredentials& credentials = signIns.credentials();
  const std::string authorization = request.get_header_value("Authorization");
  const std::optional<IssuedToken> known =
      signIns.accessTokenFor(authorizationToken(authorization));
  // For a token that was not issued there is no secret, and the check runs with an empty one. Its
  // outcome is then set aside by unknownToken below.
  const SignatureCheck check =
      verifyOAuthSignature(request.method, "http://" + host + entry.path, entry.query,
                           authorization, credentials.consumerSecret, known ? known->secret : "");
  // Filled in before the first refusal, so the log also shows which key and token a rejected
  // request carried.
  entry.consumerKey = check.consumerKey;
  entry.token = check.token;
  entry.tokenLabel = signIns.labelFor(check.token);
  // Tells only whether the credentials held; a request that is then answered with a fault still
  // counts as authenticated.
  entry.authenticated = check.valid && check.consumerKey == credentials.consumerKey &&
                        !check.token.empty() && known.has_value();

  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(options.clock().time_since_epoch()).count();
  response.set_header("x-rate-limit-limit", "15");
  // The window always ends 900 seconds from now: at 1000 the header says 1900. The remaining count
  // is likewise a fixed 14 or 0 and does not run down.
  response.set_header("x-rate-limit-reset", std::to_string(now + 900));
  // A token the service never issued is named as such, whatever it was signed with.
  const bool unknownToken = !check.token.empty() && !known;
  // A bad signature with a known token, or a wrong consumer key with any token, ends here. The
  // right key with an unissued token passes on to the next check, as does a valid signature with
  // no token at all.
  if ((!check.valid && !unknownToken) || check.consumerKey != credentials.consumerKey) {
    response.set_header("x-rate-limit-remaining", "14");
    answer(401, std::string(kBadAuthentication));
    return;
  }
  if (check.token.empty() || !known) {
    response.set_header("x-rate-limit-remaining", "14");
    answer(401, errorBody(401));
    return;
  }
  response.set_header("x-rate-limit-remaining", fault.status == 429 ? "0" : "14");
  // A fault's status replaces the reply altogether, so its body damage applies only when the
  // status is 0 and the world itself answers 200.
  if (fault.status != 0) {
    answer(fault.status, errorBody(fault.status));
    return;
  }
  ApiReply reply = world.reply(endpoint, entry.query, options.clock());
  if (reply.status == 200)
    reply.body = damagedBody(endpoint, std::move(reply.body), fault.body);
  answer(reply.status, std::move(reply.body));
}

TwitterEmulator::TwitterEmulator(EmulatorOptions options)
    : state_(std::make_unique<State>(std::move(options))) {}

// Handlers hold a plain pointer to State, so the server must have ended before state_ is
// destroyed. A std::thread destroyed while still joinable would also terminate the program.
TwitterEmulator::~TwitterEmulator() {
  stop();
}

// Holds the mutex throughout, so two starts cannot overlap. The port and the running flag are set
// only once the bind has succeeded, so after a failure start() can be called again.
std::expected<void, std::string> TwitterEmulator::start() {
  MutexLock lock(state_->mutex);
  if (state_->running)
    return std::unexpected("the emulator is already running");
  if (auto restored = state_->signIns.restore(); !restored) {
    return std::unexpected("the sign-ins it issued do not read: " + restored.error() +
                           " (remove the file to forget them)");
  }
  auto server = std::make_unique<httplib::Server>();
  // Short keep-alive and read limits keep stop() quick while a client holds a connection.
  server->set_keep_alive_timeout(1);
  server->set_read_timeout(2, 0);
  // Each request occupies a worker while it is held, so serverThreads limits how many can wait or
  // be answered together; 0 is raised to 1. The server takes ownership of the pool.
  server->new_task_queue = [threads = std::max<std::size_t>(state_->options.serverThreads, 1)] {
    return new httplib::ThreadPool(threads);
  };
  // Address reuse for quick restarts, but no port sharing: a second emulator on a busy port
  // must fail rather than split the requests.
  server->set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  State* state = state_.get();
  server->Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
    state->handle(request, response);
  });
  server->Post(".*", [state](const httplib::Request& request, httplib::Response& response) {
    state->handle(request, response);
  });
  const int wanted = state_->options.port;
  // Port 0 lets the system choose a free port, and the bind returns the one chosen. A fixed port
  // that cannot be bound becomes -1, so one test covers both failures.
  const int port = wanted == 0 ? server->bind_to_any_port("127.0.0.1")
                               : (server->bind_to_port("127.0.0.1", wanted) ? wanted : -1);
  if (port <= 0)
    return std::unexpected("cannot listen on 127.0.0.1 port " + std::to_string(wanted));
  state_->port = port;
  // Works on a copy because options is const, and so that each start puts in its own port. The
  // world, the pictures and the held requests start afresh here; the faults and the log carry
  // over.
  SampleOptions sampleOptions = state_->options.sample;
  sampleOptions.pictureBaseAddress =
      "http://127.0.0.1:" + std::to_string(port) + std::string(kPicturePrefix);
  state_->world.reset(std::move(sampleOptions));
  state_->pictures.reset();
  state_->held.reset();
  state_->running = true;
  state_->server = std::move(server);
  httplib::Server* raw = state_->server.get();
  state_->thread = std::thread([raw] { raw->listen_after_bind(); });
  // stop() can only end a listen loop that has begun; wait for it, boundedly.
  for (int i = 0; i < 5000 && !raw->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

// Does nothing unless the emulator is running, so it may be called before start() or twice.
void TwitterEmulator::stop() {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  {
    // Server and thread are moved out under the lock and ended outside it. A handler may be
    // waiting for the mutex in currentPort(), and joining while holding it would deadlock.
    MutexLock lock(state_->mutex);
    if (!state_->running)
      return;
    state_->running = false;
    server = std::move(state_->server);
    thread = std::move(state_->thread);
  }
  // Comes before the join, which waits for the handlers still at work, including those in hold().
  state_->held.release();
  server->stop();
  if (thread.joinable())
    thread.join();
}

int TwitterEmulator::port() const {
  return state_->currentPort();
}

// Empty until a start has succeeded. stop() leaves the port as it was, so the address of the last
// run can still be read afterwards.
std::string TwitterEmulator::baseAddress() const {
  const int current = port();
  return current == 0 ? std::string()
                      : "http://127.0.0.1:" + std::to_string(current) + std::string(kApiPrefix);
}

std::string TwitterEmulator::pictureBaseAddress() const {
  const int current = port();
  return current == 0 ? std::string()
                      : "http://127.0.0.1:" + std::to_string(current) + std::string(kPicturePrefix);
}

std::string TwitterEmulator::oauthBaseAddress() const {
  const int current = port();
  return current == 0 ? std::string()
                      : "http://127.0.0.1:" + std::to_string(current) + std::string(kOAuthPrefix);
}

void TwitterEmulator::setFault(Endpoint endpoint, Fault fault) {
  state_->faults.set(endpoint, fault);
}

void TwitterEmulator::clearFaults() {
  state_->faults.clear();
}

std::vector<RecordedRequest> TwitterEmulator::requests() const {
  return state_->log.requests();
}

std::vector<RecordedRequest> TwitterEmulator::requests(Endpoint endpoint) const {
  std::vector<RecordedRequest> matching;
  // requests() returns a copy, so moving entries out of it leaves the log intact. A path that
  // belongs to no endpoint gives an empty optional, which equals no endpoint.
  for (auto& entry : requests()) {
    if (endpointFor(entry.path) == endpoint)
      matching.push_back(std::move(entry));
  }
  return matching;
}

std::vector<std::string> TwitterEmulator::log() const {
  return state_->log.lines();
}

void TwitterEmulator::clearRequests() {
  state_->log.clear();
}

// Counts entries in the log, which a held request reaches only when its answer is ready;
// waitForHeldRequests() is the one to use for requests still waiting.
bool TwitterEmulator::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  return state_->log.waitForAnswers(count, limit);
}

bool TwitterEmulator::waitForHeldRequests(std::size_t count,
                                          std::chrono::milliseconds limit) const {
  return state_->held.waitForHeld(count, limit);
}

std::string TwitterEmulator::accountId() const {
  return state_->world.account().id;
}

std::string TwitterEmulator::accountScreenName() const {
  return state_->world.account().screenName;
}

std::size_t TwitterEmulator::signInsKept() const {
  return state_->signIns.kept();
}

std::string TwitterEmulator::endpointPath(Endpoint endpoint) {
  return std::string(endpointPathUnderBase(endpoint));
}

std::optional<Endpoint> TwitterEmulator::apiEndpointAt(std::string_view path) {
  return apiEndpointUnderBase(path);
}

}  // namespace tessary::emulator
