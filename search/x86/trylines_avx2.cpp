// Both lines of a try from ymm registers: a digest is two registers and its hex four. Built with
// -mavx2: nothing here may run unless the CPU reports avx2, so every helper has internal
// linkage.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "search/trylines.h"
#include "trylines_layout.h"
#include "writers.h"

namespace search {
namespace {

using namespace layout;

using V = __m256i;

struct HexDigits {
  V first, second;  // the 64 digits of 32 bytes, in byte order
};

HexDigits Hex(V bytes) {
  const V digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c',
                                    'd', 'e', 'f', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                                    'a', 'b', 'c', 'd', 'e', 'f');  // per 128-bit half
  const V low_nibble = _mm256_set1_epi8(0x0f);
  const V high =
      _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_nibble));
  const V low = _mm256_shuffle_epi8(digits, _mm256_and_si256(bytes, low_nibble));
  // vpunpck works within 128-bit halves: a holds the digits of bytes 0-7 and 16-23, b those of
  // bytes 8-15 and 24-31.
  const V a = _mm256_unpacklo_epi8(high, low);
  const V b = _mm256_unpackhi_epi8(high, low);
  return {_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31)};
}

void Store(char* out, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(out), v); }

}  // namespace

TryLinesWritten WriteTryLinesAvx2(const uint8_t* digests, int count,
                                  std::span<const uint8_t> pattern, char* out) {
  const Checked target(pattern);
  const size_t checked = target.count;
  const V pattern0 = _mm256_loadu_si256(reinterpret_cast<const V*>(target.pattern));
  const V pattern1 = _mm256_loadu_si256(reinterpret_cast<const V*>(target.pattern + 32));
  const V head0 = _mm256_loadu_si256(reinterpret_cast<const V*>(target.head));
  const V head1 = _mm256_loadu_si256(reinterpret_cast<const V*>(target.head + 32));
  const V middle = _mm256_loadu_si256(reinterpret_cast<const V*>(kMiddle));
  const size_t size = TryLinesSize(checked);

  Put(out, kProgressStart);
  char* p = out;
  for (int i = 0; i < count; ++i, p += size) {
    const uint8_t* digest = digests + i * kDigestSize;
    const V digest0 = _mm256_loadu_si256(reinterpret_cast<const V*>(digest));
    const V digest1 = _mm256_loadu_si256(reinterpret_cast<const V*>(digest + 32));
    const HexDigits hex0 = Hex(digest0), hex1 = Hex(digest1);
    Store(p + kDigestDigitsAt, hex0.first);
    Store(p + kDigestDigitsAt + 32, hex0.second);
    Store(p + kDigestDigitsAt + 64, hex1.first);
    Store(p + kDigestDigitsAt + 96, hex1.second);
    Store(p + kCheckStartAt, middle);

    // Past the checked bytes this is the digest itself: its digits land where the line's end
    // and the slack are, and are overwritten or dropped.
    const V check0 = _mm256_xor_si256(digest0, pattern0);
    const V check1 = _mm256_xor_si256(digest1, pattern1);
    if (checked > 0) {
      const HexDigits check_hex = Hex(check0);
      Store(p + kCheckDigitsAt, check_hex.first);
      if (checked > 16) Store(p + kCheckDigitsAt + 32, check_hex.second);
      if (checked > 32) {
        const HexDigits check_hex1 = Hex(check1);
        Store(p + kCheckDigitsAt + 64, check_hex1.first);
        if (checked > 48) Store(p + kCheckDigitsAt + 96, check_hex1.second);
      }
    }
    std::memcpy(p + kCheckDigitsAt + 2 * checked, kEnd, sizeof kEnd);
    if (_mm256_testz_si256(check0, head0) && _mm256_testz_si256(check1, head1)) {
      return {static_cast<size_t>(p + size - out), i};
    }
  }
  return {static_cast<size_t>(p - out), -1};
}

}  // namespace search
