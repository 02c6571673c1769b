// Both lines of a try from NEON registers: a digest is four 16-byte registers, and TBL looks up
// the hex digit of sixteen nibbles at once. NEON is in every ARMv8-A CPU: no ISA flags.
#include <arm_neon.h>

#include <algorithm>
#include <cstring>

#include "search/trylines.h"
#include "trylines_layout.h"
#include "writers.h"

namespace search {
namespace {

constexpr size_t kBlocks = kDigestSize / 16;

// The 32 digits of 16 bytes: the high nibbles' digits and the low nibbles' digits, stored
// interleaved by ST2.
inline char* PutHex(uint8x16_t bytes, char* out) {
  const uint8x16_t digits = vld1q_u8(reinterpret_cast<const uint8_t*>("0123456789abcdef"));
  const uint8x16x2_t pairs = {vqtbl1q_u8(digits, vshrq_n_u8(bytes, 4)),
                              vqtbl1q_u8(digits, vandq_u8(bytes, vdupq_n_u8(0x0f)))};
  vst2q_u8(reinterpret_cast<uint8_t*>(out), pairs);
  return out + 32;
}

}  // namespace

TryLinesWritten WriteTryLinesNeon(const uint8_t* digests, int count,
                                  std::span<const uint8_t> pattern, char* out) {
  const layout::Checked target(pattern);
  const size_t checked = target.count;
  uint8x16_t mask[kBlocks], head[kBlocks];
  for (size_t k = 0; k < kBlocks; ++k) {
    mask[k] = vld1q_u8(target.pattern + 16 * k);
    head[k] = vld1q_u8(target.head + 16 * k);
  }
  // Whole blocks of digits for the check line: up to 30 digits past it land in the slack and are
  // overwritten by the next line.
  const size_t check_blocks = (checked + 15) / 16;

  char* p = out;
  for (int i = 0; i < count; ++i) {
    const uint8_t* digest = digests + i * kDigestSize;
    uint8x16_t bytes[kBlocks];
    for (size_t k = 0; k < kBlocks; ++k) bytes[k] = vld1q_u8(digest + 16 * k);

    p = Put(p, kProgressStart);
    for (size_t k = 0; k < kBlocks; ++k) p = PutHex(bytes[k], p);
    *p++ = '\n';

    p = Put(p, kCheckStart);
    uint8x16_t nonzero = vdupq_n_u8(0);
    char* digits = p;
    for (size_t k = 0; k < check_blocks; ++k) {
      const uint8x16_t check = veorq_u8(bytes[k], mask[k]);
      digits = PutHex(check, digits);
      nonzero = vorrq_u8(nonzero, vandq_u8(check, head[k]));
    }
    p += 2 * checked;
    *p++ = '\n';
    if (vmaxvq_u8(nonzero) == 0) return {static_cast<size_t>(p - out), i};
  }
  return {static_cast<size_t>(p - out), -1};
}

}  // namespace search
