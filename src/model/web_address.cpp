#include "model/web_address.h"

#include <uriparser/Uri.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/bytes_of.h"

namespace tessary {

namespace {

// The byte classes the quick check runs on, from RFC 3986, as a table over bytes.
enum CharClass : unsigned char {
  kAlpha = 1,      // ALPHA: the first byte of a scheme
  kScheme = 2,     // ALPHA DIGIT "+" "-" "."
  kHost = 4,       // ALPHA DIGIT "-" ".": a reg-name that is neither IP form
  kRest = 8,       // pchar without percent-escapes, "/" and "?": path, query, fragment
  kRelative = 16,  // ALPHA DIGIT "-" "." "_" "~" "/": a plain relative path
  kURI = 32,       // every byte that a URI reference can hold anywhere
};

constexpr std::array<unsigned char, 256> makeClasses() {
  std::array<unsigned char, 256> classes{};
  auto add = [&classes](std::string_view bytes, unsigned char mask) {
    for (unsigned char c : bytes)
      classes[c] |= mask;
  };
  constexpr std::string_view alpha = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::string_view digit = "0123456789";
  add(alpha, kAlpha | kScheme | kHost | kRest | kRelative);
  add(digit, kScheme | kHost | kRest | kRelative);
  add("+-.", kScheme);
  add("-.", kHost);
  add("-._~!$&'()*+,;=:@/?", kRest);
  add("-._~/", kRelative);
  add(alpha, kURI);
  add(digit, kURI);
  add("-._~:/?#[]@!$&'()*+,;=%", kURI);
  return classes;
}

constexpr std::array<unsigned char, 256> classes = makeClasses();

bool is(char c, unsigned char mask) {
  return (classes[static_cast<unsigned char>(c)] & mask) != 0;
}

// The first position at or after `from` whose byte is not in `kClass`, or text.size().
template <unsigned char kClass>
std::size_t spanEndBytes(std::string_view text, std::size_t from) {
  while (from < text.size() && is(text[from], kClass))
    ++from;
  return from;
}

#if defined(__SSE2__)

// Whether each byte lies in [low, high], with one signed comparison: the shift moves `low`
// to -128, so the range becomes the lowest values and every other byte lies above them.
template <unsigned char kLow, unsigned char kHigh>
[[gnu::always_inline]] inline __m128i inRange(__m128i bytes) {
  static_assert(kLow <= kHigh && kHigh - kLow < 255);
  const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - kLow)));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + (kHigh - kLow) + 1)));
}

[[gnu::always_inline]] inline __m128i equal(__m128i bytes, char c) {
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c));
}

// ALPHA: folding case maps the capitals, and nothing else, onto the small letters.
[[gnu::always_inline]] inline __m128i alphaBytes(__m128i bytes) {
  return inRange<'a', 'z'>(_mm_or_si128(bytes, _mm_set1_epi8(0x20)));
}

// The bytes of 16 that are in `kClass`, as one vector per class (kHost, kRest, kRelative).
template <unsigned char kClass>
[[gnu::always_inline]] inline __m128i classBytes(__m128i bytes) {
  if constexpr (kClass == kHost) {
    // "-" "." DIGIT lie in 0x2D..0x39 with "/" between them.
    const __m128i dashDotDigit = _mm_andnot_si128(equal(bytes, '/'), inRange<'-', '9'>(bytes));
    return _mm_or_si128(alphaBytes(bytes), dashDotDigit);
  } else if constexpr (kClass == kRelative) {
    const __m128i dashDotSlashDigit = inRange<'-', '9'>(bytes);
    return _mm_or_si128(_mm_or_si128(alphaBytes(bytes), dashDotSlashDigit),
                        _mm_or_si128(equal(bytes, '_'), equal(bytes, '~')));
  } else if constexpr (kClass == kURI) {
    // The printable bytes 0x21..0x7E but for the nine that no part of a URI holds:
    // '"' '<' '>' '\' '^' '`' '{' '|' '}'.
    const __m128i angles = equal(_mm_or_si128(bytes, _mm_set1_epi8(2)), '>');
    const __m128i braces = inRange<'{', '}'>(bytes);
    const __m128i others = _mm_or_si128(_mm_or_si128(equal(bytes, '"'), equal(bytes, '\\')),
                                        _mm_or_si128(equal(bytes, '^'), equal(bytes, '`')));
    const __m128i refused = _mm_or_si128(_mm_or_si128(angles, braces), others);
    return _mm_andnot_si128(refused, inRange<'!', '~'>(bytes));
  } else {
    static_assert(kClass == kRest);
    // The printable bytes 0x21..0x7E but for the twelve that no plain path, query or
    // fragment holds: '"' '#' '%' '<' '>' '[' '\' ']' '^' '`' '{' '|' '}' ('#' ends one).
    const __m128i quoteHash = equal(_mm_and_si128(bytes, _mm_set1_epi8(~1)), '"');
    const __m128i angles = equal(_mm_or_si128(bytes, _mm_set1_epi8(2)), '>');
    const __m128i brackets = inRange<'[', '^'>(bytes);
    const __m128i braces = inRange<'{', '}'>(bytes);
    const __m128i others = _mm_or_si128(equal(bytes, '%'), equal(bytes, '`'));
    const __m128i refused = _mm_or_si128(_mm_or_si128(quoteHash, angles),
                                         _mm_or_si128(_mm_or_si128(brackets, braces), others));
    return _mm_andnot_si128(refused, inRange<'!', '~'>(bytes));
  }
}

// Bit i set when byte i of the 16 at `at` is not in `kClass`.
template <unsigned char kClass>
[[gnu::always_inline]] inline unsigned outsideMask(const char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<unsigned>(_mm_movemask_epi8(classBytes<kClass>(bytes))) ^ 0xFFFFu;
}

// spanEndBytes 16 bytes at a time. The last bytes of a text of 16 or more are looked at in
// the 16 that end it, the ones already passed shifted out, so nothing is read past its end.
template <unsigned char kClass>
std::size_t spanEnd(std::string_view text, std::size_t from) {
  const std::size_t size = text.size();
  if (size < 16)
    return spanEndBytes<kClass>(text, from);
  for (; size - from >= 16; from += 16) {
    if (const unsigned outside = outsideMask<kClass>(text.data() + from); outside != 0)
      return from + static_cast<std::size_t>(std::countr_zero(outside));
  }
  if (from == size)
    return size;
  const unsigned outside = outsideMask<kClass>(text.data() + size - 16) >> (16 - (size - from));
  return outside != 0 ? from + static_cast<std::size_t>(std::countr_zero(outside)) : size;
}

#else

template <unsigned char kClass>
std::size_t spanEnd(std::string_view text, std::size_t from) {
  return spanEndBytes<kClass>(text, from);
}

#endif

// Where the host begins when the text starts with scheme "://", else 0. "https://" and
// "http://" begin nearly every address, and one load tells them.
std::size_t hostStartAfterScheme(std::string_view text) {
  if constexpr (std::endian::native == std::endian::little) {
    if (text.size() >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data(), 8);
      if (word == bytesOf("https://"))
        return 8;
      if ((word & 0xFF'FFFF'FFFF'FFFFu) == bytesOf("http://"))
        return 7;
    }
  }
  if (text.empty() || !is(text[0], kAlpha))
    return 0;
  const std::size_t schemeEnd = spanEndBytes<kScheme>(text, 1);
  return text.substr(schemeEnd).starts_with("://") ? schemeEnd + 3 : 0;
}

}  // namespace

bool isPlainlyValidWebAddress(std::string_view text) {
  // scheme "://" host path-abempty [ "?" query ] [ "#" fragment ], where the host is a
  // non-empty name of letters, digits, "-" and "." and nothing is percent-escaped.
  if (const std::size_t hostStart = hostStartAfterScheme(text); hostStart > 0) {
    const std::size_t hostEnd = spanEnd<kHost>(text, hostStart);
    if (hostEnd == hostStart)
      return false;
    if (hostEnd < text.size() && text[hostEnd] != '/' && text[hostEnd] != '?' &&
        text[hostEnd] != '#') {
      return false;
    }
    // The path, query and fragment together are bytes of kRest with at most one "#" (the
    // first "?" opens the query, and after it a "?" is a byte of the query or fragment).
    std::size_t end = spanEnd<kRest>(text, hostEnd);
    if (end < text.size() && text[end] == '#')
      end = spanEnd<kRest>(text, end + 1);
    return end == text.size();
  }
  // A relative path of letters, digits, "-", ".", "_", "~" and "/" that does not begin with
  // "//" (that would start an authority): its first segment holds no ":" by construction.
  if (text.empty() || text.starts_with("//"))
    return false;
  return spanEnd<kRelative>(text, 0) == text.size();
}

bool isPlainlyInvalidWebAddress(std::string_view text) {
  return spanEnd<kURI>(text, 0) != text.size();
}

bool isValidWebAddressByParser(std::string_view text) {
  if (text.empty())
    return false;
  UriUriA uri;
  const char* errorPosition = nullptr;
  const int status =
      uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition);
  if (status == URI_SUCCESS)
    uriFreeUriMembersA(&uri);
  return status == URI_SUCCESS;
}

bool isValidWebAddress(std::string_view text) {
  // uriparser allocates and frees a parse tree per call; the quick checks settle the plain
  // addresses of a reply, and the texts no address can be (a display address cut short with an
  // ellipsis, a text with a space), without it.
  if (isPlainlyValidWebAddress(text))
    return true;
  return !isPlainlyInvalidWebAddress(text) && isValidWebAddressByParser(text);
}

}  // namespace tessary
