// The path of a value inside a JSON text, as failures name it ("entities.urls[2].url"), built
// from the inside out while a failure travels up through the enclosing keys and indexes.
//
//   std::string path = "url";
//   prependJsonKey(path, "entities");   // "entities.url"
//
// Pure functions over the caller's string; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Puts `key` in front of `path`: "key.path", or "key[0]..." when path starts with an index.
inline void prependJsonKey(std::string& path, std::string_view key) {
  if (path.empty()) {
    path = key;
  } else if (path.front() == '[') {
    path.insert(0, key);
  } else {
    path.insert(0, std::string(key) + ".");
  }
}

}  // namespace tessary
