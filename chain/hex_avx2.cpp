// A digest's 64 bytes to hex with AVX2. Built with -mavx2; hex.cpp calls it only where the CPU
// and OS support AVX2.
#include <immintrin.h>

#include <cstdint>

namespace chain {

char* WriteHex64Avx2(const uint8_t* bytes, char* out) {
  // vpshufb looks up within each 128-bit half, so the table is there twice.
  const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                          'b', 'c', 'd', 'e', 'f', '0', '1', '2', '3', '4', '5',
                                          '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
  const __m256i low_nibble = _mm256_set1_epi8(0x0f);
  for (int half = 0; half < 2; ++half, bytes += 32, out += 64) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high =
        _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble));
    const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, low_nibble));
    // Interleaving works within 128-bit halves: bytes 0-7 and 16-23, then 8-15 and 24-31.
    const __m256i first = _mm256_unpacklo_epi8(high, low);
    const __m256i second = _mm256_unpackhi_epi8(high, low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_permute2x128_si256(first, second, 0x31));
  }
  return out;
}

}  // namespace chain
