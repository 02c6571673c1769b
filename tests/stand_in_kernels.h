// Kernels made of the portable permutation lane by lane, for tests of the code that checks and
// chooses kernels: right in every lane, or wrong in one lane only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keccak/keccak.h"

namespace stand_in {

inline constexpr int kNoLane = -1;

template <int kLanes, int kWrongLane>
void Permute(uint64_t* state) {
  for (int l = 0; l < kLanes; ++l) {
    uint64_t lane[keccak::kStateWords];
    for (int i = 0; i < keccak::kStateWords; ++i) lane[i] = state[i * kLanes + l];
    keccak::PermutePortable(lane);
    if (l == kWrongLane) lane[keccak::kStateWords - 1] ^= 1;
    for (int i = 0; i < keccak::kStateWords; ++i) state[i * kLanes + l] = lane[i];
  }
}

// kHighBytesOnly: wrong only where every byte of the lane's first word has its high bit set, a
// fault that inputs of one kind alone show.
template <int kLanes, int kWrongLane, bool kHighBytesOnly = false>
void Finish(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest) {
  for (int l = 0; l < kLanes; ++l) {
    uint64_t a[keccak::kStateWords];
    for (int i = 0; i < keccak::kStateWords; ++i) a[i] = start[i];
    for (size_t b = 0; b < blocks; ++b) {
      for (int i = 0; i < keccak::kSha3_512RateWords; ++i) {
        a[i] ^= words[(b * keccak::kSha3_512RateWords + i) * kLanes + l];
      }
      keccak::PermutePortable(a);
    }
    constexpr uint64_t kHigh = 0x8080808080808080u;
    if (l == kWrongLane && (!kHighBytesOnly || (words[l] & kHigh) == kHigh)) {
      a[keccak::kSha3_512DigestWords - 1] ^= 1;
    }
    for (int i = 0; i < keccak::kSha3_512DigestWords; ++i) {
      digest[l * keccak::kSha3_512DigestWords + i] = a[i];
    }
  }
}

inline bool Anywhere(const platform::CpuFeatures&) { return true; }

// Permute and finish wrong in the lanes given (kNoLane for none); finish only for inputs whose
// bytes all have their high bit set, if asked.
template <int kLanes, int kWrongPermuteLane = kNoLane, int kWrongFinishLane = kNoLane,
          bool kHighBytesOnly = false>
constexpr keccak::Kernel Kernel(std::string_view name) {
  return {name, kLanes, &Anywhere, &Permute<kLanes, kWrongPermuteLane>,
          &Finish<kLanes, kWrongFinishLane, kHighBytesOnly>};
}

}  // namespace stand_in
