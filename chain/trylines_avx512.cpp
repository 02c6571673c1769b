// Both lines of a try from zmm registers: a digest is one register and its hex two. Built with
// -mavx512f -mavx512bw: nothing here may run unless platform::Cpu() reports avx512bw, so every
// helper has internal linkage.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "chain/trylines.h"

namespace chain {
namespace {

using V = __m512i;

struct HexDigits {
  V first, second;  // the 128 digits of 64 bytes, in byte order
};

HexDigits Hex(V bytes) {
  static constexpr char kDigits[] =
      "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";  // one per 128-bit block
  const V digits = _mm512_loadu_si512(kDigits);
  const V low_nibble = _mm512_set1_epi8(0x0f);
  const V high =
      _mm512_shuffle_epi8(digits, _mm512_and_si512(_mm512_srli_epi16(bytes, 4), low_nibble));
  const V low = _mm512_shuffle_epi8(digits, _mm512_and_si512(bytes, low_nibble));
  // Within each 128-bit block j these hold the digits of bytes 16j to 16j + 7 and 16j + 8 to
  // 16j + 15; the digits in order are blocks a0 b0 a1 b1 a2 b2 a3 b3.
  const V a = _mm512_unpacklo_epi8(high, low);
  const V b = _mm512_unpackhi_epi8(high, low);
  return {_mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), b),
          _mm512_permutex2var_epi64(a, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), b)};
}

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

TryLinesWritten WriteTryLinesAvx512(const uint8_t* digests, int count,
                                    std::span<const uint8_t> pattern, char* out) {
  const size_t checked = std::min(pattern.size(), kDigestSize);
  const __mmask64 head = checked == kDigestSize ? ~__mmask64{0} : (__mmask64{1} << checked) - 1;
  const V mask = _mm512_maskz_loadu_epi8(head, pattern.data());  // reads the checked bytes only
  char* p = out;
  for (int i = 0; i < count; ++i) {
    const V digest = _mm512_loadu_si512(digests + i * kDigestSize);
    p = Put(p, kProgressStart);
    const HexDigits hex = Hex(digest);
    _mm512_storeu_si512(p, hex.first);
    _mm512_storeu_si512(p + 64, hex.second);
    p += 2 * kDigestSize;
    *p++ = '\n';

    // Past the checked bytes this is the digest itself: its digits land in the slack and are
    // overwritten.
    const V check = _mm512_xor_si512(digest, mask);
    p = Put(p, kCheckStart);
    const HexDigits check_hex = Hex(check);
    _mm512_storeu_si512(p, check_hex.first);
    if (checked > 32) _mm512_storeu_si512(p + 64, check_hex.second);
    p += 2 * checked;
    *p++ = '\n';
    if (_mm512_mask_test_epi8_mask(head, check, check) == 0) {
      return {static_cast<size_t>(p - out), i};
    }
  }
  return {static_cast<size_t>(p - out), -1};
}

}  // namespace chain
