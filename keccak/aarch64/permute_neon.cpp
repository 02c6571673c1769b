// Two lanes in the 64-bit elements of NEON registers. Advanced SIMD is part of every ARMv8-A CPU
// that Linux runs on, so this file needs no ISA flags; its runs_on still checks the CPU first.
#include "kernels.h"
#include "neon_round.h"

namespace keccak {

void keccak_permute_neon(uint64_t* state) { neon::Permute<neon::PlainSteps>(state); }

void keccak_finish_neon(const uint64_t* start, const uint64_t* words, size_t blocks,
                        uint64_t* digest) {
  neon::Finish<neon::PlainSteps>(start, words, blocks, digest);
}

}  // namespace keccak
