// The layer-surface helper and the widget read each other's bytes: any stream is taken apart
// into messages without reading past what arrived, each body decodes or is refused, and what
// decodes encodes back to the same body.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "widgetkit/layer/layer_messages.h"

namespace {

using namespace tessary::widgetkit::layer;

std::span<const std::byte> bodyOf(const std::vector<std::byte>& framed) {
  return std::span(framed).subspan(8);
}

template <typename T>
void checkRoundTrip(const T& decoded, std::span<const std::byte> body) {
  const std::vector<std::byte> again = encode(decoded);
  FUZZ_CHECK(again.size() == body.size() + 8, "a decoded message encodes to another length");
  FUZZ_CHECK(std::equal(body.begin(), body.end(), bodyOf(again).begin()),
             "a decoded message encodes to other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span bytes(reinterpret_cast<const std::byte*>(data), size);
  MessageReader reader;
  // In two pieces, as a socket may hand them over.
  reader.feed(bytes.first(size / 2));
  reader.feed(bytes.subspan(size / 2));
  for (int messages = 0; messages < 64; ++messages) {
    auto next = reader.next();
    if (!next || !*next)
      break;
    const std::span<const std::byte> body((*next)->body);
    if (auto setup = decodeSetup(body))
      checkRoundTrip(*setup, body);
    if (auto frame = decodeFrame(body)) {
      for (const FramePicture& picture : frame->pictures)
        FUZZ_CHECK(
            picture.pixels.size() == static_cast<std::size_t>(picture.width) * picture.height,
            "a picture's pixels do not match its size");
      checkRoundTrip(*frame, body);
    }
    if (auto hello = decodeHello(body))
      checkRoundTrip(*hello, body);
    if (auto action = decodeAction(body))
      checkRoundTrip(*action, body);
  }
  return 0;
}
