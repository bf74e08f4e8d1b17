#include "twitter_service/api/twitter_client.h"

#include <curl/curl.h>
#include <simdjson.h>

#include <deque>
#include <expected>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "twitter_service/api/http_transfer.h"

namespace tessary::api {
namespace {

// The API's own explanation from an error body: {"errors":[{"code":..,"message":".."}]},
// or the older {"error":".."}.
std::string apiMessage(const std::string& body) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(body).get(root) != simdjson::SUCCESS)
    return {};
  simdjson::dom::array errors;
  if (root["errors"].get(errors) == simdjson::SUCCESS) {
    for (simdjson::dom::element error : errors) {
      std::string_view message;
      if (error["message"].get(message) == simdjson::SUCCESS)
        return std::string(message);
    }
  }
  std::string_view message;
  if (root["error"].get(message) == simdjson::SUCCESS)
    return std::string(message);
  return {};
}

// Why `body` is not one JSON text, or SUCCESS. The depth limit is the readers' own.
simdjson::error_code jsonTextError(const std::string& body) {
  simdjson::dom::parser parser;
  return parser.parse(body).error();
}

struct Queued {
  Request request;
  ReplyHandler onReply;
};

// What the client thread needs to sign and send; copied into the thread so that it never
// reaches back into the client object.
struct Signer {
  ClientConfig config;
  std::optional<UserToken> token;
};

std::string joinAddress(std::string_view base, std::string_view path) {
  std::string address(base);
  if (!address.empty() && address.back() != '/')
    address += '/';
  return address + std::string(path);
}

Reply send(CURL* curl, const Signer& signer, const Request& request) {
  std::string query;
  for (const auto& parameter : request.parameters) {
    if (!query.empty())
      query += '&';
    query += oauth::percentEncode(parameter.name) + "=" + oauth::percentEncode(parameter.value);
  }
  std::string url = joinAddress(signer.config.baseAddress, request.path);
  if (!query.empty())
    url += "?" + query;

  const std::string nonce = signer.config.nonceSource ? signer.config.nonceSource() : "";
  if (nonce.empty())
    return std::unexpected(Error::network("no random source for the nonce"));
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(signer.config.clock().time_since_epoch());
  oauth::Credentials credentials{signer.config.consumerKey, signer.config.consumerSecret,
                                 signer.token ? signer.token->token : "",
                                 signer.token ? signer.token->secret : ""};
  auto header = oauth::authorizationHeader("GET", url, {}, credentials, nonce,
                                           std::to_string(seconds.count()));
  if (!header)
    return std::unexpected(Error::network("bad API address: " + header.error()));

  TransferRequest transfer;
  transfer.url = url;
  transfer.headers = {"Authorization: " + *header, "Accept: application/json"};
  transfer.timeLimit = signer.config.timeLimit;
  transfer.userAgent = "tessary-widget";
  transfer.acceptCompressed = true;
  auto reply = performTransfer(curl, transfer);
  if (!reply) {
    if (reply.error().kind == TransferFailure::Kind::tooLarge)
      return std::unexpected(Error::network("reply too large"));
    return std::unexpected(Error::network(reply.error().detail));
  }
  if (reply->status < 200 || reply->status > 299) {
    std::string message = apiMessage(reply->body);
    if (message.empty())
      message = reply->reason;
    return std::unexpected(Error::status(static_cast<int>(reply->status), message));
  }
  // A success that is not JSON (a proxy's page, a cut-off body) is the request's failure: the
  // callers only ever read JSON, and their reading errors are kept for JSON they cannot use.
  if (auto error = jsonTextError(reply->body); error != simdjson::SUCCESS) {
    return std::unexpected(
        Error::notJson(static_cast<int>(reply->status), simdjson::error_message(error)));
  }
  return std::move(reply->body);
}

// The queue between the callers and the client thread. The thread holds it by shared
// pointer, so a thread left to finish on its own never touches a destroyed client.
struct RequestQueue {
  Mutex mutex;
  CondVar wake;
  std::deque<Queued> requests GUARDED_BY(mutex);
  bool closing GUARDED_BY(mutex) = false;
};

void serve(std::shared_ptr<RequestQueue> queue, Signer signer) {
  const CurlHandle curl = makeCurlHandle();
  for (;;) {
    Queued queued;
    {
      MutexLock lock(queue->mutex);
      while (!queue->closing && queue->requests.empty())
        queue->wake.wait(queue->mutex);
      if (queue->requests.empty())
        break;  // closing, and everything asked for is done
      queued = std::move(queue->requests.front());
      queue->requests.pop_front();
    }
    Reply reply = curl == nullptr ? Reply(std::unexpected(Error::network("no transfer handle")))
                                  : send(curl.get(), signer, queued.request);
    if (queued.onReply)
      queued.onReply(std::move(reply));
  }
}

class CurlTwitterClient final : public TwitterClient {
 public:
  CurlTwitterClient(ClientConfig config, std::optional<UserToken> token)
      : queue_(std::make_shared<RequestQueue>()) {
    // One thread per client: requests block in libcurl for up to their time limit, and the
    // replies are decoded and handed on off the main queue and the host's thread.
    thread_ = std::thread(serve, queue_, Signer{std::move(config), std::move(token)});
  }

  ~CurlTwitterClient() override {
    {
      MutexLock lock(queue_->mutex);
      queue_->closing = true;
    }
    queue_->wake.notifyOne();
    // Dropped from inside one of its own callbacks: the thread cannot wait for itself, so it
    // is left to finish the queue and end on its own.
    if (std::this_thread::get_id() == thread_.get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  void send(Request request, ReplyHandler onReply) override {
    {
      MutexLock lock(queue_->mutex);
      queue_->requests.push_back({std::move(request), std::move(onReply)});
    }
    queue_->wake.notifyOne();
  }

 private:
  std::shared_ptr<RequestQueue> queue_;
  std::thread thread_;
};

}  // namespace

std::shared_ptr<TwitterClient> TwitterClient::consumerOnly(ClientConfig config) {
  return std::make_shared<CurlTwitterClient>(std::move(config), std::nullopt);
}

std::shared_ptr<TwitterClient> TwitterClient::withUserToken(ClientConfig config, UserToken token) {
  return std::make_shared<CurlTwitterClient>(std::move(config), std::move(token));
}

}  // namespace tessary::api
