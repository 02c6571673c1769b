// Keccak-f[1600], the permutation under SHA3 (FIPS 202), in kernels of 1 to 8 lanes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "keccak/constants.h"
#include "keccak/kernel_functions.h"
#include "platform/cpu.h"

namespace keccak {

// The one-lane permutation, written for clarity: the reference every other kernel must match.
// It is the portable kernel's permute, under the C name that every kernel's functions have.
inline constexpr auto& PermutePortable = keccak_permute_portable;

// A kernel works on `lanes` independent states at once, stored interleaved: word i (0..24) of
// lane l is state[i * lanes + l].
struct Kernel {
  std::string_view name;  // "portable"; "avx2", "avx2x2", "avx512" (x86-64); "scalar", "neon",
                          // "neon-sha3", "hybrid", "hybrid-sha3", "hybrid4", "hybrid4-sha3"
                          // (AArch64)
  int lanes;
  // Whether a CPU with these features (and an OS that enables them) can run the two below.
  bool (*runs_on)(const platform::CpuFeatures& cpu);
  void (*permute)(uint64_t* state);
  // The end of SHA3-512 for `lanes` messages, with the state kept in registers throughout: every
  // lane starts from the one-lane state `start` (25 words), absorbs `blocks` (at least 1) blocks of
  // kSha3_512RateWords words (interleaved by lane, padding included) with a permutation after
  // each. The digest words go to `digest` lane after lane (lane l's at digest[l * 8] onwards), so
  // each digest is its bytes in order.
  void (*finish)(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);
};

// Every kernel in this build, whatever the CPU: the portable one first, then narrowest first (of
// equal width, the one with more instructions to use later). Which of them may run is decided
// where the search picks its engine (search/parts.h).
std::span<const Kernel> Built();

// Whether the kernel, on a CPU it runs on, gives every lane what the portable kernel gives, over
// permutations and over a two-block finish, with lanes of distinct inputs so that swapped or mixed
// lanes show. The portable kernel itself is checked against a published answer.
bool PassesSelfTest(const Kernel& kernel);

}  // namespace keccak
