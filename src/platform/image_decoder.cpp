#include "platform/image_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace tessary {
namespace {

// The loader's name for the format the bytes announce, or empty.
const char* loaderTypeFor(std::string_view bytes) {
  const auto startsWith = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
  if (startsWith("\x89PNG\r\n\x1a\n"))
    return "png";
  if (startsWith("\xFF\xD8\xFF"))
    return "jpeg";
  if (startsWith("GIF87a") || startsWith("GIF89a"))
    return "gif";
  if (bytes.size() >= 12 && startsWith("RIFF") && bytes.substr(8, 4) == "WEBP")
    return "webp";
  return nullptr;
}

// The PNG loader turns a file that stops early into a picture with grey rows and reports no
// error, so a PNG must carry its closing IEND chunk to count as whole.
bool isWhole(std::string_view type, std::string_view bytes) {
  if (type != "png")
    return true;
  return bytes.find(std::string_view("\0\0\0\0IEND\xAE\x42\x60\x82", 12)) != std::string_view::npos;
}

// The GIF loader sizes a picture by its logical screen but allocates every frame at the
// frame's own size, so a frame far larger than a small screen would take the memory the limits
// deny. Each frame's descriptor is checked before decoding; damage is left to the loader.
bool gifFramesWithin(std::string_view bytes, const ImageDecodeLimits& limits) {
  constexpr std::size_t kScreenEnd = 13;
  if (bytes.size() < kScreenEnd)
    return true;
  const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  const auto colourTableSize = [](unsigned char packed) -> std::size_t {
    return (packed & 0x80) != 0 ? std::size_t{3} << ((packed & 0x07) + 1) : 0;
  };
  const auto skipSubBlocks = [&](std::size_t at) {
    while (at < bytes.size()) {
      const std::size_t length = byteAt(at);
      at += 1 + length;
      if (length == 0)
        break;
    }
    return at;
  };
  std::size_t at = kScreenEnd + colourTableSize(byteAt(10));
  while (at < bytes.size()) {
    const unsigned char block = byteAt(at);
    if (block == 0x21) {  // extension: label, then sub-blocks
      at = skipSubBlocks(at + 2);
    } else if (block == 0x2C) {  // image descriptor
      if (at + 10 > bytes.size())
        return true;
      const int width = byteAt(at + 5) | byteAt(at + 6) << 8;
      const int height = byteAt(at + 7) | byteAt(at + 8) << 8;
      if (width > limits.maxWidth || height > limits.maxHeight)
        return false;
      at += 10 + colourTableSize(byteAt(at + 9));
      at = skipSubBlocks(at + 1);  // past the LZW code size and the data
    } else {
      return true;  // the trailer, or damage the loader reports
    }
  }
  return true;
}

struct SizeCheck {
  ImageDecodeLimits limits;
  bool tooLarge = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer context) {
  auto& check = *static_cast<SizeCheck*>(context);
  if (width > check.limits.maxWidth || height > check.limits.maxHeight || width <= 0 ||
      height <= 0) {
    check.tooLarge = true;
    // A zero size makes the loader give up before it allocates the pixels.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

std::uint32_t premultiplied(std::uint32_t channel, std::uint32_t alpha) {
  const std::uint32_t t = channel * alpha + 0x80;
  return (t + (t >> 8)) >> 8;  // channel * alpha / 255, rounded
}

Image toImage(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf) != 0;
  const int rowStride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);

  std::vector<std::uint32_t> out(static_cast<std::size_t>(width) *
                                 static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * rowStride;
    for (int x = 0; x < width; ++x) {
      const guchar* p = row + static_cast<std::ptrdiff_t>(x) * channels;
      const std::uint32_t alpha = hasAlpha ? p[3] : 0xFF;
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
          static_cast<std::size_t>(x)] = alpha << 24 | premultiplied(p[0], alpha) << 16 |
                                         premultiplied(p[1], alpha) << 8 |
                                         premultiplied(p[2], alpha);
    }
  }
  return Image(width, height, std::move(out));
}

std::string messageOf(GError* error, const char* fallback) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : fallback;
  for (char& c : message) {
    if (c == '\n' || c == '\r')
      c = ' ';
  }
  return message;
}

}  // namespace

std::expected<Image, ImageDecodeError> decodeImage(std::string_view bytes,
                                                   ImageDecodeLimits limits) {
  // The loader registry is built on first use; building it once up front keeps concurrent
  // first decodes from racing on it.
  static std::once_flag registry;
  std::call_once(registry, [] { g_slist_free(gdk_pixbuf_get_formats()); });

  const char* type = loaderTypeFor(bytes);
  if (type == nullptr) {
    return std::unexpected(ImageDecodeError{"not a known picture format"});
  }
  if (!isWhole(type, bytes))
    return std::unexpected(ImageDecodeError{"incomplete picture"});
  if (std::string_view(type) == "gif" && !gifFramesWithin(bytes, limits)) {
    return std::unexpected(ImageDecodeError{"picture larger than " +
                                            std::to_string(limits.maxWidth) + "x" +
                                            std::to_string(limits.maxHeight)});
  }

  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
  if (loader == nullptr) {
    auto message = messageOf(error, "no loader for the format");
    g_clear_error(&error);
    return std::unexpected(ImageDecodeError{std::move(message)});
  }
  SizeCheck check{limits};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &check);

  const bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  std::string failureMessage;
  if (!written)
    failureMessage = messageOf(error, "undecodable picture");
  g_clear_error(&error);
  // Closing reports pictures that ended early; those are failures, not grey rows.
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  if (written && !closed)
    failureMessage = messageOf(error, "incomplete picture");
  g_clear_error(&error);

  std::expected<Image, ImageDecodeError> result =
      std::unexpected(ImageDecodeError{"undecodable picture"});
  if (check.tooLarge) {
    result =
        std::unexpected(ImageDecodeError{"picture larger than " + std::to_string(limits.maxWidth) +
                                         "x" + std::to_string(limits.maxHeight)});
  } else if (!failureMessage.empty()) {
    result = std::unexpected(ImageDecodeError{std::move(failureMessage)});
  } else if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
             pixbuf != nullptr && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
             gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
             gdk_pixbuf_get_n_channels(pixbuf) >= (gdk_pixbuf_get_has_alpha(pixbuf) ? 4 : 3)) {
    result = toImage(pixbuf);
  }
  g_object_unref(loader);
  return result;
}

}  // namespace tessary
