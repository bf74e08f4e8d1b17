// One JSON value as the record readers see it, over either of simdjson's two APIs: a parsed
// tree (DomValue) or a single forward pass over the text (StreamValue, On-Demand). The
// readers are written once against this surface and walk every object's fields in order.
//
//   value.fields([&](std::string_view key, StreamValue field) { ... });
//
// A StreamValue may be read once, in document order; it checks the grammar of everything it
// passes over (On-Demand itself does not check what it skips) and records the first fault in
// its StreamState. Both are used by one thread at a time.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tessary {

enum class JsonKind { array, object, number, string, boolean, null, broken };

// "an object", "a number", ...: the kind's name in reading failures.
std::string_view jsonKindName(JsonKind kind);

// The JSON number grammar (RFC 8259), whatever the magnitude.
bool isJsonNumber(std::string_view token);
// The nearest double of a valid number token; ±infinity past the double range.
double numberFromToken(std::string_view token);

class DomValue {
 public:
  explicit DomValue(simdjson::dom::element element) : element_(element) {}

  JsonKind kind() const;
  bool isNull() const { return element_.is_null(); }
  bool string(std::string_view& out) const { return !element_.get(out); }
  bool boolean(bool& out) const { return !element_.get(out); }
  bool number(double& out) const;
  void skip() const {}

  template <class Field>
  bool fields(Field&& field) const {
    simdjson::dom::object object;
    if (element_.get(object))
      return false;
    for (auto member : object)
      field(member.key, DomValue(member.value));
    return true;
  }
  template <class Element>
  bool elements(Element&& element) const {
    simdjson::dom::array array;
    if (element_.get(array))
      return false;
    for (auto item : array)
      element(DomValue(item));
    return true;
  }

 private:
  simdjson::dom::element element_;
};

// The first fault met in one pass over a text.
struct StreamState {
  simdjson::error_code error = simdjson::SUCCESS;
  std::size_t maxDepth = simdjson::DEFAULT_MAX_DEPTH;

  void fail(simdjson::error_code code) {
    if (error == simdjson::SUCCESS)
      error = code;
  }
  bool broken() const { return error != simdjson::SUCCESS; }
};

class StreamValue {
 public:
  using Value = simdjson::ondemand::value;

  StreamValue(Value value, StreamState& state) : value_(value), state_(&state) {}

  JsonKind kind() {
    if (!kindKnown_) {
      kind_ = findKind();
      kindKnown_ = true;
    }
    return kind_;
  }
  bool isNull() { return kind() == JsonKind::null; }
  // Each getter consumes the value when it is of its kind; otherwise the value stays for
  // skip() or another getter.
  bool string(std::string_view& out);
  bool boolean(bool& out);
  bool number(double& out);
  // Checks the grammar of a value that is not read (and of all it holds).
  void skip();

  template <class Field>
  bool fields(Field&& field);
  template <class Element>
  bool elements(Element&& element);

  // Reads an object through `parser`'s tree of the object's own bytes: `read` gets a
  // DomValue. Where the tree parser refuses those bytes (a number past the 64-bit integers,
  // a depth it does not allow), `read` gets the object from a forward pass over them alone,
  // which decides; a fault there is this pass's fault. Any other value is read as it is.
  template <class Read>
  auto readAsTree(simdjson::dom::parser& parser, Read&& read) -> decltype(read(*this));

 private:
  bool enter();  // the depth check of a container
  JsonKind findKind();

  Value value_;
  StreamState* state_;
  bool kindKnown_ = false;
  JsonKind kind_ = JsonKind::broken;
};

inline bool isJsonWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether [text, text + size) holds a backslash, eight bytes at a time: the text lies inside
// a padded JSON buffer, so reading up to seven bytes past its end is allowed.
inline bool holdsBackslash(const char* text, std::size_t size) {
  if constexpr (std::endian::native != std::endian::little)
    return std::memchr(text, '\\', size) != nullptr;
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  for (std::size_t at = 0; at < size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + at, 8);
    word ^= kOnes * static_cast<unsigned char>('\\');  // a backslash becomes a zero byte
    if (const std::size_t left = size - at; left < 8) {
      // Bytes past the end are made non-zero (little-endian: they are the high ones).
      word |= ~std::uint64_t{0} << (8 * left);
    }
    if (((word - kOnes) & ~word & kHighs) != 0)
      return true;
  }
  return false;
}

// A key as text: the raw bytes when it holds no escape, else the unescaped key.
inline bool streamKey(simdjson::ondemand::field& member, std::string_view& key,
                      StreamState& state) {
  // The structural pass has placed the key, its ":" and the value: the key's closing quote
  // is the last byte before the ":" that is not white space, so only the key's own bytes
  // are looked at, and only for a backslash.
  const char* const start = member.key().raw();
  const char* end = member.value().raw_json_token().data() - 1;
  while (isJsonWhiteSpace(*end))
    --end;
  --end;  // the ":"
  while (isJsonWhiteSpace(*end))
    --end;
  // `end` is at the closing quote.
  const auto size = static_cast<std::size_t>(end - start);
  if (!holdsBackslash(start, size)) {
    key = std::string_view(start, size);
    return true;
  }
  if (auto error = member.unescaped_key().get(key)) {
    state.fail(error);
    return false;
  }
  return true;
}

template <class Field>
bool StreamValue::fields(Field&& field) {
  if (kind() != JsonKind::object)
    return false;
  if (!enter())
    return true;
  simdjson::ondemand::object object;
  if (auto error = value_.get_object().get(object)) {
    state_->fail(error);
    return true;
  }
  for (auto member : object) {
    simdjson::ondemand::field entry;
    if (auto error = std::move(member).get(entry)) {
      state_->fail(error);
      return true;
    }
    std::string_view key;
    if (!streamKey(entry, key, *state_))
      return true;
    field(key, StreamValue(entry.value(), *state_));
    if (state_->broken())
      return true;
  }
  return true;
}

template <class Element>
bool StreamValue::elements(Element&& element) {
  if (kind() != JsonKind::array)
    return false;
  if (!enter())
    return true;
  simdjson::ondemand::array array;
  if (auto error = value_.get_array().get(array)) {
    state_->fail(error);
    return true;
  }
  for (auto item : array) {
    Value entry;
    if (auto error = std::move(item).get(entry)) {
      state_->fail(error);
      return true;
    }
    element(StreamValue(entry, *state_));
    if (state_->broken())
      return true;
  }
  return true;
}

}  // namespace tessary

namespace tessary {

// One forward pass over a whole text: a padded copy of it, an On-Demand parser sized for it
// (both released with the pass) and the root value. A root that is not an array or an object
// is left to the tree parser.
class JsonTextPass {
 public:
  JsonTextPass(std::string_view json, std::size_t maxDepth);
  JsonTextPass(const JsonTextPass&) = delete;
  JsonTextPass& operator=(const JsonTextPass&) = delete;

  // The fault that stops the pass before the root, if any.
  simdjson::error_code start();
  bool rootIsContainer() const { return rootIsContainer_; }
  StreamValue root();
  // After the root has been read: the first fault of the pass, trailing content included.
  simdjson::error_code finish();

 private:
  simdjson::padded_string text_;
  simdjson::ondemand::parser parser_;
  simdjson::ondemand::document document_;
  StreamState state_;
  bool rootIsContainer_ = false;
};

template <class Read>
auto StreamValue::readAsTree(simdjson::dom::parser& parser, Read&& read) -> decltype(read(*this)) {
  if (kind() != JsonKind::object)
    return read(*this);
  const auto depth = static_cast<std::size_t>(value_.current_depth());
  if (depth > state_->maxDepth)
    return read(*this);  // refused at its own depth, as any object
  const auto broken = [&](simdjson::error_code error) {
    state_->fail(error);
    kind_ = JsonKind::broken;
    return read(*this);
  };
  simdjson::ondemand::object object;
  std::string_view piece;
  if (auto error = value_.get_object().get(object))
    return broken(error);
  if (auto error = object.raw_json().get(piece))
    return broken(error);
  // The object's depth limit as a text of its own; the tree parser gets half of it, so it
  // never admits a depth the pass would refuse, whatever either counts from.
  const std::size_t pieceDepth = state_->maxDepth - depth + 1;
  const std::size_t treeDepth = std::max<std::size_t>(pieceDepth / 2, 1);
  if (parser.capacity() < piece.size() || parser.max_depth() != treeDepth) {
    if (parser.allocate(std::max(piece.size(), 2 * parser.capacity()), treeDepth))
      return broken(simdjson::MEMALLOC);
  }
  simdjson::dom::element root;
  // The bytes lie inside the pass's padded text, so the parser reads them where they are.
  if (!parser.parse(piece.data(), piece.size(), false).get(root)) {
    DomValue tree(root);
    return read(tree);
  }
  JsonTextPass pass(piece, pieceDepth);
  if (auto error = pass.start())
    return broken(error);
  StreamValue record = pass.root();
  auto result = read(record);
  if (auto error = pass.finish())
    state_->fail(error);
  return result;
}

}  // namespace tessary
