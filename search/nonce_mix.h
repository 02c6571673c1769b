// Internal to the nonce placers: SplitMix64's constants, its output function in general registers,
// and the placing of lanes one by one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hasher.h"

namespace search {

inline constexpr uint64_t kNonceGamma = 0x9e3779b97f4a7c15;  // the counter's step
inline constexpr uint64_t kNonceMix1 = 0xbf58476d1ce4e5b9, kNonceMix2 = 0x94d049bb133111eb;

// Lanes `from` onwards, placed one by one as the portable placer does: the vector placers' lanes
// left over.
void PlaceNoncesFrom(size_t from, uint64_t first, const NonceHasher::Place& place);

// Internal linkage, so that each file has its own copy, built with that file's ISA flags.
namespace {

// The empty asm statements keep the word in a general register: beside a vector kernel the
// vector units are the kernel's, and with AVX-512DQ the compiler would move the multiplies there.
inline uint64_t MixWord(uint64_t z) {
  asm("" : "+r"(z));
  z = (z ^ (z >> 30)) * kNonceMix1;
  asm("" : "+r"(z));
  z = (z ^ (z >> 27)) * kNonceMix2;
  asm("" : "+r"(z));
  return z ^ (z >> 31);
}

}  // namespace
}  // namespace search
