// The kernels of this build and their self-test. Built without ISA flags: nothing here calls a
// wide kernel; the self-test runs one only for a caller that has checked runs_on.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "keccak/keccak.h"
#include "kernels.h"

namespace keccak {
namespace {

// kernels.txt's kernels of this processor, in its order.
constexpr Kernel kKernels[] = {
#include "kernel_entries.inc"
};

// Distinct words for every lane, so that lanes swapped or mixed show.
uint64_t TestWord(int i, int lane) {
  return (i * 0x9E3779B97F4A7C15u) ^ ((lane + 1) * 0xC2B2AE3D27D4EB4Fu);
}

// The test words are taken as they are, and again with the high bit of every byte set in every
// lane, as a nonce's bytes often have, so that a kernel that treats such bytes wrongly shows.
constexpr uint64_t kTestSets[] = {0, 0x8080808080808080u};

bool PermuteMatchesPortable(const Kernel& kernel, uint64_t set) {
  const int lanes = kernel.lanes;
  std::vector<uint64_t> wide(static_cast<size_t>(kStateWords * lanes));
  for (int i = 0; i < kStateWords; ++i) {
    for (int l = 0; l < lanes; ++l) wide[i * lanes + l] = TestWord(i, l) | set;
  }
  for (int call = 0; call < 2; ++call) kernel.permute(wide.data());
  for (int l = 0; l < lanes; ++l) {
    uint64_t lane[kStateWords];
    for (int i = 0; i < kStateWords; ++i) lane[i] = TestWord(i, l) | set;
    for (int call = 0; call < 2; ++call) PermutePortable(lane);
    for (int i = 0; i < kStateWords; ++i) {
      if (wide[i * lanes + l] != lane[i]) return false;
    }
  }
  return true;
}

bool FinishMatchesPortable(const Kernel& kernel, uint64_t set) {
  constexpr size_t kBlocks = 2;
  const int lanes = kernel.lanes;
  uint64_t start[kStateWords];
  for (int i = 0; i < kStateWords; ++i) start[i] = TestWord(i, -1);
  std::vector<uint64_t> words(kBlocks * kSha3_512RateWords * lanes);
  for (size_t i = 0; i < kBlocks * kSha3_512RateWords; ++i) {
    for (int l = 0; l < lanes; ++l) words[i * lanes + l] = TestWord(static_cast<int>(i), l) | set;
  }
  std::vector<uint64_t> digest(kSha3_512DigestWords * lanes);
  kernel.finish(start, words.data(), kBlocks, digest.data());
  for (int l = 0; l < lanes; ++l) {
    uint64_t lane_words[kBlocks * kSha3_512RateWords], lane_digest[kSha3_512DigestWords];
    for (size_t i = 0; i < kBlocks * kSha3_512RateWords; ++i) lane_words[i] = words[i * lanes + l];
    keccak_finish_portable(start, lane_words, kBlocks, lane_digest);
    for (int i = 0; i < kSha3_512DigestWords; ++i) {
      if (digest[l * kSha3_512DigestWords + i] != lane_digest[i]) return false;
    }
  }
  return true;
}

// Keccak-f[1600] of the all-zero state, first and last words (the Keccak team's published
// intermediate values).
constexpr uint64_t kZeroStateWord0 = 0xF1258F7940E1DDE7;
constexpr uint64_t kZeroStateWord24 = 0xEAF1FF7B5CECA249;

bool PortablePassesKnownAnswer() {
  uint64_t state[kStateWords] = {};
  PermutePortable(state);
  return state[0] == kZeroStateWord0 && state[24] == kZeroStateWord24;
}

}  // namespace

std::span<const Kernel> Built() { return kKernels; }

const Kernel* Find(std::string_view name) {
  for (const Kernel& kernel : kKernels) {
    if (kernel.name == name) return &kernel;
  }
  return nullptr;
}

bool PassesSelfTest(const Kernel& kernel) {
  if (kernel.permute == &PermutePortable && kernel.finish == &keccak_finish_portable) {
    return PortablePassesKnownAnswer();
  }
  for (const uint64_t set : kTestSets) {
    if (!PermuteMatchesPortable(kernel, set) || !FinishMatchesPortable(kernel, set)) return false;
  }
  return true;
}

}  // namespace keccak
