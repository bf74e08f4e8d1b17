/*
 * Builds every Error through the private make, so each named constructor fixes its kind and leaves
 * the fields it does not pass at their defaults. The causes given to network, status and notJson
 * go through oneLine first; reading, file and signIn store the caller's text as it came.
 */
#include "base/error.h"

#include <utility>

namespace tessary {
namespace {

constexpr std::size_t kMaxLineLength = 300;

}  // namespace

std::string oneLine(std::string_view text) {
  std::string out;
  // The cast matters where char is signed: bytes from 0x80 up would be negative, compare below
  // 0x20 and turn into spaces.
  for (const char c : text.substr(0, kMaxLineLength))
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  return out;
}

Error Error::network(std::string_view cause) {
  return make(Kind::network, "Request failed: " + oneLine(cause));
}

Error Error::status(int httpStatus, std::string_view apiMessage) {
  std::string text = "HTTP " + std::to_string(httpStatus);
  if (!apiMessage.empty())
    text += ": " + oneLine(apiMessage);
  return make(Kind::httpStatus, std::move(text), {}, httpStatus);
}

Error Error::notJson(int httpStatus, std::string_view why) {
  return make(Kind::badReply,
              "HTTP " + std::to_string(httpStatus) + ": reply is not JSON: " + oneLine(why), {},
              httpStatus);
}

Error Error::reading(std::string keyPath, std::string text) {
  return make(Kind::reading, std::move(text), std::move(keyPath));
}

Error Error::file(std::string text) {
  return make(Kind::file, std::move(text));
}

Error Error::signIn(std::string text) {
  return make(Kind::signIn, std::move(text));
}

Error Error::make(Kind kind, std::string text, std::string keyPath, int httpStatus) {
  Error error;
  error.kind = kind;
  error.text = std::move(text);
  error.keyPath = std::move(keyPath);
  error.httpStatus = httpStatus;
  return error;
}

}  // namespace tessary
