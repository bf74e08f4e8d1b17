#include "twitter_service/api/twitter_client.h"

#include <curl/curl.h>
#include <simdjson.h>

#include <condition_variable>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/web.h"

namespace tessary::api {
namespace {

constexpr std::size_t kMaxReplyBytes = 64 * 1024 * 1024;
constexpr std::size_t kMaxMessageLength = 300;

// Server text may hold line breaks or control characters; diagnostics are single lines.
std::string oneLine(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, kMaxMessageLength)) {
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  }
  return out;
}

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

struct Request {
  std::string path;
  std::vector<oauth::Parameter> parameters;
  TwitterClient::Success onSuccess;
  TwitterClient::Failure onFailure;
};

// What the client thread needs to sign and send; copied into the thread so that it never
// reaches back into the client object.
struct Signer {
  ClientConfig config;
  std::optional<UserToken> token;
};

struct Reply {
  std::string body;
  std::string reason;  // the status line's reason phrase, when the server sent one
  bool tooLarge = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& reply = *static_cast<Reply*>(context);
  const std::size_t bytes = size * count;
  if (reply.body.size() + bytes > kMaxReplyBytes) {
    reply.tooLarge = true;
    return 0;
  }
  reply.body.append(data, bytes);
  return bytes;
}

std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto& reply = *static_cast<Reply*>(context);
  const std::string_view line(data, size * count);
  // "HTTP/1.1 503 Service Unavailable\r\n": keep the last status line's reason (redirects
  // and interim replies come first).
  if (line.starts_with("HTTP/")) {
    reply.reason.clear();
    const auto firstSpace = line.find(' ');
    const auto secondSpace =
        firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace != std::string_view::npos) {
      auto reason = line.substr(secondSpace + 1);
      while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) {
        reason.remove_suffix(1);
      }
      reply.reason = oneLine(reason);
    }
  }
  return size * count;
}

std::string joinAddress(std::string_view base, std::string_view path) {
  std::string address(base);
  if (!address.empty() && address.back() != '/')
    address += '/';
  return address + std::string(path);
}

std::expected<std::string, ApiError> send(CURL* curl, const Signer& signer,
                                          const Request& request) {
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
    return std::unexpected(ApiError{0, "no random source for the nonce"});
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(signer.config.clock().time_since_epoch());
  oauth::Credentials credentials{signer.config.consumerKey, signer.config.consumerSecret,
                                 signer.token ? signer.token->token : "",
                                 signer.token ? signer.token->secret : ""};
  auto header = oauth::authorizationHeader("GET", url, {}, credentials, nonce,
                                           std::to_string(seconds.count()));
  if (!header)
    return std::unexpected(ApiError{0, "bad API address: " + header.error()});

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Authorization: " + *header).c_str());
  headers = curl_slist_append(headers, "Accept: application/json");

  Reply reply;
  curl_easy_reset(curl);  // keeps the connection for reuse
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(signer.config.timeLimit.count()));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "tessary-widget");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  const CURLcode result = curl_easy_perform(curl);
  // The header list holds the signed Authorization value; drop it from the handle at once.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);

  if (reply.tooLarge)
    return std::unexpected(ApiError{0, "reply too large"});
  if (result != CURLE_OK)
    return std::unexpected(ApiError{0, curl_easy_strerror(result)});
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    std::string message = apiMessage(reply.body);
    if (message.empty())
      message = reply.reason;
    return std::unexpected(ApiError{static_cast<int>(status), oneLine(message)});
  }
  return std::move(reply.body);
}

// The queue between the callers and the client thread. The thread holds it by shared
// pointer, so a thread left to finish on its own never touches a destroyed client.
struct RequestQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Request> requests;
  bool closing = false;
};

void serve(std::shared_ptr<RequestQueue> queue, Signer signer) {
  CURL* curl = curl_easy_init();
  for (;;) {
    Request request;
    {
      std::unique_lock lock(queue->mutex);
      queue->wake.wait(lock, [&] { return queue->closing || !queue->requests.empty(); });
      if (queue->requests.empty())
        break;  // closing, and everything asked for is done
      request = std::move(queue->requests.front());
      queue->requests.pop_front();
    }
    auto outcome = curl == nullptr ? std::expected<std::string, ApiError>(
                                         std::unexpected(ApiError{0, "no transfer handle"}))
                                   : send(curl, signer, request);
    if (outcome) {
      if (request.onSuccess)
        request.onSuccess(std::move(*outcome));
    } else if (request.onFailure) {
      request.onFailure(std::move(outcome.error()));
    }
  }
  if (curl != nullptr)
    curl_easy_cleanup(curl);
}

class CurlTwitterClient final : public TwitterClient {
 public:
  CurlTwitterClient(ClientConfig config, std::optional<UserToken> token)
      : queue_(std::make_shared<RequestQueue>()) {
    initializeCurlOnce();
    thread_ = std::thread(serve, queue_, Signer{std::move(config), std::move(token)});
  }

  ~CurlTwitterClient() override {
    {
      std::lock_guard lock(queue_->mutex);
      queue_->closing = true;
    }
    queue_->wake.notify_one();
    // Dropped from inside one of its own callbacks: the thread cannot wait for itself, so it
    // is left to finish the queue and end on its own.
    if (std::this_thread::get_id() == thread_.get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  void homeTimeline(Success onSuccess, Failure onFailure) override {
    enqueue("statuses/home_timeline.json",
            {{"count", "200"}, {"include_entities", "true"}, {"tweet_mode", "extended"}},
            std::move(onSuccess), std::move(onFailure));
  }

  void mentionsTimeline(Success onSuccess, Failure onFailure) override {
    enqueue("statuses/mentions_timeline.json", {{"count", "50"}, {"tweet_mode", "extended"}},
            std::move(onSuccess), std::move(onFailure));
  }

  void ownedLists(std::string userId, Success onSuccess, Failure onFailure) override {
    enqueue("lists/ownerships.json", {{"user_id", std::move(userId)}}, std::move(onSuccess),
            std::move(onFailure));
  }

  void verifyCredentials(Success onSuccess, Failure onFailure) override {
    enqueue("account/verify_credentials.json", {}, std::move(onSuccess), std::move(onFailure));
  }

 private:
  void enqueue(std::string path, std::vector<oauth::Parameter> parameters, Success onSuccess,
               Failure onFailure) {
    {
      std::lock_guard lock(queue_->mutex);
      queue_->requests.push_back(
          {std::move(path), std::move(parameters), std::move(onSuccess), std::move(onFailure)});
    }
    queue_->wake.notify_one();
  }

  std::shared_ptr<RequestQueue> queue_;
  std::thread thread_;
};

}  // namespace

std::string ApiError::text() const {
  if (httpStatus == 0)
    return "Request failed: " + oneLine(message);
  std::string line = "HTTP " + std::to_string(httpStatus);
  if (!message.empty())
    line += ": " + oneLine(message);
  return line;
}

std::shared_ptr<TwitterClient> TwitterClient::consumerOnly(ClientConfig config) {
  return std::make_shared<CurlTwitterClient>(std::move(config), std::nullopt);
}

std::shared_ptr<TwitterClient> TwitterClient::withUserToken(ClientConfig config, UserToken token) {
  return std::make_shared<CurlTwitterClient>(std::move(config), std::move(token));
}

}  // namespace tessary::api
