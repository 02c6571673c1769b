// Keccak-f[1600], the permutation under SHA3 (FIPS 202), in kernels of 1 to 8 lanes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace keccak {

inline constexpr int kStateWords = 25;

// The one-lane permutation, written for clarity: the reference every other kernel must match.
void PermutePortable(uint64_t* state);

inline constexpr int kSha3_512RateWords = 9;    // 72 bytes absorbed per permutation
inline constexpr int kSha3_512DigestWords = 8;  // 64 bytes

// A kernel works on `lanes` independent states at once, stored interleaved: word i (0..24) of
// lane l is state[i * lanes + l].
struct Kernel {
  std::string_view name;  // "portable"; "avx2", "avx512" (x86-64); "neon", "neon-sha3", "hybrid",
                          // "hybrid-sha3" (AArch64)
  int lanes;
  void (*permute)(uint64_t* state);
  // The end of SHA3-512 for `lanes` messages, with the state kept in registers throughout: every
  // lane starts from the one-lane state `start` (25 words), absorbs `blocks` (at least 1) blocks of
  // kSha3_512RateWords words (interleaved by lane, padding included) with a permutation after
  // each. The digest words go to `digest` lane after lane (lane l's at digest[l * 8] onwards), so
  // each digest is its bytes in order.
  void (*finish)(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);
};

// The kernels this CPU and OS can run, within the build's cap (POWLEDGER_MAX_ISA), and that passed
// their known-answer test, narrowest first (of equal width, the one with more instructions to use
// later); the portable kernel is always there. Worked out once per process.
std::span<const Kernel> Available();

// The last of Available(). The search takes the fastest instead (keccak/fastest.h), which is
// not always the widest.
const Kernel& Best();

// The available kernel of that name, or nullptr where this CPU lacks it.
const Kernel* Find(std::string_view name);

}  // namespace keccak
