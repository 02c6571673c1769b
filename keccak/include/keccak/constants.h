// Keccak-f[1600]'s constants (FIPS 202), for every kernel and for code fused into one.
#pragma once

#include <array>
#include <cstdint>

namespace keccak {

inline constexpr int kRounds = 24;
inline constexpr int kStateWords = 25;
inline constexpr int kSha3_512RateWords = 9;    // 72 bytes absorbed per permutation
inline constexpr int kSha3_512DigestWords = 8;  // 64 bytes

// Iota's round constants for rounds 0 to 23, as FIPS 202 section 3.2.5 derives them.
inline constexpr uint64_t kRoundConstants[kRounds] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808A, 0x8000000080008000,
    0x000000000000808B, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008A, 0x0000000000000088, 0x0000000080008009, 0x000000008000000A,
    0x000000008000808B, 0x800000000000008B, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800A, 0x800000008000000A,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// Rho's left rotation of word x + 5y, FIPS 202 table 2.
inline constexpr int kRhoOffsets[25] = {
    0,  1,  62, 28, 27,  // y = 0
    36, 44, 6,  55, 20,  // y = 1
    3,  10, 43, 25, 39,  // y = 2
    41, 45, 15, 21, 8,   // y = 3
    18, 2,  61, 56, 14,  // y = 4
};

// Pi moves word x + 5y to word y + 5((2x + 3y) mod 5): FIPS 202 section 3.2.3, seen from the
// source.
inline constexpr std::array<int, 25> kPiDestination = [] {
  std::array<int, 25> to{};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) to[x + 5 * y] = y + 5 * ((2 * x + 3 * y) % 5);
  }
  return to;
}();

// The same seen from the destination: word j of pi's output comes from word kPiSource[j].
inline constexpr std::array<int, 25> kPiSource = [] {
  std::array<int, 25> from{};
  for (int i = 0; i < 25; ++i) from[kPiDestination[i]] = i;
  return from;
}();

}  // namespace keccak
