// The hybrid kernel on plain NEON: ARMv8.0 only, so no ISA flags.
#include "keccak/hybrid.h"
#include "keccak/kernels.h"
#include "keccak/neon_round.h"

namespace keccak {

void PermuteHybrid(uint64_t* state) { hybrid::Permute<neon::Rounds<neon::PlainSteps>>(state); }

void FinishHybrid(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest) {
  hybrid::Finish<neon::Rounds<neon::PlainSteps>>(start, words, blocks, digest);
}

}  // namespace keccak
