// A loopback Twitter API v1.1 server for tests, the demo and manual runs: it serves the sample
// timelines, lists, account and profile pictures, the PIN-based OAuth sign-in (request token,
// authorization page, access token), checks every OAuth 1.0a signature, records each request
// and can be told to fail in the ways the real service does.
//
//   tessary::emulator::TwitterEmulator emulator({.credentials = {...}});
//   if (auto started = emulator.start(); !started) { ... }
//   client.baseAddress = emulator.baseAddress();  // "http://127.0.0.1:PORT/1.1/"
//
// The jobs live in units of their own: endpoints.h (routing), oauth_signature.h and
// pin_sign_in.h (the signature check and the sign-in), fault_injection.h, request_log.h,
// picture_server.h and sample_world.h (what is served); this class binds them to a server.
//
// Every member is thread-safe. The server answers on its own threads; stop() (also run by the
// destructor) releases hung and delayed requests and waits for every server thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "emulator/endpoints.h"
#include "emulator/fault_injection.h"
#include "emulator/oauth_signature.h"
#include "emulator/pin_sign_in.h"
#include "emulator/request_log.h"
#include "emulator/sample_data.h"

namespace tessary::emulator {

struct EmulatorOptions {
  int port = 0;  // 0: any free port
  EmulatorCredentials credentials;
  SampleOptions sample;         // pictureBaseAddress is replaced by the emulator's own address
  Clock clock = systemClock();  // also decides when request tokens expire
  RandomSource random = cryptographicRandomSource();
  std::string appName = "Tessary";  // the app the authorization page names
  std::chrono::seconds requestTokenLifetime{900};
  bool printRequests = true;  // one line per request on standard error
  // How many of the latest requests requests() and log() keep.
  std::size_t requestsKept = 1000;
  // Threads answering requests, so at most this many requests are answered (or held by a
  // delay or a hang) at once; the others wait for a thread. Each thread that has answered
  // keeps its own cache of freed memory for as long as the emulator runs.
  std::size_t serverThreads = 8;
  // While this file exists the home timeline answers 503 (for tests of programs that must
  // outlive a failing service while they run in another process); empty: never.
  std::filesystem::path failWhileExists;
  // Where the access tokens its sign-in issues are kept (emulator/sign_in_store.h), so that a
  // restarted emulator accepts them still; empty: they last as long as the emulator.
  std::filesystem::path signInsFile;
};

class TwitterEmulator {
 public:
  explicit TwitterEmulator(EmulatorOptions options = {});
  ~TwitterEmulator();
  TwitterEmulator(const TwitterEmulator&) = delete;
  TwitterEmulator& operator=(const TwitterEmulator&) = delete;

  // Binds 127.0.0.1 and starts serving; fails when the port cannot be bound or it already runs.
  std::expected<void, std::string> start();
  // Idempotent.
  void stop();

  int port() const;
  // "http://127.0.0.1:PORT/1.1/"; empty before start().
  std::string baseAddress() const;
  // "http://127.0.0.1:PORT/profile_images/".
  std::string pictureBaseAddress() const;
  // "http://127.0.0.1:PORT/oauth/", the sign-in's base address.
  std::string oauthBaseAddress() const;

  void setFault(Endpoint endpoint, Fault fault);
  void clearFaults();

  // The latest requests answered (EmulatorOptions::requestsKept), in order (waitForRequests counts
  // every one), so that an emulator serving for weeks stays the same size.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(Endpoint endpoint) const;
  // The same lines as printed: "GET /1.1/statuses/home_timeline.json 200", followed by
  // " token=LABEL" when the request carried a token.
  std::vector<std::string> log() const;
  void clearRequests();
  // Waits until at least `count` requests have been answered or `limit` passes.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds limit) const;
  // Waits until at least `count` requests are being held by a delay or a hang.
  bool waitForHeldRequests(std::size_t count, std::chrono::milliseconds limit) const;

  // The sample the emulator serves (the home timeline grows by one or two statuses per request).
  std::string accountId() const;
  std::string accountScreenName() const;
  // The sign-ins EmulatorOptions::signInsFile holds: those read at start() and those issued
  // since.
  std::size_t signInsKept() const;

  // The path of an endpoint under its base address, e.g. "statuses/home_timeline.json" or,
  // under the OAuth base address, "request_token".
  static std::string endpointPath(Endpoint endpoint);
  // The API endpoint served at `path` under the base address ("lists/ownerships.json"), so
  // that a caller holding a request can find its route; nothing for any other path.
  static std::optional<Endpoint> apiEndpointAt(std::string_view path);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tessary::emulator
