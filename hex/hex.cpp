#include "hex/hex.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hex {
namespace {

// Both digits of every byte value, so the scalar path is one load and one store a byte.
constexpr auto kPairs = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (int b = 0; b < 256; ++b) {
    pairs[2 * b] = kDigits[b >> 4];
    pairs[2 * b + 1] = kDigits[b & 0x0f];
  }
  return pairs;
}();

#if defined(__SSE2__)
// Sixteen nibbles (one a byte) to their digits: '0' + n, and 39 more for n > 9 to reach 'a'.
__m128i Digits(__m128i nibbles) {
  const __m128i above_nine = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
  const __m128i ascii = _mm_add_epi8(nibbles, _mm_set1_epi8('0'));
  return _mm_add_epi8(ascii, _mm_and_si128(above_nine, _mm_set1_epi8('a' - '0' - 10)));
}
#endif

// A digit's value, or -1.
int Value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

char* Write(const uint8_t* bytes, size_t n, char* out) {
  size_t i = 0;
#if defined(__SSE2__)
  // SSE2 is part of every x86-64, so this needs no check of the CPU. A digest takes four rounds.
  const __m128i low_nibble = _mm_set1_epi8(0x0f);
  for (; i + 16 <= n; i += 16, out += 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), low_nibble);
    const __m128i low = _mm_and_si128(v, low_nibble);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Digits(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), Digits(_mm_unpackhi_epi8(high, low)));
  }
#endif
  for (; i < n; ++i, out += 2) std::memcpy(out, &kPairs[2 * bytes[i]], 2);
  return out;
}

std::string Encode(std::span<const uint8_t> bytes) {
  std::string text(2 * bytes.size(), '\0');
  Write(bytes.data(), bytes.size(), text.data());
  return text;
}

Decoded Decode(std::string_view text) {
  Decoded decoded;
  decoded.bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = Value(text[i]);
    const int low = i + 1 < text.size() ? Value(text[i + 1]) : -1;
    if (high < 0 || low < 0) return decoded;
    decoded.bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  decoded.valid = true;
  return decoded;
}

}  // namespace hex
