// Profile pictures that fail in every way while the provider builds a timeline from a fresh
// cached feed: each entry must still be made, with the empty picture, nothing printed by the
// provider, the cache saved as usual and the published feed untouched. The damaged pictures
// must be refused by the decoder for the right reason, a decompression bomb by its size
// before any pixel memory is taken.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>

#include "emulator/emulator.h"
#include "emulator/picture_maker.h"
#include "fault_support.h"
#include "model/records.h"
#include "platform/image_decoder.h"
#include "platform/web.h"
#include "tests/support/emulator_service.h"
#include "tests/support/line_recorder.h"
#include "tests/support/test_clock.h"
#include "twitter_service/cache/twitter_cache.h"
#include "widget/provider.h"

namespace tessary {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using emulator::BodyFault;
using emulator::Endpoint;
using emulator::Fault;
using emulator::PictureFault;

constexpr auto kShortTimeLimit = 300ms;  // for reads whose fault is the wait itself
constexpr auto kBound = 10s;             // for every other read, and for finishing at all

struct PictureCase {
  const char* label;
  Fault fault;
  bool refused = false;  // the emulator is gone: the picture port refuses connections
  bool held = false;     // the emulator holds each read past the time limit
  bool arrives = false;  // the healthy control: the pictures decode
};

const std::vector<PictureCase>& pictureCases() {
  static const std::vector<PictureCase> cases = {
      {"Healthy", {}, false, false, true},
      {"Status401", {.status = 401}},
      {"Status429", {.status = 429}},
      {"Status500", {.status = 500}},
      {"Status503", {.status = 503}},
      {"PlainText", {.body = BodyFault::malformed}},
      {"HtmlInsteadOfAPicture", {.picture = PictureFault::notAnImage}},
      {"TruncatedPicture", {.picture = PictureFault::truncated}},
      {"EnormousDimensions", {.picture = PictureFault::enormousDimensions}},
      {"DelayPastTheLimit", {.delay = 3s}, false, true},
      {"NeverAnswers", {.hang = true}, false, true},
      {"RefusedConnection", {}, true},
  };
  return cases;
}

class PictureFaults : public ::testing::TestWithParam<PictureCase> {
 protected:
  void SetUp() override {
    auto started = backend.start();
    ASSERT_TRUE(started) << started.error();

    ASSERT_TRUE(backend.signIn());
    TwitterService::Dependencies d = backend.dependencies(kBound);
    d.clock = fixedClock(testNow());
    d.mainQueue = &queue;
    d.output = &serviceOutput.stream();
    service = TwitterService::create(std::move(d));

    Provider::Dependencies parts;
    parts.clock = fixedClock(testNow());
    parts.randomIndex = [](std::size_t count) { return count - 1; };
    parts.pictureReader = PictureReader::overWeb(GetParam().held ? kShortTimeLimit : kBound);
    parts.placeholderPictureAddress = server->pictureBaseAddress() + "none.png";
    parts.output = &providerOutput.stream();
    provider = std::make_shared<Provider>(service, std::move(parts));
  }

  void TearDown() override {
    provider.reset();
    std::weak_ptr<TwitterService> weak = service;
    service.reset();
    EXPECT_TRUE(queue.runUntil([&] { return weak.expired(); }, kBound));
  }

  EmulatorService backend{faultOptions()};
  emulator::TwitterEmulator* server = &backend.server();
  MainQueue queue;
  LineRecorder serviceOutput;
  LineRecorder providerOutput;
  std::shared_ptr<TwitterService> service;
  std::shared_ptr<Provider> provider;
};

TEST_P(PictureFaults, EveryEntryIsMadeWithTheEmptyPicture) {
  const PictureCase& c = GetParam();
  // The start-up refresh fills a fresh feed whose pictures live on the emulator.
  // Every start-up reply is handled first (feed, mentions, account; no account id yet for the
  // lists), so that only picture reads meet the fault.
  ASSERT_TRUE(queue.runUntil(
      [&] {
        return !service->Feed().empty() && !service->Mentions().empty() && service->currentUser();
      },
      kBound));
  ASSERT_TRUE(server->waitForRequests(3, kBound));
  ASSERT_TRUE(queue.drain(kBound));
  const auto feed = service->Feed();
  // The emulator draws a picture on its first read, which can take longer than the short
  // limit in a sanitizer build; one unhurried read first keeps the healthy case healthy.
  Provider::Dependencies unhurried;
  unhurried.pictureReader = PictureReader::overWeb(kBound);
  ASSERT_FALSE(Provider(service, std::move(unhurried)).loadProfilePicture(feed.back()).isEmpty());
  if (c.refused) {
    server->stop();
  } else {
    server->setFault(Endpoint::profileImages, c.fault);
  }
  server->clearRequests();
  const std::size_t serviceLinesBefore = serviceOutput.lines().size();

  // A fresh feed answers on the calling thread; a thread of its own lets a stuck read fail
  // the test instead of hanging it. A snapshot (one read) first, then a timeline (five).
  std::optional<SimpleEntry> snapshot;
  std::optional<widgetkit::Timeline<SimpleEntry>> answer;
  auto asked = std::async(std::launch::async, [&] {
    provider->getSnapshot({}, [&](widgetkit::SnapshotAnswer<SimpleEntry> entry) {
      if (entry)
        snapshot = std::move(*entry);
    });
    provider->getTimeline({}, [&](widgetkit::TimelineAnswer<SimpleEntry> timeline) {
      if (timeline)
        answer = std::move(*timeline);
    });
  });
  const bool finished = asked.wait_for(kBound) == std::future_status::ready;
  if (!finished)
    server->stop();  // releases held reads so that the thread can end
  asked.get();
  ASSERT_TRUE(finished) << "the snapshot and timeline did not finish";

  ASSERT_TRUE(snapshot.has_value()) << "picture faults never cost the answer";
  ASSERT_TRUE(snapshot->profilePicture.has_value());
  EXPECT_EQ(snapshot->profilePicture->isEmpty(), !c.arrives);
  ASSERT_TRUE(answer.has_value()) << "picture faults never cost the answer";
  ASSERT_EQ(answer->entries.size(), 5u);
  for (const SimpleEntry& entry : answer->entries) {
    ASSERT_NE(entry.tweet, nullptr);
    EXPECT_EQ(entry.tweet, feed.back());
    EXPECT_EQ(entry.feed, std::vector<TweetPtr>(feed.begin(), feed.begin() + 3));
    ASSERT_TRUE(entry.profilePicture.has_value());
    if (c.arrives) {
      EXPECT_EQ(entry.profilePicture->width(), emulator::kFullPictureSize);
    } else {
      EXPECT_TRUE(entry.profilePicture->isEmpty());
    }
  }
  EXPECT_TRUE(providerOutput.lines().empty()) << "picture failures are silent";
  const auto serviceLines = serviceOutput.lines();
  EXPECT_EQ(std::vector<std::string>(
                serviceLines.begin() + static_cast<std::ptrdiff_t>(serviceLinesBefore),
                serviceLines.end()),
            (std::vector<std::string>{"About to save cache...", "Saved cached",
                                      "About to save cache...", "Saved cached"}));
  EXPECT_EQ(service->Feed(), feed);

  if (c.held) {
    EXPECT_TRUE(server->waitForHeldRequests(1, kBound));
  } else if (!c.refused) {
    ASSERT_TRUE(server->waitForRequests(6, kBound));
    EXPECT_EQ(server->requests(Endpoint::profileImages).size(), 6u) << "one read per entry";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPictureFault, PictureFaults, ::testing::ValuesIn(pictureCases()),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                           return std::string(info.param.label);
                         });

// The damaged pictures arrive whole over HTTP and the decoder refuses each for its own reason;
// the bomb is refused by its claimed size, not by running out of memory.
TEST(PictureFaultBytes, TheDecoderRefusesEachForItsReason) {
  emulator::EmulatorOptions options;
  options.printRequests = false;
  options.sample = {.homeTimelineCount = 1, .mentionsCount = 1, .listCount = 1, .userCount = 2};
  emulator::TwitterEmulator server(options);
  ASSERT_TRUE(server.start());
  // Any sample user's picture address; the emulator serves the sample's own users.
  const emulator::SampleData sample({.homeTimelineCount = 1,
                                     .mentionsCount = 1,
                                     .listCount = 1,
                                     .userCount = 2,
                                     .pictureBaseAddress = server.pictureBaseAddress()});
  auto tweets = readTweets(sample.homeTimelineJSON(), ReadContext::apiReply());
  ASSERT_TRUE(tweets && !tweets->empty() && (*tweets)[0]->user);
  const std::string address = (*tweets)[0]->user->picture;

  struct Case {
    const char* label;
    PictureFault fault;
    std::string contentType;
    std::string refusal;  // the start of the decoder's reason
  };
  const Case cases[] = {
      {"html", PictureFault::notAnImage, "text/html; charset=utf-8", "not a known picture format"},
      {"truncated", PictureFault::truncated, "image/png", "incomplete picture"},
      {"bomb", PictureFault::enormousDimensions, "image/png", "picture larger than 4096x4096"},
  };
  WebReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server.setFault(Endpoint::profileImages, {.times = 1, .picture = c.fault});
    auto bytes = reader.read(address, {.timeLimit = kBound});
    ASSERT_TRUE(bytes) << bytes.error().message();
    auto decoded = decodeImage(*bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), c.refusal);
  }
  auto whole = reader.read(address, {.timeLimit = kBound});
  ASSERT_TRUE(whole);
  EXPECT_TRUE(decodeImage(*whole)) << "the fault was used up; the picture decodes again";
}

TEST(PictureFaultBytes, TheBombIsSmallAndClaimsGigabytes) {
  const auto bomb = emulator::makeOversizedPNG(100000, 100000, 64 * 1024);
  EXPECT_LT(bomb.size(), 70u * 1024u);
  // The header as a decoder reads it: 100000 x 100000 RGBA, 40 GB of pixels.
  ASSERT_GT(bomb.size(), 33u);
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{bomb[at]} << 24 | std::uint32_t{bomb[at + 1]} << 16 |
           std::uint32_t{bomb[at + 2]} << 8 | std::uint32_t{bomb[at + 3]};
  };
  EXPECT_EQ(be32(16), 100000u);
  EXPECT_EQ(be32(20), 100000u);
  const auto refused = decodeImage(std::string(bomb.begin(), bomb.end()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "picture larger than 4096x4096");
  // The same construction at a size the decoder accepts is a whole, valid PNG: 257 rows of
  // 1 + 64 * 4 bytes are exactly the 1 + 258 * 256 zeros that 416 compressed bytes give.
  const auto small = emulator::makeOversizedPNG(64, 257, 416);
  const auto decoded = decodeImage(std::string(small.begin(), small.end()));
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(decoded->width(), 64);
  EXPECT_EQ(decoded->height(), 257);
}

}  // namespace
}  // namespace tessary
