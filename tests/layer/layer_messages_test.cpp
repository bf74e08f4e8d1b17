/*
 * Round-trips the layer messages through encode and the matching decoder, then checks that damaged
 * bodies are refused and that a byte stream is cut back into messages. encode returns a framed
 * message, an 8-byte header followed by the body. The decoders take the body alone, so bodyOf
 * strips the header first, while MessageReader takes the framed bytes and does that split itself.
 * sampleFrame feeds the three tests, and its exact text lengths and pixel count matter to the one
 * that patches bytes.
 */
#include "widgetkit/layer/layer_messages.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tessary::widgetkit::layer {
namespace {

// The span borrows the vector's bytes, so a temporary from encode may be passed only where
// decoding ends within the same expression. The input must hold at least 8 bytes.
std::span<const std::byte> bodyOf(const std::vector<std::byte>& framed) {
  return std::span(framed).subspan(8);
}

LayerFrame sampleFrame() {
  LayerFrame frame;
  frame.title = "My Widget";
  frame.stale = true;
  frame.reason = "The network is offline";
  frame.signedIn = true;
  frame.dark = true;
  FramePicture picture;
  picture.scale = 2;
  picture.width = 3;
  picture.height = 2;
  // Six pixels for 3 x 2; the broken-body cases rely on this count matching exactly.
  picture.pixels = {1, 2, 3, 4, 5, 0xffffffffu};
  // Targets are in units of pixels divided by scale: 3 / 2 = 1.5 wide and 2 / 2 = 1 high, so the
  // first covers the whole picture and the second ends at its far corner.
  picture.targets = {{0, 0, 1.5, 1, "Ana: hello"}, {0.5, 0.5, 1, 0.5, "a second card"}};
  frame.pictures = {picture, FramePicture{}};
  return frame;
}

TEST(LayerMessages, EveryMessageReadsBackAsItWasWritten) {
  LayerSetup setup;
  setup.families = {{"systemMedium", 338, 158}, {"systemLarge", 338, 354}};
  setup.corner = Corner::bottomLeft;
  setup.marginX = 24;
  setup.marginY = 48;
  setup.output = "HEADLESS-1";
  setup.hasPage = true;
  auto readSetup = decodeSetup(bodyOf(encode(setup)));
  ASSERT_TRUE(readSetup) << readSetup.error();
  ASSERT_EQ(readSetup->families.size(), 2u);
  EXPECT_EQ(readSetup->families[1].name, "systemLarge");
  EXPECT_EQ(readSetup->families[1].height, 354);
  EXPECT_EQ(readSetup->corner, Corner::bottomLeft);
  EXPECT_EQ(readSetup->output, "HEADLESS-1");
  EXPECT_TRUE(readSetup->hasPage);
  EXPECT_FALSE(readSetup->hasAccount);

  const LayerFrame frame = sampleFrame();
  auto readFrame = decodeFrame(bodyOf(encode(frame)));
  ASSERT_TRUE(readFrame) << readFrame.error();
  EXPECT_EQ(readFrame->reason, frame.reason);
  EXPECT_TRUE(readFrame->stale && readFrame->dark && readFrame->signedIn);
  ASSERT_EQ(readFrame->pictures.size(), 2u);
  EXPECT_EQ(readFrame->pictures[0].pixels, frame.pictures[0].pixels);
  ASSERT_EQ(readFrame->pictures[0].targets.size(), 2u);
  EXPECT_EQ(readFrame->pictures[0].targets[0].spoken, "Ana: hello");
  EXPECT_EQ(readFrame->pictures[0].targets[1].y, 0.5);
  EXPECT_TRUE(readFrame->pictures[1].pixels.empty());

  auto hello = decodeHello(bodyOf(encode(HelperHello{false, "no layer shell", 1})));
  ASSERT_TRUE(hello);
  EXPECT_FALSE(hello->supported);
  EXPECT_EQ(hello->why, "no layer shell");

  // Family and target get different numbers, so swapping them in either direction would show.
  auto action = decodeAction(bodyOf(encode(HelperAction{Action::open, 1, 3, 0})));
  ASSERT_TRUE(action);
  EXPECT_EQ(action->action, Action::open);
  EXPECT_EQ(action->family, 1u);
  EXPECT_EQ(action->target, 3u);
}

// Bytes from the other process are not trusted: each of these is refused, never read past.
TEST(LayerMessages, BrokenBodiesAreRefused) {
  const std::vector<std::byte> good = encode(sampleFrame());
  const std::span<const std::byte> body = bodyOf(good);
  // Stops one short of the full size, since the whole body is valid; cut 0 tries an empty body.
  for (std::size_t cut = 0; cut < body.size(); ++cut)
    EXPECT_FALSE(decodeFrame(body.first(cut))) << "cut at " << cut;

  // A decoder must use up the body exactly: one spare byte is enough to refuse it.
  std::vector<std::byte> longer(body.begin(), body.end());
  longer.push_back(std::byte{0});
  EXPECT_FALSE(decodeFrame(longer));

  struct Case {
    const char* name;
    std::size_t offset;  // into the first picture's header, after the frame's texts and flags
    std::int32_t value;
  };
  // title (4 + 9), stale (1), reason (4 + 22), placeholder, signedIn, dark (3), count (4)
  const std::size_t picture = 4 + 9 + 1 + 4 + 22 + 3 + 4;
  // Width 4 with height 2 needs 8 pixels where 6 follow; 3 times 1 << 30 no longer fits a signed
  // 32-bit integer.
  for (const Case& c :
       {Case{"scale 0", 0, 0}, Case{"scale 17", 0, 17}, Case{"negative width", 4, -3},
        Case{"width beyond the pixels", 4, 4}, Case{"huge height", 8, 1 << 30}}) {
    std::vector<std::byte> changed(body.begin(), body.end());
    // The picture starts at byte 47, which is not aligned for an int32, hence memcpy.
    std::memcpy(changed.data() + picture + c.offset, &c.value, sizeof c.value);
    EXPECT_FALSE(decodeFrame(changed)) << c.name;
  }

  // encode writes out-of-range values as given; the check is on the reading side.
  EXPECT_FALSE(decodeAction(bodyOf(encode(HelperAction{static_cast<Action>(99), 0, 0, 0}))));
  EXPECT_FALSE(decodeHello(bodyOf(encode(HelperHello{true, "", 0}))));
  LayerSetup none;
  EXPECT_FALSE(decodeSetup(bodyOf(encode(none))));
}

TEST(LayerMessages, TheReaderHandsOutWholeMessagesHoweverTheBytesArrive) {
  std::vector<std::byte> stream = encode(HelperAction{Action::reload, 0, 0, 0});
  const std::vector<std::byte> frame = encode(sampleFrame());
  stream.insert(stream.end(), frame.begin(), frame.end());
  MessageReader reader;
  std::vector<MessageKind> kinds;
  for (std::byte b : stream) {
    reader.feed(std::span(&b, 1));
    // An empty result means more bytes are needed, which is distinct from an error, so the reader
    // is drained after each byte.
    while (true) {
      auto next = reader.next();
      ASSERT_TRUE(next);
      if (!*next)
        break;
      kinds.push_back((*next)->kind);
      if ((*next)->kind == MessageKind::frame) {
        EXPECT_TRUE(decodeFrame((*next)->body));
      }
    }
  }
  EXPECT_EQ(kinds, (std::vector{MessageKind::action, MessageKind::frame}));

  // A length beyond the cap: the stream is refused, nothing is allocated for it.
  MessageReader flooded;
  // Only the header is fed, so the refusal has to come from the length word, one above the largest
  // allowed, before a body arrives.
  const std::uint32_t header[2] = {2, kMaxMessageBytes + 1};
  flooded.feed(std::as_bytes(std::span(header)));
  EXPECT_FALSE(flooded.next());
}

}  // namespace
}  // namespace tessary::widgetkit::layer
