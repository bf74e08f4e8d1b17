// Fixtures of the service tests: API-shaped JSON for tweets, users and lists, and a scripted
// API client whose replies the test delivers from a thread of its own. The line recorder,
// scratch folder and test clock come from the test support library.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "emulator/sample_data.h"
#include "model/tweet.h"
#include "tests/support/line_recorder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_clock.h"
#include "twitter_service/api/twitter_client.h"
#include "twitter_service/cache/twitter_cache.h"
#include "twitter_service/twitter_service.h"

namespace tessary::testing {

using namespace std::chrono_literals;

inline constexpr auto kQueueTimeLimit = std::chrono::milliseconds(10'000);

// ---- API-shaped JSON ----

inline std::string userJSON(const std::string& id) {
  return R"({"id":)" + id + R"(,"id_str":")" + id + R"(","name":"User )" + id +
         R"(","screen_name":"user)" + id +
         R"(","description":"","location":"","created_at":"Wed Oct 10 20:19:24 +0000 2018",)"
         R"("verified":false,"followers_count":1,"friends_count":2,)"
         R"("profile_image_url_https":"https://pbs.example/u)" +
         id + R"(_normal.png"})";
}

// A status posted `secondsAgo` before testNow(); `text` is JSON string content.
inline std::string statusJSON(const std::string& id, int secondsAgo,
                              const std::string& text = "hello") {
  return R"({"id_str":")" + id + R"(","full_text":")" + text + R"(","created_at":")" +
         emulator::formatTwitterTimestamp(testNow() - std::chrono::seconds(secondsAgo)) +
         R"(","source":"web","favorite_count":0,"retweet_count":0,"favorited":false,)"
         R"("retweeted":false,"user":)" +
         userJSON("7") + "}";
}

inline std::string listJSON(const std::string& id) {
  return R"({"id_str":")" + id + R"(","slug":"l)" + id + R"(","name":"L)" + id +
         R"(","full_name":"@user7/l)" + id +
         R"(","mode":"public","following":false,"member_count":3,"subscriber_count":1,)"
         R"("uri":"/user7/lists/l)" +
         id + R"(","created_at":"Wed Oct 10 20:19:24 +0000 2018","user":)" + userJSON("7") + "}";
}

inline std::string jsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i ? "," : "") + items[i];
  return out + "]";
}

inline TweetPtr makeTweet(const std::string& id, int secondsAgo, const std::string& text = "") {
  auto tweet = std::make_shared<Tweet>();
  tweet->id = id;
  tweet->text = text;
  tweet->createdAt = testNow() - std::chrono::seconds(secondsAgo);
  return tweet;
}

inline std::vector<std::string> idsOf(const std::vector<TweetPtr>& tweets) {
  std::vector<std::string> ids;
  for (const auto& tweet : tweets)
    ids.push_back(tweet->id);
  return ids;
}

// ---- a scripted API client ----

// Every client the service makes and every request it sends, in order. Replies are delivered
// by the test, each on a thread of its own, as the real client's thread would.
class ScriptedApi {
 public:
  struct Request {
    std::string name;   // "home", "mentions", "lists <user id>", "user"
    std::string token;  // the user token, or "" for the consumer-only client
    api::TwitterClient::Success onSuccess;
    api::TwitterClient::Failure onFailure;
  };

  ~ScriptedApi() {
    // Handlers may hold services; drop them before the rest of the fixture goes.
    std::vector<Request> requests;
    {
      std::lock_guard lock(mutex_);
      requests.swap(requests_);
    }
  }

  TwitterService::ClientFactory factory() {
    return [this](const api::ClientConfig&, const std::optional<api::UserToken>& token) {
      std::lock_guard lock(mutex_);
      clients_.push_back(token ? "user-token " + token->token : "consumer-only");
      return std::make_shared<Client>(*this, token ? token->token : std::string());
    };
  }

  std::vector<std::string> clientsMade() const {
    std::lock_guard lock(mutex_);
    return clients_;
  }

  std::vector<std::string> requestsSent() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> sent;
    for (const auto& request : requests_) {
      sent.push_back(request.name + (request.token.empty() ? "" : " @" + request.token));
    }
    return sent;
  }

  std::size_t requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

  void succeed(std::size_t index, std::string body) {
    deliver(index, [body = std::move(body)](Request& request) { request.onSuccess(body); });
  }

  void fail(std::size_t index, Error error) {
    deliver(index, [error = std::move(error)](Request& request) { request.onFailure(error); });
  }

 private:
  class Client : public api::TwitterClient {
   public:
    Client(ScriptedApi& api, std::string token) : api_(api), token_(std::move(token)) {}
    void homeTimeline(Success s, Failure f) override { add("home", s, f); }
    void mentionsTimeline(Success s, Failure f) override { add("mentions", s, f); }
    void ownedLists(std::string id, Success s, Failure f) override { add("lists " + id, s, f); }
    void verifyCredentials(Success s, Failure f) override { add("user", s, f); }

   private:
    void add(std::string name, Success& onSuccess, Failure& onFailure) {
      std::lock_guard lock(api_.mutex_);
      api_.requests_.push_back(
          {std::move(name), token_, std::move(onSuccess), std::move(onFailure)});
    }
    ScriptedApi& api_;
    std::string token_;
  };

  void deliver(std::size_t index, const std::function<void(Request&)>& answer) {
    Request request;
    {
      std::lock_guard lock(mutex_);
      ASSERT_LT(index, requests_.size());
      request.onSuccess = std::exchange(requests_[index].onSuccess, {});
      request.onFailure = std::exchange(requests_[index].onFailure, {});
    }
    ASSERT_TRUE(request.onSuccess && request.onFailure) << "request " << index << " answered twice";
    std::thread clientThread([&] {
      answer(request);
      request = {};  // the client drops its handlers on its own thread
    });
    clientThread.join();
  }

  mutable std::mutex mutex_;
  std::vector<std::string> clients_;
  std::vector<Request> requests_;
};

}  // namespace tessary::testing
