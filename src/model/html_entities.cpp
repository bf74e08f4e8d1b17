#include "model/html_entities.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSARY_ENTITIES_X86 1
#endif

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/bytes_of.h"

namespace tessary {

namespace {

bool isScalarValue(std::uint32_t value) {
  return value < 0xD800 || (value >= 0xE000 && value <= 0x10FFFF);
}

// Writes the UTF-8 form of a scalar value at `out` and gives its length (1 to 4).
std::size_t putUTF8(char* out, std::uint32_t value) {
  if (value < 0x80) {
    out[0] = static_cast<char>(value);
    return 1;
  }
  if (value < 0x800) {
    out[0] = static_cast<char>(0xC0 | (value >> 6));
    out[1] = static_cast<char>(0x80 | (value & 0x3F));
    return 2;
  }
  if (value < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (value >> 12));
    out[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (value & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (value >> 18));
  out[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (value & 0x3F));
  return 4;
}

// The value of a numeric reference's digits (after "&#" or "&#x", before ";") written at
// `out`; 0 when a digit is missing or wrong, the value passes 32 bits or is no scalar value.
std::size_t putNumeric(char* out, const char* digits, const char* end, bool hex) {
  if (digits == end)
    return 0;
  std::uint64_t value = 0;
  for (const char* at = digits; at != end; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    unsigned digit = c - '0';
    if (digit > 9) {
      if (!hex)
        return 0;
      digit = (c | 0x20u) - 'a';  // either case
      if (digit > 5)
        return 0;
      digit += 10;
    }
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0xFFFFFFFFu)
      return 0;
  }
  const auto scalar = static_cast<std::uint32_t>(value);
  return isScalarValue(scalar) ? putUTF8(out, scalar) : 0;
}

bool nameIs(const char* name, const char (&expected)[5]) {
  return std::memcmp(name, expected, 4) == 0;
}

// Writes the character of the reference whose name (between "&" and ";") is
// [name, name + length) at `out` and gives its length, or 0 when the reference does not
// decode. The character is never longer than the reference. The seven names are told apart
// by their length and a fixed-size comparison, so no name costs a call.
std::size_t putDecoded(char* out, const char* name, std::size_t length) {
  if (length != 0 && name[0] == '#') {
    const bool hex = length >= 2 && (name[1] | 0x20) == 'x';
    return putNumeric(out, name + (hex ? 2 : 1), name + length, hex);
  }
  switch (length) {
    case 2:
      if (name[1] != 't')
        return 0;
      if (name[0] == 'l') {
        out[0] = '<';
        return 1;
      }
      if (name[0] == 'g') {
        out[0] = '>';
        return 1;
      }
      return 0;
    case 3:
      if (name[0] == 'a' && name[1] == 'm' && name[2] == 'p') {
        out[0] = '&';
        return 1;
      }
      return 0;
    case 4:
      if (nameIs(name, "quot")) {
        out[0] = '"';
        return 1;
      }
      if (nameIs(name, "apos")) {
        out[0] = '\'';
        return 1;
      }
      if (nameIs(name, "nbsp")) {
        out[0] = '\xC2';
        out[1] = '\xA0';
        return 2;
      }
      return 0;
    case 5:
      if (std::memcmp(name, "diams", 5) == 0) {
        out[0] = '\xE2';
        out[1] = '\x99';
        out[2] = '\xA6';
        return 3;
      }
      return 0;
    default:
      return 0;
  }
}

// Copies text to `out` up to its first "&" (or all of it) and gives the length copied: the
// scan and the copy are one pass over the bytes, with no call for the short runs between
// the references of a dense text. Bytes after the "&" may be written too, never beyond
// out + size.
std::size_t copyUntilAmpersandPortable(const char* text, std::size_t size, char* out) {
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i ampersand = _mm_set1_epi8('&');
  for (; size - at >= 16; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), block);
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, ampersand)));
    if (found != 0)
      return at + static_cast<std::size_t>(std::countr_zero(found));
  }
#endif
  for (; at < size; ++at) {
    if (text[at] == '&')
      return at;
    out[at] = text[at];
  }
  return size;
}

// The first ";" in [from, end), or nullptr: references are short, so the first bytes are
// looked at here and only a long run goes to the library's search.
const char* findSemicolon(const char* from, const char* end) {
  constexpr std::ptrdiff_t kNear = 10;
  const char* const near = end - from > kNear ? from + kNear : end;
  for (const char* at = from; at != near; ++at) {
    if (*at == ';')
      return at;
  }
  if (near == end)
    return nullptr;
  return static_cast<const char*>(std::memchr(near, ';', static_cast<std::size_t>(end - near)));
}

// At `position` (an "&"): writes what the reference there stands for, or the reference
// itself when it does not decode, and moves both pointers past it. Gives false when no ";"
// follows, after copying the rest as it is. The three references tweet text is full of
// ("&amp;", "&lt;", "&gt;") are recognised from one eight-byte load without a branch on
// which one it is.
inline bool putReference(const char*& position, char*& written, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    if (end - position >= 8) {
      std::uint64_t word;
      std::memcpy(&word, position, 8);
      const auto four = static_cast<std::uint32_t>(word);
      const bool lt = four == bytesOf("&lt;");
      const bool gt = four == bytesOf("&gt;");
      const bool amp = (word & 0xFF'FFFF'FFFFu) == bytesOf("&amp;");
      if (lt | gt | amp) {
        *written++ = amp ? '&' : (lt ? '<' : '>');
        position += 4 + static_cast<int>(amp);
        return true;
      }
    }
  }
  // A reference runs from its "&" to the first ";" after it.
  const char* const semicolon = findSemicolon(position + 1, end);
  if (semicolon == nullptr) {
    std::memcpy(written, position, static_cast<std::size_t>(end - position));
    written += end - position;
    position = end;
    return false;
  }
  const auto nameLength = static_cast<std::size_t>(semicolon - position - 1);
  if (const std::size_t length = putDecoded(written, position + 1, nameLength); length != 0) {
    written += length;
  } else {
    std::memcpy(written, position, nameLength + 2);
    written += nameLength + 2;
  }
  position = semicolon + 1;
  return true;
}

// The whole decode into `out` (room for all of `text`), giving the length written.
std::size_t decodePortable(std::string_view text, char* out) {
  const char* position = text.data();
  const char* const end = position + text.size();
  char* written = out;
  while (position != end) {
    const std::size_t copied =
        copyUntilAmpersandPortable(position, static_cast<std::size_t>(end - position), written);
    written += copied;
    position += copied;
    if (position == end || !putReference(position, written, end))
      break;
  }
  return static_cast<std::size_t>(written - out);
}

#if defined(TESSARY_ENTITIES_X86)
__attribute__((target("avx2"))) inline __m256i load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) inline void store32(char* at, __m256i block) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), block);
}

__attribute__((target("avx2"))) inline std::uint32_t ampersands(__m256i block) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('&'))));
}

// The same decode 128 bytes a round: the four blocks of a round are copied whole and, when
// the first half of the round holds an "&", every "&" of that half is known from one mask.
// The references of the half are then decoded one after another from the mask, each run
// between two of them copied with at most two block stores: the next reference's place does
// not wait for a load and a compare after the previous one. Bytes written past the output's
// end so far are overwritten later, never beyond out + text.size().
// On a cache line, as decodeAVX512 below.
__attribute__((target("avx2,bmi"), aligned(64))) std::size_t decodeAVX2(std::string_view text,
                                                                        char* out) {
  const char* position = text.data();
  const char* const end = position + text.size();
  char* written = out;
  while (end - position >= 128) {
    const __m256i a = load32(position);
    const __m256i b = load32(position + 32);
    const __m256i c = load32(position + 64);
    const __m256i d = load32(position + 96);
    store32(written, a);
    store32(written + 32, b);
    store32(written + 64, c);
    store32(written + 96, d);
    const __m256i ampersand = _mm256_set1_epi8('&');
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(a, ampersand), _mm256_cmpeq_epi8(b, ampersand)),
        _mm256_or_si256(_mm256_cmpeq_epi8(c, ampersand), _mm256_cmpeq_epi8(d, ampersand)));
    if (_mm256_testz_si256(any, any)) {
      position += 128;
      written += 128;
      continue;
    }
    std::uint64_t mask = ampersands(a) | (std::uint64_t{ampersands(b)} << 32);
    if (mask == 0) {  // the references are in the second half: the next round starts there
      position += 64;
      written += 64;
      continue;
    }
    const char* const base = position;
    for (; mask != 0; mask = _blsr_u64(mask)) {
      const char* const reference = base + _tzcnt_u64(mask);
      if (reference < position)
        continue;  // inside the reference just written
      // reference < base + 64 and base + 128 <= end: both blocks lie inside the text, and
      // the output (never ahead of the input) has room for them.
      const auto gap = static_cast<std::size_t>(reference - position);
      store32(written, load32(position));
      if (gap > 32)
        store32(written + 32, load32(position + 32));
      written += gap;
      position = reference;
      if (!putReference(position, written, end))
        return static_cast<std::size_t>(written - out);
    }
  }
  return static_cast<std::size_t>(written - out) +
         decodePortable(std::string_view(position, static_cast<std::size_t>(end - position)),
                        written);
}

const bool hasAVX2 = __builtin_cpu_supports("avx2");

#define TESSARY_AVX512_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt")))

// One of "&amp;", "&lt;" and "&gt;" at a place: the bits after its "&" to drop (none when
// the place holds none of them) and the character that stands in for it.
struct Recognised {
  std::uint64_t tail;
  char character;
};

inline Recognised recognise(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  const auto four = static_cast<std::uint32_t>(word);
  const bool lt = four == bytesOf("&lt;");
  const bool gt = four == bytesOf("&gt;");
  const bool amp = (word & 0xFF'FFFF'FFFFu) == bytesOf("&amp;");
  return {amp ? 0b11110u : (lt || gt ? 0b1110u : 0u), amp ? '&' : (lt ? '<' : '>')};
}

TESSARY_AVX512_TARGET inline __m512i load64(const char* at) {
  return _mm512_loadu_si512(at);
}

TESSARY_AVX512_TARGET inline std::uint64_t bytesEqual(__m512i block, __m512i c) {
  return _mm512_cmpeq_epi8_mask(block, c);
}

// The decode on 64-byte blocks as bit masks. A block's "&amp;", "&lt;" and "&gt;" are all
// matched at once (each byte of a reference compared in a load shifted by its place), the
// three characters put in place of their "&" by two blends, and the rest of each reference
// squeezed out by one compress: no branch per reference. A reference whose tail runs into
// the next block leaves those bytes to be dropped there. Any other "&" (another name, a
// number, one without ";") is decoded one at a time from where it is, as by the scalar path,
// and the blocks go on after it.
// Started on a cache line, so that where its loop falls does not change with what else is
// linked around it (that alone moved an entity-free decode by a fifth).
TESSARY_AVX512_TARGET __attribute__((aligned(64))) std::size_t decodeAVX512(std::string_view text,
                                                                            char* out) {
  const char* position = text.data();
  const char* const end = position + text.size();
  char* written = out;
  // Bytes at the start of this block that belong to a reference of the block before.
  std::uint64_t dropFirst = 0;
  // A block reads eight bytes past its end: one word from its last byte on (the longest tail
  // of a reference it starts is four).
  constexpr std::ptrdiff_t kReach = 64 + 8;
  // The bytes compared, set up once (the compiler does not keep them out of the loop itself).
  const __m512i ampersand = _mm512_set1_epi8('&');
  const __m512i a = _mm512_set1_epi8('a');
  const __m512i m = _mm512_set1_epi8('m');
  const __m512i p = _mm512_set1_epi8('p');
  const __m512i l = _mm512_set1_epi8('l');
  const __m512i g = _mm512_set1_epi8('g');
  const __m512i t = _mm512_set1_epi8('t');
  const __m512i semicolon = _mm512_set1_epi8(';');
  const __m512i lessThan = _mm512_set1_epi8('<');
  const __m512i greaterThan = _mm512_set1_epi8('>');
  while (end - position >= kReach) {
    const __m512i block = load64(position);
    const std::uint64_t ampersands = bytesEqual(block, ampersand);
    if ((ampersands | dropFirst) == 0) {
      _mm512_storeu_si512(written, block);
      position += 64;
      written += 64;
      continue;
    }
    // The usual block with a reference has one or two, each one of the three that tweet text
    // is full of. Each is recognised from one word, as the scalar path does, without the four
    // shifted loads and nine compares below, and put in place with one compress; a block with
    // one (or only the tail of the last block's) takes the shortest path of all, the count of
    // instructions being what a block costs here. (Telling the three apart by arithmetic
    // instead of the compiler's branches measured slower: the branches let the next block
    // start before the word is compared.)
    if (_blsr_u64(ampersands) == 0) {
      // Without an "&" the word read is the next block's first (within the reach), unused.
      const Recognised only = recognise(position + _tzcnt_u64(ampersands));
      if (ampersands == 0 || only.tail != 0) {
        unsigned long long next = 0;
        const std::uint64_t keep = ~(dropFirst | _mulx_u64(ampersands, only.tail, &next));
        const __m512i chars = _mm512_mask_set1_epi8(block, ampersands, only.character);
        _mm512_storeu_si512(written, _mm512_maskz_compress_epi8(keep, chars));
        written += _mm_popcnt_u64(keep);
        dropFirst = next;
        position += 64;
        continue;
      }
    } else if (_mm_popcnt_u64(ampersands) == 2) {
      const std::uint64_t firstBit = _blsi_u64(ampersands);
      const std::uint64_t secondBit = ampersands ^ firstBit;
      const Recognised first = recognise(position + _tzcnt_u64(firstBit));
      const Recognised second = recognise(position + _tzcnt_u64(secondBit));
      if (first.tail != 0 && second.tail != 0) {
        unsigned long long firstNext = 0;
        unsigned long long secondNext = 0;
        const std::uint64_t drop = dropFirst | _mulx_u64(firstBit, first.tail, &firstNext) |
                                   _mulx_u64(secondBit, second.tail, &secondNext);
        const std::uint64_t keep = ~drop;
        __m512i chars = _mm512_mask_set1_epi8(block, firstBit, first.character);
        chars = _mm512_mask_set1_epi8(chars, secondBit, second.character);
        _mm512_storeu_si512(written, _mm512_maskz_compress_epi8(keep, chars));
        written += _mm_popcnt_u64(keep);
        dropFirst = firstNext | secondNext;
        position += 64;
        continue;
      }
    }
    const __m512i next1 = load64(position + 1);
    const __m512i next2 = load64(position + 2);
    const __m512i next3 = load64(position + 3);
    const __m512i next4 = load64(position + 4);
    const std::uint64_t t2 = bytesEqual(next2, t);
    const std::uint64_t semicolon3 = bytesEqual(next3, semicolon);
    std::uint64_t lt = ampersands & bytesEqual(next1, l) & t2 & semicolon3;
    std::uint64_t gt = ampersands & bytesEqual(next1, g) & t2 & semicolon3;
    std::uint64_t amp = ampersands & bytesEqual(next1, a) & bytesEqual(next2, m) &
                        bytesEqual(next3, p) & bytesEqual(next4, semicolon);
    // The first "&" that is none of the three ends what this block decodes by masks: a
    // reference runs to the first ";" after its "&", so it may swallow those after it.
    const std::uint64_t others = ampersands & ~(lt | gt | amp);
    const std::uint64_t before = others != 0 ? _blsmsk_u64(others) >> 1 : ~std::uint64_t{0};
    lt &= before;
    gt &= before;
    amp &= before;
    // The tails to drop: four bytes after each "&amp;", three after the others. References
    // never overlap, so the tails are the products of the masks by a run of bits (no sum
    // carries into another's bits), and the high halves are what runs into the next block.
    unsigned long long ampTailsNext = 0;
    unsigned long long threeTailsNext = 0;
    const std::uint64_t drop = dropFirst | _mulx_u64(amp, 0b11110u, &ampTailsNext) |
                               _mulx_u64(lt | gt, 0b1110u, &threeTailsNext);
    const std::uint64_t keep = ~drop & before;
    __m512i chars = _mm512_mask_mov_epi8(block, lt, lessThan);
    chars = _mm512_mask_mov_epi8(chars, gt, greaterThan);
    // The output is never ahead of the input, so a whole block fits.
    _mm512_storeu_si512(written, _mm512_maskz_compress_epi8(keep, chars));
    written += _mm_popcnt_u64(keep);
    if (others != 0) {
      position += _tzcnt_u64(others);
      dropFirst = 0;
      if (!putReference(position, written, end))
        return static_cast<std::size_t>(written - out);
      continue;
    }
    dropFirst = ampTailsNext | threeTailsNext;
    position += 64;
  }
  // What a reference of the last block left is already written.
  position += std::countr_one(dropFirst);
  return static_cast<std::size_t>(written - out) +
         decodePortable(std::string_view(position, static_cast<std::size_t>(end - position)),
                        written);
}

const bool hasAVX512 = __builtin_cpu_supports("avx512bw") &&
                       __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
#endif

}  // namespace

std::string decodeHTMLEntities(std::string_view text, EntityDecodeWidth widest) {
  // Decoding never lengthens the text, so the result is written in place into room for the
  // whole text, with no check of capacity per piece. Text without a reference is one
  // scanning copy.
  std::string result;
  result.resize_and_overwrite(text.size(), [text, widest](char* const out, std::size_t) {
#if defined(TESSARY_ENTITIES_X86)
    if (hasAVX512 && widest == EntityDecodeWidth::bits512)
      return decodeAVX512(text, out);
    if (hasAVX2 && widest >= EntityDecodeWidth::bits256)
      return decodeAVX2(text, out);
#endif
    return decodePortable(text, out);
  });
  return result;
}

std::string decodeHTMLEntitiesOneAtATime(std::string_view text) {
  return decodeHTMLEntities(text, EntityDecodeWidth::none);
}

}  // namespace tessary
