// Internal to the keccak module: the kernels' functions, which kernel_list.cpp lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keccak/constants.h"

namespace keccak {

// The Kernel::finish of each kernel.
void FinishPortable(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);

// x86-64: each only where its Kernel::runs_on holds (CPUID and XGETBV).
void PermuteAvx2(uint64_t* state);    // 4 lanes
void PermuteAvx2x2(uint64_t* state);  // 8 lanes, in two sets of 4
void PermuteAvx512(uint64_t* state);  // 8 lanes
void FinishAvx2(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);
void FinishAvx2x2(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);
void FinishAvx512(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);

// AArch64: NEON, and for the Sha3 ones the SHA3 instructions, as Kernel::runs_on says.
void PermuteNeon(uint64_t* state);      // 2 lanes
void PermuteNeonSha3(uint64_t* state);  // 2 lanes
void FinishNeon(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);
void FinishNeonSha3(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);

// AArch64 assembly (aarch64/generated/, which tools/aarch64_kernels writes): lanes 0 and 1 of a
// hybrid in NEON registers, the others in general registers. C names, as the assembly spells them.
extern "C" {
void keccak_permute_scalar(uint64_t* state);   // 1 lane
void keccak_permute_hybrid(uint64_t* state);   // 3 lanes
void keccak_permute_hybrid4(uint64_t* state);  // 4 lanes
void keccak_permute_hybrid_sha3(
    uint64_t* state);  // 3 lanes, the SHA3 instructions on the NEON lanes
void keccak_permute_hybrid4_sha3(uint64_t* state);  // 4 lanes, likewise
void keccak_finish_scalar(const uint64_t* start, const uint64_t* words, size_t blocks,
                          uint64_t* digest);
void keccak_finish_hybrid(const uint64_t* start, const uint64_t* words, size_t blocks,
                          uint64_t* digest);
void keccak_finish_hybrid4(const uint64_t* start, const uint64_t* words, size_t blocks,
                           uint64_t* digest);
void keccak_finish_hybrid_sha3(const uint64_t* start, const uint64_t* words, size_t blocks,
                               uint64_t* digest);
void keccak_finish_hybrid4_sha3(const uint64_t* start, const uint64_t* words, size_t blocks,
                                uint64_t* digest);
}

}  // namespace keccak
