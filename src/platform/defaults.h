// Defaults suites kept as one JSON file each: a named suite shared through an app group
// (<container>/Library/Preferences/<suite>.json) and the program's own standard defaults.
//
//   auto shared = UserDefaults::suite("group.example.notes", DefaultsAccess::readOnly);
//   if (shared) auto user = shared->dictionaryForKey("debugUser");
//   UserDefaults::standard().set("currentAccountID", DefaultsValue{"42"});
//
// Every member is thread-safe. Each read reads the file, so a value another process saved is
// seen at once; each write is one atomic replacement of the file (mode 0600), serialised
// with other writers of the same file in this process and, through a lock on its folder,
// in other processes. A missing or unreadable file reads as an empty suite, and so does one
// that other users could have replaced (check() says why); a suite left empty is removed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/files.h"
#include "platform/app_group_containers.h"

namespace tessary {

class DefaultsValue;
using DefaultsDictionary = std::map<std::string, DefaultsValue, std::less<>>;

// A string, a number (whole or not), a boolean or a dictionary of such values.
class DefaultsValue {
 public:
  using Storage = std::variant<std::string, std::int64_t, double, bool, DefaultsDictionary>;

  DefaultsValue() : storage_(std::string()) {}
  DefaultsValue(std::string text) : storage_(std::move(text)) {}
  DefaultsValue(const char* text) : storage_(std::string(text)) {}
  DefaultsValue(std::int64_t number) : storage_(number) {}
  DefaultsValue(int number) : storage_(std::int64_t{number}) {}
  DefaultsValue(double number) : storage_(number) {}
  DefaultsValue(bool flag) : storage_(flag) {}
  DefaultsValue(DefaultsDictionary dictionary) : storage_(std::move(dictionary)) {}

  const Storage& storage() const { return storage_; }
  const std::string* asString() const { return std::get_if<std::string>(&storage_); }
  const DefaultsDictionary* asDictionary() const {
    return std::get_if<DefaultsDictionary>(&storage_);
  }

  friend bool operator==(const DefaultsValue&, const DefaultsValue&) = default;

 private:
  Storage storage_;
};

enum class DefaultsAccess { readWrite, readOnly };

class UserDefaults {
 public:
  // The suite stored in the given file. The file's folder is created (mode 0700) on the
  // first write.
  explicit UserDefaults(std::filesystem::path file,
                        DefaultsAccess access = DefaultsAccess::readWrite);

  // The suite named after an app group, inside that group's container; empty when the
  // program has no container for it (the suite cannot be opened).
  static std::optional<UserDefaults> suite(std::string_view suiteName, DefaultsAccess access,
                                           const AppGroupContainers& containers);
  static std::optional<UserDefaults> suite(std::string_view suiteName, DefaultsAccess access);

  // The program's own defaults, at the process-wide standard file that the program
  // configures at its start; until then there is none (reads are empty, writes fail).
  static UserDefaults standard();
  static void configureStandard(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }

  std::optional<DefaultsValue> object(std::string_view key) const;
  // Text values; numbers are given as their decimal text.
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<DefaultsDictionary> dictionaryForKey(std::string_view key) const;
  // Everything the suite holds.
  DefaultsDictionary dictionaryRepresentation() const;
  // Why the suite cannot be trusted (a folder or the file open to other users, a symbolic
  // link in the file's place, a file of another user's), which reads it as empty.
  std::expected<void, FileError> check() const;

  // Fail on a read-only suite, on a number that JSON cannot hold, or when the file cannot
  // be saved (the old file then stays as it was).
  std::expected<void, FileError> set(std::string_view key, DefaultsValue value);
  std::expected<void, FileError> remove(std::string_view key);

 private:
  std::expected<void, FileError> update(const std::function<bool(DefaultsDictionary&)>& change);

  std::filesystem::path file_;
  DefaultsAccess access_;
};

// The JSON text form of a suite (an object; compact, keys sorted), and its reading. Values
// of other kinds (null, arrays) are skipped when reading. Empty when the text is not a JSON
// object or a number is not finite.
std::optional<std::string> encodeDefaults(const DefaultsDictionary& dictionary);
std::optional<DefaultsDictionary> decodeDefaults(std::string_view text);

}  // namespace tessary
