// Two lanes in NEON registers, with the SHA3 instructions of ARMv8.2-A (EOR3, RAX1, XAR, BCAX).
// Built with -march=armv8.2-a+sha3: nothing here may run before its runs_on has seen the CPU's
// SHA3 capability, so every helper has internal linkage.
#include "kernels.h"
#include "neon_round.h"

namespace keccak {

void keccak_permute_neon_sha3(uint64_t* state) { neon::Permute<neon::Sha3Steps>(state); }

void keccak_finish_neon_sha3(const uint64_t* start, const uint64_t* words, size_t blocks,
                             uint64_t* digest) {
  neon::Finish<neon::Sha3Steps>(start, words, blocks, digest);
}

}  // namespace keccak
