// Reads a profile picture: all bytes at an http or https address, with a time limit, then
// decoded. Any failure gives the empty image; the reason is dropped.
//
//   auto reader = PictureReader::overWeb(10s);
//   tessary::Image picture = reader.read("https://pbs.example.com/u/photo.png");
//
// A PictureReader may be shared by threads; reads over the web are serialised so that one
// connection is reused between them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/image.h"

namespace tessary {

class PictureReader {
 public:
  // The bytes at the address, or nothing when the read failed.
  using ReadBytes = std::function<std::optional<std::string>(const std::string& address)>;

  // Reads with libcurl, every read within the time limit.
  static PictureReader overWeb(std::chrono::milliseconds timeLimit);

  explicit PictureReader(ReadBytes readBytes) : readBytes_(std::move(readBytes)) {}

  // The decoded picture at the address, or the empty image. Addresses of any scheme other
  // than http and https are not opened.
  Image read(const std::string& address) const;

 private:
  ReadBytes readBytes_;
};

}  // namespace tessary
