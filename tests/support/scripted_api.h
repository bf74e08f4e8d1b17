// The one stand-in for the Twitter API client in the suites: every client the service makes
// through factory() answers from one script, per fetch (by the path of its request): a body or
// an Error at once on the sender's thread, a hold until the test answers (succeed/fail, each
// from a thread of its own, as the real client's thread would), or the request sent on through
// a real client. It records every client made and every request sent, in order.
//
//   ScriptedApi api;
//   api.answer(fetchNamed("home"), ScriptedApi::Answer::failure(Error::network("no route")));
//   dependencies.makeClient = api.factory();
//   ...
//   EXPECT_EQ(api.requestsSent(), (std::vector<std::string>{"home", "lists 42 @token"}));
//
// Thread-safe: requests may come from any thread. No handler runs under the script's lock.
// Dropping the ScriptedApi drops the handlers of the requests still held (they may hold a
// service), so it goes before the rest of a fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "tests/support/fetch_cases.h"
#include "twitter_service/api/twitter_client.h"
#include "twitter_service/twitter_service.h"

namespace tessary::testing {

class ScriptedApi {
 public:
  // What one request gets.
  class Answer {
   public:
    // Kept until the test answers it with succeed() or fail(); what every request gets at first.
    static Answer hold() { return Answer(Hold{}); }
    static Answer body(std::string body) { return Answer(std::move(body)); }
    static Answer failure(Error error) { return Answer(std::move(error)); }
    // Sent on through the backing client number `backing` (see backWith), which answers it.
    static Answer passTo(std::size_t backing) { return Answer(Backing{backing}); }

    struct Hold {};
    struct Backing {
      std::size_t index;
    };
    using Kind = std::variant<Hold, std::string, Error, Backing>;
    Kind kind;

   private:
    explicit Answer(Kind what) : kind(std::move(what)) {}
  };

  ScriptedApi() = default;
  ScriptedApi(const ScriptedApi&) = delete;
  ScriptedApi& operator=(const ScriptedApi&) = delete;
  ~ScriptedApi() {
    std::vector<Held> held;
    {
      MutexLock lock(state_->mutex);
      held.swap(state_->requests);
    }
  }

  // Every later request of `fetch` gets `answer`.
  void answer(const TwitterService::Fetch& fetch, Answer answer) {
    MutexLock lock(state_->mutex);
    state_->answers.insert_or_assign(fetch.request.path, std::move(answer));
  }
  // Every later request of a fetch without an answer of its own gets `answer`.
  void answerOthers(Answer answer) {
    MutexLock lock(state_->mutex);
    state_->otherwise = std::move(answer);
  }
  // Each client made from now on also makes one real client per factory, with its own
  // configuration and token, for Answer::passTo.
  void backWith(std::vector<TwitterService::ClientFactory> factories) {
    MutexLock lock(state_->mutex);
    state_->backings = std::move(factories);
  }

  TwitterService::ClientFactory factory() {
    return [state = state_](const api::ClientConfig& config,
                            const std::optional<api::UserToken>& token) {
      std::vector<TwitterService::ClientFactory> backings;
      {
        MutexLock lock(state->mutex);
        state->clients.push_back(token ? "user-token " + token->token : "consumer-only");
        backings = state->backings;
      }
      std::vector<std::shared_ptr<api::TwitterClient>> backingClients;
      for (const auto& make : backings)
        backingClients.push_back(make(config, token));
      return std::make_shared<Client>(state, token ? token->token : std::string(),
                                      std::move(backingClients));
    };
  }

  // "consumer-only" or "user-token <token>", one per client made.
  std::vector<std::string> clientsMade() const {
    MutexLock lock(state_->mutex);
    return state_->clients;
  }

  // One label per request: the fetch's name, then its account parameter's value if it has one,
  // then " @<token>" when a user's token signed it ("home", "lists 42 @token").
  std::vector<std::string> requestsSent() const {
    MutexLock lock(state_->mutex);
    std::vector<std::string> sent;
    for (const auto& held : state_->requests)
      sent.push_back(held.label + (held.token.empty() ? "" : " @" + held.token));
    return sent;
  }

  // The requests as sent, in order.
  std::vector<api::Request> requests() const {
    MutexLock lock(state_->mutex);
    std::vector<api::Request> sent;
    for (const auto& held : state_->requests)
      sent.push_back(held.request);
    return sent;
  }

  std::size_t requestCount() const {
    MutexLock lock(state_->mutex);
    return state_->requests.size();
  }
  std::size_t requestCount(const TwitterService::Fetch& fetch) const {
    MutexLock lock(state_->mutex);
    std::size_t count = 0;
    for (const auto& held : state_->requests)
      count += held.request.path == fetch.request.path ? 1 : 0;
    return count;
  }

  // Answers the held request number `index` (counting every request sent).
  void succeed(std::size_t index, std::string body) { deliver(index, std::move(body)); }
  void fail(std::size_t index, Error error) { deliver(index, std::unexpected(std::move(error))); }

 private:
  struct Held {
    api::Request request;
    std::string label;
    std::string token;  // the user token, or "" for the consumer-only client
    api::ReplyHandler onReply;
  };

  struct State {
    Mutex mutex;
    std::map<std::string, Answer> answers GUARDED_BY(mutex);
    Answer otherwise GUARDED_BY(mutex) = Answer::hold();
    std::vector<TwitterService::ClientFactory> backings GUARDED_BY(mutex);
    std::vector<std::string> clients GUARDED_BY(mutex);
    std::vector<Held> requests GUARDED_BY(mutex);
  };

  // The fetch's name and its account, from the fetch table; the path for any other request.
  static std::string labelOf(const api::Request& request) {
    for (const TwitterService::Fetch* fetch : TwitterService::fetches()) {
      if (fetch->request.path != request.path)
        continue;
      std::string label(fetch->name);
      if (!fetch->accountParameter.empty() && !request.parameters.empty())
        label += " " + request.parameters.back().value;
      return label;
    }
    return request.path;
  }

  class Client final : public api::TwitterClient {
   public:
    Client(std::shared_ptr<State> state, std::string token,
           std::vector<std::shared_ptr<api::TwitterClient>> backings)
        : state_(std::move(state)), token_(std::move(token)), backings_(std::move(backings)) {}

    void send(api::Request request, api::ReplyHandler onReply) override {
      std::optional<Answer> answer;
      {
        MutexLock lock(state_->mutex);
        const auto found = state_->answers.find(request.path);
        answer = found == state_->answers.end() ? state_->otherwise : found->second;
        const bool held = std::holds_alternative<Answer::Hold>(answer->kind);
        state_->requests.push_back(
            {request, labelOf(request), token_, held ? std::move(onReply) : nullptr});
        if (held)
          return;
      }
      if (const auto* body = std::get_if<std::string>(&answer->kind)) {
        onReply(*body);
      } else if (const auto* error = std::get_if<Error>(&answer->kind)) {
        onReply(std::unexpected(*error));
      } else if (const auto* backing = std::get_if<Answer::Backing>(&answer->kind)) {
        ASSERT_LT(backing->index, backings_.size()) << "no such backing client";
        backings_[backing->index]->send(std::move(request), std::move(onReply));
      }
    }

   private:
    std::shared_ptr<State> state_;
    std::string token_;
    std::vector<std::shared_ptr<api::TwitterClient>> backings_;
  };

  void deliver(std::size_t index, api::Reply reply) {
    api::ReplyHandler onReply;
    {
      MutexLock lock(state_->mutex);
      ASSERT_LT(index, state_->requests.size());
      onReply = std::exchange(state_->requests[index].onReply, nullptr);
    }
    ASSERT_TRUE(onReply) << "request " << index << " is not held, or was answered already";
    std::thread clientThread([&] {
      onReply(std::move(reply));
      onReply = nullptr;  // the client drops its handler on its own thread
    });
    clientThread.join();
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tessary::testing
