#include "platform/defaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <simdjson.h>

#include "base/json_writer.h"
#include "base/mutex.h"

namespace tessary {
namespace {

// Writers of every suite in this process take turns; writes are rare and small.
Mutex& writersMutex() {
  // Built on first use; C++ makes the initialisation of a local static thread-safe.
  static Mutex mutex;
  return mutex;
}

struct StandardFile {
  Mutex mutex;
  // Empty until the program configures it: the standard suite then reads as empty and
  // refuses writes.
  std::filesystem::path file GUARDED_BY(mutex);
};

StandardFile& standardFile() {
  static StandardFile standard;
  return standard;
}

// Holds an exclusive lock on a folder so that writers in other processes take turns too.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0)
      return;
    // flock() blocks until the current holder lets go. A signal can end the wait early with EINTR,
    // and the lock is then asked for again.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // A copy would close the same descriptor twice.
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Closing the descriptor drops the lock with it, so there is no separate LOCK_UN.
  ~FolderLock() {
    if (fd_ >= 0)
      ::close(fd_);
  }

 private:
  int fd_;
};

// Declared ahead because writeValue() and writeDictionary() call each other for nested
// dictionaries.
void writeValue(JsonOutput& out, const DefaultsValue& value);

void writeDictionary(JsonOutput& out, const DefaultsDictionary& dictionary) {
  out.startObject();
  // The map iterates in key order, so equal dictionaries give the same text.
  for (const auto& [key, value] : dictionary) {
    out.key(key);
    writeValue(out, value);
  }
  out.endObject();
}

void writeValue(JsonOutput& out, const DefaultsValue& value) {
  struct Visitor {
    JsonOutput& out;
    void operator()(const std::string& text) { out.string(text); }
    void operator()(std::int64_t number) { out.integer(number); }
    // A fraction even for whole numbers, so that the value reads back as a double.
    void operator()(double number) { out.real(number); }
    void operator()(bool flag) { out.boolean(flag); }
    void operator()(const DefaultsDictionary& dictionary) { writeDictionary(out, dictionary); }
  };
  std::visit(Visitor{out}, value.storage());
}

std::optional<DefaultsValue> readValue(simdjson::dom::element element);

// A repeated key keeps its last readable value: {"a":1,"a":2} gives 2, while {"a":1,"a":null}
// gives 1, because the null yields no value to assign.
DefaultsDictionary readObject(simdjson::dom::object object) {
  DefaultsDictionary dictionary;
  for (auto field : object) {
    if (auto value = readValue(field.value)) {
      dictionary.insert_or_assign(std::string(field.key), std::move(*value));
    }
  }
  return dictionary;
}

// The switch has already established the type when a case runs, which is what value_unsafe()
// needs, as it skips the error check.
std::optional<DefaultsValue> readValue(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::STRING:
      // Copied into a string of its own: simdjson returns a view into memory of the parser, which
      // is gone once decodeDefaults() returns.
      return DefaultsValue{std::string(element.get_string().value_unsafe())};
    case element_type::INT64:
      return DefaultsValue{element.get_int64().value_unsafe()};
    case element_type::UINT64:
      // simdjson reports UINT64 only for whole numbers too large for int64, and Storage has no
      // unsigned alternative. 9223372036854775808 therefore becomes a double, and larger values
      // may be rounded.
      return DefaultsValue{static_cast<double>(element.get_uint64().value_unsafe())};
    case element_type::DOUBLE:
      return DefaultsValue{element.get_double().value_unsafe()};
    case element_type::BOOL:
      return DefaultsValue{element.get_bool().value_unsafe()};
    case element_type::OBJECT:
      return DefaultsValue{readObject(element.get_object().value_unsafe())};
    default:
      return std::nullopt;
  }
}

// A suite holds a credential and a few preferences: a few kilobytes.
constexpr ReadBound kSuiteFileBound{"a defaults suite", 4u << 20};

// A suite that another user could have replaced (through a folder or the file open to them)
// is not read: its credential would be theirs.
std::expected<std::string, FileError> readSuiteBytes(const std::filesystem::path& file) {
  if (auto trusted = checkTrustedPath(file.parent_path()); !trusted)
    return std::unexpected(trusted.error());
  return readTrustedFile(file, kSuiteFileBound);
}

// The reason for a failure is dropped here, whether reading or parsing failed. check() and
// update() call readSuiteBytes() themselves because they need the read error.
DefaultsDictionary readSuiteFile(const std::filesystem::path& file) {
  auto bytes = readSuiteBytes(file);
  if (!bytes)
    return {};
  return decodeDefaults(*bytes).value_or(DefaultsDictionary{});
}

}  // namespace

std::optional<std::string> encodeDefaults(const DefaultsDictionary& dictionary) {
  JsonText json;
  writeDictionary(json.out(), dictionary);
  // Asked once, after the whole tree is written; a failure anywhere in it discards the text.
  if (!json.out().ok())
    return std::nullopt;
  return json.text();
}

std::optional<DefaultsDictionary> decodeDefaults(std::string_view text) {
  simdjson::dom::parser parser;
  // simdjson may read beyond the end of its input, so the text is copied into a buffer with the
  // padding it requires.
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS)
    return std::nullopt;
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS)
    return std::nullopt;
  // root and object only refer to the document inside parser, so everything must be copied out
  // before this function returns.
  return readObject(object);
}

UserDefaults::UserDefaults(std::filesystem::path file, DefaultsAccess access)
    : file_(std::move(file)), access_(access) {}

std::optional<UserDefaults> UserDefaults::suite(std::string_view suiteName, DefaultsAccess access,
                                                const AppGroupContainers& containers) {
  // Reading creates nothing; the folders come with the first write.
  auto container = access == DefaultsAccess::readOnly ? containers.containerPath(suiteName)
                                                      : containers.containerURL(suiteName);
  if (!container)
    return std::nullopt;
  return UserDefaults(*container / "Library" / "Preferences" / (std::string(suiteName) + ".json"),
                      access);
}

std::optional<UserDefaults> UserDefaults::suite(std::string_view suiteName, DefaultsAccess access) {
  return suite(suiteName, access, AppGroupContainers::shared());
}

UserDefaults UserDefaults::standard() {
  StandardFile& standard = standardFile();
  MutexLock lock(standard.mutex);
  // The path is copied under the mutex, so a later configureStandard() affects only objects
  // obtained after it.
  return UserDefaults(standard.file);
}

void UserDefaults::configureStandard(std::filesystem::path file) {
  StandardFile& standard = standardFile();
  MutexLock lock(standard.mutex);
  standard.file = std::move(file);
}

std::optional<DefaultsValue> UserDefaults::object(std::string_view key) const {
  auto all = dictionaryRepresentation();
  auto found = all.find(key);
  if (found == all.end())
    return std::nullopt;
  // all is this call's own copy of the suite, so the value can be moved out of it.
  return std::move(found->second);
}

// A whole number is converted, so 42 gives "42"; a double, a boolean or a dictionary gives
// nothing.
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  auto value = object(key);
  if (!value)
    return std::nullopt;
  if (const auto* text = value->asString())
    return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value->storage())) {
    return std::to_string(*number);
  }
  return std::nullopt;
}

std::optional<DefaultsDictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  auto value = object(key);
  if (!value || value->asDictionary() == nullptr)
    return std::nullopt;
  return *value->asDictionary();
}

DefaultsDictionary UserDefaults::dictionaryRepresentation() const {
  return readSuiteFile(file_);
}

std::expected<void, FileError> UserDefaults::check() const {
  auto bytes = readSuiteBytes(file_);
  // ENOENT is no error here: a suite that was never written, or was removed when it became empty,
  // has no file.
  if (!bytes && bytes.error().errorNumber != ENOENT)
    return std::unexpected(bytes.error());
  return {};
}

// The change function moves value into the dictionary, so update() must not call it more than
// once.
std::expected<void, FileError> UserDefaults::set(std::string_view key, DefaultsValue value) {
  return update([&](DefaultsDictionary& all) {
    all.insert_or_assign(std::string(key), std::move(value));
    return true;
  });
}

std::expected<void, FileError> UserDefaults::remove(std::string_view key) {
  return update([&](DefaultsDictionary& all) {
    auto found = all.find(key);
    // Returning false tells update() that nothing changed: removing an absent key succeeds without
    // writing the file.
    if (found == all.end())
      return false;
    all.erase(found);
    return true;
  });
}

std::expected<void, FileError> UserDefaults::update(
    const std::function<bool(DefaultsDictionary&)>& change) {
  if (access_ == DefaultsAccess::readOnly) {
    return std::unexpected(FileError{file_, "write the read-only suite", EPERM, {}});
  }
  // The standard suite has an empty path until it is configured.
  if (file_.empty())
    return std::unexpected(FileError{file_, "write a suite without a file", ENOENT, {}});
  const auto folder = file_.parent_path();
  // The folder has to exist before FolderLock can open it.
  if (auto created = createFolders(folder, 0700); !created)
    return std::unexpected(created.error());

  if (auto trusted = checkTrustedPath(folder); !trusted)
    return std::unexpected(trusted.error());

  // The mutex comes first, then the folder lock, and they are released in reverse order on return,
  // after the file has been changed. The folder is locked rather than the file because a
  // replacement puts a new file in place, and a lock on the old one would no longer keep writers
  // apart.
  MutexLock lock(writersMutex());
  FolderLock folderLock(folder);
  // A file that cannot be trusted is not replaced either: what it holds is not ours to drop.
  if (auto current = readSuiteBytes(file_);
      !current && current.error().errorNumber != ENOENT && current.error().errorNumber != EINVAL)
    return std::unexpected(current.error());
  // Read inside the locks, so the change is applied to what the previous writer saved.
  DefaultsDictionary all = readSuiteFile(file_);
  if (!change(all))
    return {};
  if (all.empty()) {
    // Nothing left to keep: the file goes, which needs no free space (a sign-out on a full
    // disk still removes the credential).
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(FileError{file_, "remove", errno, {}});
    return {};
  }
  // Encoded before the file is touched, so a value such as NaN fails while the old file is still
  // in place.
  auto text = encodeDefaults(all);
  if (!text)
    return std::unexpected(FileError{file_, "encode a value for", EINVAL, {}});
  return writeFileAtomically(file_, *text, 0600);
}

}  // namespace tessary
