// Both lines of a try from zmm registers: a digest is one register and its hex two. Built with
// -mavx512f -mavx512bw: nothing here may run unless the CPU reports avx512bw, so every
// helper has internal linkage.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "search/trylines.h"
#include "trylines_layout.h"
#include "writers.h"

namespace search {
namespace {

using namespace layout;

using V = __m512i;

// The digits of 32 bytes, in byte order. Each byte widens to a word holding its high nibble in
// the low byte and its low nibble in the high byte, and one table lookup makes both digits: two
// shuffles for 32 bytes, where looking the nibbles up apart and interleaving their digits back into
// byte order took six for 64. Intel cores have one port for shuffles, which the shifts leave free.
V Hex32(__m256i bytes) {
  static constexpr char kDigits[] =
      "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";  // one per 128-bit block
  const V words = _mm512_cvtepu8_epi16(bytes);
  // high nibble | (low nibble << 8): ternary logic A | (B & C)
  const V nibbles = _mm512_ternarylogic_epi32(
      _mm512_srli_epi16(words, 4), _mm512_slli_epi16(words, 8), _mm512_set1_epi16(0x0f00), 0xf8);
  return _mm512_shuffle_epi8(_mm512_loadu_si512(kDigits), nibbles);
}

// The same for 16 bytes, in ymm registers.
__m256i Hex16(__m128i bytes) {
  const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                          'b', 'c', 'd', 'e', 'f', '0', '1', '2', '3', '4', '5',
                                          '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
  const __m256i words = _mm256_cvtepu8_epi16(bytes);
  const __m256i nibbles =
      _mm256_or_si256(_mm256_srli_epi16(words, 4),
                      _mm256_and_si256(_mm256_slli_epi16(words, 8), _mm256_set1_epi16(0x0f00)));
  return _mm256_shuffle_epi8(digits, nibbles);
}

__m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

}  // namespace

TryLinesWritten WriteTryLinesAvx512(const uint8_t* digests, int count,
                                    std::span<const uint8_t> pattern, char* out) {
  const size_t checked = std::min(pattern.size(), kDigestSize);
  const __mmask64 head = checked == kDigestSize ? ~__mmask64{0} : (__mmask64{1} << checked) - 1;
  const V mask = _mm512_maskz_loadu_epi8(head, pattern.data());  // reads the checked bytes only
  uint8_t mask_bytes[kDigestSize];
  _mm512_storeu_si512(mask_bytes, mask);
  const __m128i mask16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask_bytes));
  const __m256i middle = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMiddle));
  const size_t size = TryLinesSize(checked);

  Put(out, kProgressStart);
  char* p = out;
  for (int i = 0; i < count; ++i, p += size) {
    const uint8_t* digest = digests + i * kDigestSize;
    _mm512_storeu_si512(p + kDigestDigitsAt, Hex32(Load32(digest)));
    _mm512_storeu_si512(p + kDigestDigitsAt + 64, Hex32(Load32(digest + 32)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + kCheckStartAt), middle);

    // Past the checked bytes this is the digest itself: its digits land where the line's end
    // and the slack are, and are overwritten or dropped.
    if (checked <= 16) {
      const __m128i check =
          _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digest)), mask16);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + kCheckDigitsAt), Hex16(check));
    } else {
      _mm512_storeu_si512(p + kCheckDigitsAt,
                          Hex32(_mm256_xor_si256(Load32(digest), Load32(mask_bytes))));
      if (checked > 32) {
        _mm512_storeu_si512(p + kCheckDigitsAt + 64,
                            Hex32(_mm256_xor_si256(Load32(digest + 32), Load32(mask_bytes + 32))));
      }
    }
    std::memcpy(p + kCheckDigitsAt + 2 * checked, kEnd, sizeof kEnd);
    const V check = _mm512_xor_si512(_mm512_loadu_si512(digest), mask);
    if (_mm512_mask_test_epi8_mask(head, check, check) == 0) {
      return {static_cast<size_t>(p + size - out), i};
    }
  }
  return {static_cast<size_t>(p - out), -1};
}

}  // namespace search
