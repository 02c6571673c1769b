// Keccak-f[1600], the permutation under SHA3 (FIPS 202), in kernels of 1, 4 and 8 lanes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace keccak {

inline constexpr int kStateWords = 25;

// The one-lane permutation, written for clarity: the reference every other kernel must match.
void PermutePortable(uint64_t* state);

// A permutation kernel. It permutes `lanes` independent states at once, stored interleaved:
// word i (0..24) of lane l is state[i * lanes + l].
struct Kernel {
  std::string_view name;  // "portable", "avx2" or "avx512"
  int lanes;
  void (*permute)(uint64_t* state);
};

// The kernels this CPU and OS can run and that passed their known-answer test, narrowest first;
// the portable kernel is always there. Worked out once per process.
std::span<const Kernel> Available();

// The widest of Available(): the kernel the search uses unless told otherwise.
const Kernel& Best();

// The available kernel of that name, or nullptr where this CPU lacks it.
const Kernel* Find(std::string_view name);

}  // namespace keccak
