// The messages between the widget and tessary-layer-surfaces, the helper that shows the
// desktop widgets as layer surfaces on Wayland compositors (GTK 3 and gtk-layer-shell in a
// process of its own: GTK 4 has no layer shell here, and one process holds one toolkit).
//
// The widget draws; the helper only shows what it is sent and says what the person did:
//
//   widget -> helper   LayerSetup once, then a LayerFrame whenever what is shown changes
//   helper -> widget   HelperHello once (the layer shell is there, or why not), then
//                      HelperAction for each click, menu item and scale change
//
// On a stream socket each message is framed as kind (u32), length (u32), body; every number
// in the host's byte order (both ends run on one machine). Readers take untrusted bytes:
// every length is checked against what is left and against the caps below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessary::widgetkit::layer {

enum class MessageKind : std::uint32_t {
  setup = 1,
  frame = 2,
  hello = 101,
  action = 102,
};

// Caps on what one message may ask a reader to hold.
inline constexpr std::uint32_t kMaxMessageBytes = 64u << 20;
inline constexpr int kMaxFamilies = 4;
inline constexpr int kMaxTargets = 64;
inline constexpr int kMaxPictureSide = 8192;
inline constexpr std::size_t kMaxText = 4096;

enum class Corner : std::uint32_t { topLeft = 0, topRight = 1, bottomLeft = 2, bottomRight = 3 };

struct SetupFamily {
  std::string name;  // "systemMedium", "systemLarge": also the surfaces' titles
  double width = 0;  // points
  double height = 0;
};

struct LayerSetup {
  std::vector<SetupFamily> families;  // side by side from the corner, in this order
  Corner corner = Corner::topRight;
  double marginX = 0;       // points from the corner's vertical edge
  double marginY = 0;       // points from the corner's horizontal edge
  double gap = 12;          // points between two surfaces
  std::string output;       // the output's name or model; empty: the compositor's choice
  bool hasPage = false;     // the menu offers the live page
  bool hasAccount = false;  // the menu offers signing in and out
};

// A place on the picture that opens something when clicked or activated; the widget keeps
// what it opens, the helper only names it by its index.
struct TapTarget {
  double x = 0;  // points
  double y = 0;
  double width = 0;
  double height = 0;
  std::string spoken;  // what a screen reader says for it
};

struct FramePicture {
  int scale = 1;  // device pixels per point
  int width = 0;  // device pixels
  int height = 0;
  std::vector<std::uint32_t> pixels;  // premultiplied ARGB32, width * height, rows top down
  std::vector<TapTarget> targets;
};

struct LayerFrame {
  std::string title;  // the widget's display name
  bool stale = false;
  std::string reason;  // why not up to date; empty when fresh
  bool placeholder = false;
  bool signedIn = false;
  bool dark = false;  // the helper's own widgets (the menu) follow it
  // One per setup family, in the setup's order; an empty picture keeps what is shown.
  std::vector<FramePicture> pictures;
};

struct HelperHello {
  bool supported = false;  // the compositor has the layer shell
  std::string why;         // when not: one line
  int scale = 1;           // the largest scale of the outputs
};

enum class Action : std::uint32_t {
  open = 1,  // family, target
  reload = 2,
  openPage = 3,
  quit = 4,
  signIn = 5,
  signOut = 6,
  scale = 7,  // value: the largest scale a surface is shown at
};

struct HelperAction {
  Action action = Action::reload;
  std::uint32_t family = 0;
  std::uint32_t target = 0;
  std::uint32_t value = 0;
};

// One framed message: kind, length and body.
std::vector<std::byte> encode(const LayerSetup& setup);
std::vector<std::byte> encode(const LayerFrame& frame);
std::vector<std::byte> encode(const HelperHello& hello);
std::vector<std::byte> encode(const HelperAction& action);

// Writes a framed message whole on a stream socket, going on after a signal; false when the
// other end is gone (never SIGPIPE).
bool sendMessage(int socket, std::span<const std::byte> message);

// The bodies, without the frame's header.
std::expected<LayerSetup, std::string> decodeSetup(std::span<const std::byte> body);
std::expected<LayerFrame, std::string> decodeFrame(std::span<const std::byte> body);
std::expected<HelperHello, std::string> decodeHello(std::span<const std::byte> body);
std::expected<HelperAction, std::string> decodeAction(std::span<const std::byte> body);

struct Message {
  MessageKind kind{};
  std::vector<std::byte> body;
};

// Collects bytes as they arrive and hands out whole messages.
class MessageReader {
 public:
  void feed(std::span<const std::byte> bytes);
  // The next whole message; nothing when more bytes are needed; an error when the stream
  // announced a message beyond kMaxMessageBytes (the stream cannot be trusted afterwards).
  std::expected<std::optional<Message>, std::string> next();

 private:
  std::vector<std::byte> buffer_;
  std::size_t start_ = 0;
};

}  // namespace tessary::widgetkit::layer
