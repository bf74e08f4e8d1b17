/*
 * Packs each of the four message structs into one framed byte buffer and turns received bytes back
 * into checked structs. The encode functions write fields through Writer and the decode functions
 * take them through Reader in the same order, so a field added or moved on one side must change on
 * the other too. MessageReader cuts an incoming stream into messages, whose bodies are what the
 * decode functions take. A decode function stops at its first error and returns that text instead
 * of a half-filled struct.
 */
#include "widgetkit/layer/layer_messages.h"

#include <sys/socket.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace tessary::widgetkit::layer {
namespace {

// Builds one message in a growing buffer: the constructor lays down the 8 header bytes, the put
// calls append the body, and finish fills in the length. Good for one message, since finish moves
// the buffer out.
class Writer {
 public:
  explicit Writer(MessageKind kind) {
    put(static_cast<std::uint32_t>(kind));
    put(std::uint32_t{0});  // the length, once known
  }

  // Copies the value's raw bytes, so the argument's type decides its width in the message. Callers
  // therefore cast enums, bools and ints to the exact type the decode function takes: a flag is
  // one byte, a double eight.
  template <typename T>
  requires std::is_arithmetic_v<T>
  void put(T value) {
    const auto* bytes = reinterpret_cast<const std::byte*>(&value);
    out_.insert(out_.end(), bytes, bytes + sizeof value);
  }

  // A 32-bit byte count, then the bytes without a terminator: "DP-1" takes 4 + 4 = 8 bytes.
  void put(const std::string& text) {
    put(static_cast<std::uint32_t>(text.size()));
    const auto* bytes = reinterpret_cast<const std::byte*>(text.data());
    out_.insert(out_.end(), bytes, bytes + text.size());
  }

  // The count in front is in words, not bytes: a 2 by 2 picture writes 4, then 16 bytes.
  void putWords(const std::vector<std::uint32_t>& words) {
    put(static_cast<std::uint32_t>(words.size()));
    const auto* bytes = reinterpret_cast<const std::byte*>(words.data());
    out_.insert(out_.end(), bytes, bytes + words.size() * sizeof(std::uint32_t));
  }

  std::vector<std::byte> finish() {
    // The length leaves out the 8 header bytes. A hello with an empty reason has a body of 1 + 4 +
    // 4 = 9 bytes, so the buffer holds 17 and the length says 9.
    const auto length = static_cast<std::uint32_t>(out_.size() - 8);
    std::memcpy(out_.data() + 4, &length, sizeof length);
    return std::move(out_);
  }

 private:
  std::vector<std::byte> out_;
};

// Walks a body it does not own, so the bytes must outlive it. Each method checks what is left
// before it moves at_, which keeps at_ within the size and the subtraction bytes_.size() - at_
// from wrapping round.
class Reader {
 public:
  explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  template <typename T>
  requires std::is_arithmetic_v<T> std::expected<T, std::string> take() {
    if (bytes_.size() - at_ < sizeof(T))
      return std::unexpected("the message ends early");
    T value;
    // Copied rather than read through a pointer, because a number can start at an unaligned
    // offset, as one does right after a one-byte flag.
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(value))
        return std::unexpected("a number is not finite");
    }
    return value;
  }

  std::expected<std::string, std::string> text() {
    auto size = take<std::uint32_t>();
    if (!size)
      return std::unexpected(size.error());
    // Tested before the string is made, so a huge announced size allocates nothing. Comparing with
    // the bytes left avoids a sum that could overflow.
    if (*size > kMaxText || *size > bytes_.size() - at_)
      return std::unexpected("a text is longer than the message allows");
    std::string out(reinterpret_cast<const char*>(bytes_.data() + at_), *size);
    at_ += *size;
    return out;
  }

  // The caller says how many words the picture's size calls for, and the announced count must
  // equal it. Both that and the bytes left are checked before the vector is made, so it never
  // outgrows the data received.
  std::expected<std::vector<std::uint32_t>, std::string> words(std::size_t expected) {
    auto count = take<std::uint32_t>();
    if (!count)
      return std::unexpected(count.error());
    if (*count != expected || (bytes_.size() - at_) / sizeof(std::uint32_t) < *count)
      return std::unexpected("the pixels do not match the picture's size");
    std::vector<std::uint32_t> out(*count);
    if (*count > 0)  // an empty vector's data() may be null, which memcpy must not be given
      std::memcpy(out.data(), bytes_.data() + at_, *count * sizeof(std::uint32_t));
    at_ += *count * sizeof(std::uint32_t);
    return out;
  }

  std::expected<void, std::string> end() const {
    if (at_ != bytes_.size())
      return std::unexpected("the message has bytes beyond its end");
    return {};
  }

 private:
  std::span<const std::byte> bytes_;
  std::size_t at_ = 0;
};

// Unwraps an expected into the target, or returns its error from the enclosing function, which
// must itself return an expected with a string error. The do/while makes it act as a single
// statement.
#define LAYER_TAKE(target, expression)        \
  do {                                        \
    auto taken_ = (expression);               \
    if (!taken_)                              \
      return std::unexpected(taken_.error()); \
    target = std::move(*taken_);              \
  } while (false)

// Both bounds are included: 0 and 8192 pass, a negative number does not.
bool sensiblePoints(double value) {
  return value >= 0 && value <= kMaxPictureSide;
}

}  // namespace

// Nothing is held to the caps here, while decodeSetup refuses a setup without families or with
// more than four.
std::vector<std::byte> encode(const LayerSetup& setup) {
  Writer out(MessageKind::setup);
  out.put(static_cast<std::uint32_t>(setup.families.size()));
  for (const SetupFamily& family : setup.families) {
    out.put(family.name);
    out.put(family.width);
    out.put(family.height);
  }
  out.put(static_cast<std::uint32_t>(setup.corner));
  out.put(setup.marginX);
  out.put(setup.marginY);
  out.put(setup.gap);
  out.put(setup.output);
  out.put(static_cast<std::uint8_t>(setup.hasPage));
  out.put(static_cast<std::uint8_t>(setup.hasAccount));
  return out.finish();
}

// Each list goes out as its count followed by its items, with a picture's targets nested after its
// pixels.
std::vector<std::byte> encode(const LayerFrame& frame) {
  Writer out(MessageKind::frame);
  out.put(frame.title);
  out.put(static_cast<std::uint8_t>(frame.stale));
  out.put(frame.reason);
  out.put(static_cast<std::uint8_t>(frame.placeholder));
  out.put(static_cast<std::uint8_t>(frame.signedIn));
  out.put(static_cast<std::uint8_t>(frame.dark));
  out.put(static_cast<std::uint32_t>(frame.pictures.size()));
  for (const FramePicture& picture : frame.pictures) {
    out.put(static_cast<std::int32_t>(picture.scale));
    out.put(static_cast<std::int32_t>(picture.width));
    out.put(static_cast<std::int32_t>(picture.height));
    out.putWords(picture.pixels);
    out.put(static_cast<std::uint32_t>(picture.targets.size()));
    for (const TapTarget& target : picture.targets) {
      out.put(target.x);
      out.put(target.y);
      out.put(target.width);
      out.put(target.height);
      // Reader::text refuses anything over kMaxText, and one overlong label would cost the whole
      // frame. The cut counts bytes, not characters.
      out.put(target.spoken.size() > kMaxText ? target.spoken.substr(0, kMaxText) : target.spoken);
    }
  }
  return out.finish();
}

std::vector<std::byte> encode(const HelperHello& hello) {
  Writer out(MessageKind::hello);
  out.put(static_cast<std::uint8_t>(hello.supported));
  out.put(hello.why);
  out.put(static_cast<std::int32_t>(hello.scale));
  return out.finish();
}

std::vector<std::byte> encode(const HelperAction& action) {
  Writer out(MessageKind::action);
  out.put(static_cast<std::uint32_t>(action.action));
  out.put(action.family);
  out.put(action.target);
  out.put(action.value);
  return out.finish();
}

std::expected<LayerSetup, std::string> decodeSetup(std::span<const std::byte> body) {
  Reader in(body);
  LayerSetup setup;
  std::uint32_t count = 0;
  LAYER_TAKE(count, in.take<std::uint32_t>());
  // Checked before the loop, so an absurd count never drives it.
  if (count == 0 || count > kMaxFamilies)
    return std::unexpected("the setup names no family or too many");
  for (std::uint32_t i = 0; i < count; ++i) {
    SetupFamily family;
    LAYER_TAKE(family.name, in.text());
    LAYER_TAKE(family.width, in.take<double>());
    LAYER_TAKE(family.height, in.take<double>());
    if (!sensiblePoints(family.width) || !sensiblePoints(family.height))
      return std::unexpected("a family's size is out of range");
    setup.families.push_back(std::move(family));
  }
  std::uint32_t corner = 0;
  LAYER_TAKE(corner, in.take<std::uint32_t>());
  // Checked before the cast, so that corner holds one of its four named values.
  if (corner > 3)
    return std::unexpected("the corner is unknown");
  setup.corner = static_cast<Corner>(corner);
  LAYER_TAKE(setup.marginX, in.take<double>());
  LAYER_TAKE(setup.marginY, in.take<double>());
  LAYER_TAKE(setup.gap, in.take<double>());
  if (!sensiblePoints(setup.marginX) || !sensiblePoints(setup.marginY) ||
      !sensiblePoints(setup.gap))
    return std::unexpected("a margin is out of range");
  LAYER_TAKE(setup.output, in.text());
  std::uint8_t flag = 0;
  // A flag travels as one byte, and any value but zero reads as true.
  LAYER_TAKE(flag, in.take<std::uint8_t>());
  setup.hasPage = flag != 0;
  LAYER_TAKE(flag, in.take<std::uint8_t>());
  setup.hasAccount = flag != 0;
  // Leftover bytes are an error: they show that the two ends disagree about the layout.
  if (auto end = in.end(); !end)
    return std::unexpected(end.error());
  return setup;
}

std::expected<LayerFrame, std::string> decodeFrame(std::span<const std::byte> body) {
  Reader in(body);
  LayerFrame frame;
  std::uint8_t flag = 0;
  LAYER_TAKE(frame.title, in.text());
  LAYER_TAKE(flag, in.take<std::uint8_t>());
  frame.stale = flag != 0;
  LAYER_TAKE(frame.reason, in.text());
  LAYER_TAKE(flag, in.take<std::uint8_t>());
  frame.placeholder = flag != 0;
  LAYER_TAKE(flag, in.take<std::uint8_t>());
  frame.signedIn = flag != 0;
  LAYER_TAKE(flag, in.take<std::uint8_t>());
  frame.dark = flag != 0;
  std::uint32_t count = 0;
  LAYER_TAKE(count, in.take<std::uint32_t>());
  // Unlike a setup, a frame may have an empty list. The count is not compared with the setup's
  // families, which this function does not know.
  if (count > kMaxFamilies)
    return std::unexpected("the frame holds too many pictures");
  for (std::uint32_t i = 0; i < count; ++i) {
    FramePicture picture;
    LAYER_TAKE(picture.scale, in.take<std::int32_t>());
    LAYER_TAKE(picture.width, in.take<std::int32_t>());
    LAYER_TAKE(picture.height, in.take<std::int32_t>());
    // Must come before the product below, where a negative side cast to size_t would turn into a
    // huge number. A side of 0 passes and calls for zero pixels, which is how an empty picture
    // arrives.
    if (picture.scale < 1 || picture.scale > 16 || picture.width < 0 || picture.height < 0 ||
        picture.width > kMaxPictureSide || picture.height > kMaxPictureSide)
      return std::unexpected("a picture's size or scale is out of range");
    // A 338 by 158 point picture at scale 2 is 676 by 316 pixels, so exactly 213,616 words must
    // follow.
    LAYER_TAKE(picture.pixels, in.words(static_cast<std::size_t>(picture.width) *
                                        static_cast<std::size_t>(picture.height)));
    std::uint32_t targets = 0;
    LAYER_TAKE(targets, in.take<std::uint32_t>());
    if (targets > kMaxTargets)
      return std::unexpected("a picture has too many tap targets");
    for (std::uint32_t t = 0; t < targets; ++t) {
      TapTarget target;
      LAYER_TAKE(target.x, in.take<double>());
      LAYER_TAKE(target.y, in.take<double>());
      LAYER_TAKE(target.width, in.take<double>());
      LAYER_TAKE(target.height, in.take<double>());
      // Each value is checked by itself, in points; the target is not compared with the picture's
      // own edges.
      if (!sensiblePoints(target.x) || !sensiblePoints(target.y) || !sensiblePoints(target.width) ||
          !sensiblePoints(target.height))
        return std::unexpected("a tap target lies out of range");
      LAYER_TAKE(target.spoken, in.text());
      picture.targets.push_back(std::move(target));
    }
    frame.pictures.push_back(std::move(picture));
  }
  if (auto end = in.end(); !end)
    return std::unexpected(end.error());
  return frame;
}

std::expected<HelperHello, std::string> decodeHello(std::span<const std::byte> body) {
  Reader in(body);
  HelperHello hello;
  std::uint8_t flag = 0;
  LAYER_TAKE(flag, in.take<std::uint8_t>());
  hello.supported = flag != 0;
  LAYER_TAKE(hello.why, in.text());
  LAYER_TAKE(hello.scale, in.take<std::int32_t>());
  // Applies even when the layer shell is not supported, so such a hello still needs a scale from 1
  // to 16; the struct's default of 1 passes.
  if (hello.scale < 1 || hello.scale > 16)
    return std::unexpected("the scale is out of range");
  if (auto end = in.end(); !end)
    return std::unexpected(end.error());
  return hello;
}

std::expected<HelperAction, std::string> decodeAction(std::span<const std::byte> body) {
  Reader in(body);
  HelperAction action;
  std::uint32_t kind = 0;
  LAYER_TAKE(kind, in.take<std::uint32_t>());
  // The bounds are the first and last Action values; a new action needs the upper one raised, or
  // it is refused here.
  if (kind < 1 || kind > 7)
    return std::unexpected("the action is unknown");
  action.action = static_cast<Action>(kind);
  // These three come through as sent. Whoever uses family or target as an index must compare it
  // with its own lists first.
  LAYER_TAKE(action.family, in.take<std::uint32_t>());
  LAYER_TAKE(action.target, in.take<std::uint32_t>());
  LAYER_TAKE(action.value, in.take<std::uint32_t>());
  if (auto end = in.end(); !end)
    return std::unexpected(end.error());
  return action;
}

// Only gathers bytes. One call may bring part of a message or several, so next is to be called
// until it returns nothing.
void MessageReader::feed(std::span<const std::byte> bytes) {
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// start_ marks the first unread byte and moves only when a whole message is handed out. A call
// that comes too early changes nothing, and the same header is read again next time.
std::expected<std::optional<Message>, std::string> MessageReader::next() {
  const std::size_t available = buffer_.size() - start_;
  if (available < 8)
    return std::nullopt;
  std::uint32_t kind = 0;
  std::uint32_t length = 0;
  std::memcpy(&kind, buffer_.data() + start_, 4);
  std::memcpy(&length, buffer_.data() + start_ + 4, 4);
  // Refused as soon as the header is in, before its body is waited for or stored. start_ stays
  // put, so further calls return the same error.
  if (length > kMaxMessageBytes)
    return std::unexpected("a message is larger than " + std::to_string(kMaxMessageBytes) +
                           " bytes");
  if (available - 8 < length)
    return std::nullopt;
  // The kind is cast without a check, so the receiver has to handle values that MessageKind does
  // not name.
  Message message{
      static_cast<MessageKind>(kind),
      std::vector<std::byte>(buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + 8),
                             buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + 8 + length))};
  start_ += 8 + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > (1u << 20) && start_ > buffer_.size() / 2) {
    // Read bytes are dropped only once they exceed 1 MiB and half the buffer, so each move shifts
    // less than it frees: with 2 of 3 MiB read, 1 MiB moves. Doing this after every small message
    // would copy the remainder again and again.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  return message;
}

// After false, part of the message may already be on the stream, so the other end can no longer
// find where the next one starts.
bool sendMessage(int socket, std::span<const std::byte> message) {
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(socket, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    // send may take fewer bytes than offered; the loop goes on from the first unsent one.
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace tessary::widgetkit::layer
