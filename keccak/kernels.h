// Internal to the keccak module: the wide kernels and the constants every kernel shares.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keccak {

// Iota's round constants for rounds 0 to 23, as FIPS 202 section 3.2.5 derives them.
inline constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808A, 0x8000000080008000,
    0x000000000000808B, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008A, 0x0000000000000088, 0x0000000080008009, 0x000000008000000A,
    0x000000008000808B, 0x800000000000008B, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800A, 0x800000008000000A,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// Rho's left rotation of word x + 5y, FIPS 202 table 2.
inline constexpr int kRhoOffsets[25] = {
    0,  1,  62, 28, 27,  // y = 0
    36, 44, 6,  55, 20,  // y = 1
    3,  10, 43, 25, 39,  // y = 2
    41, 45, 15, 21, 8,   // y = 3
    18, 2,  61, 56, 14,  // y = 4
};

// Pi moves word x + 5y to word y + 5((2x + 3y) mod 5): FIPS 202 section 3.2.3, seen from the
// source.
inline constexpr int kPiDestination[25] = {
    0,  10, 20, 5,  15,  // y = 0
    16, 1,  11, 21, 6,   // y = 1
    7,  17, 2,  12, 22,  // y = 2
    23, 8,  18, 3,  13,  // y = 3
    14, 24, 9,  19, 4,   // y = 4
};

// The Kernel::finish of each kernel.
void FinishPortable(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);

// Only dispatch.cpp may call these, and only once CPUID and XGETBV say the CPU and OS can.
void PermuteAvx2(uint64_t* state);    // 4 lanes
void PermuteAvx512(uint64_t* state);  // 8 lanes
void FinishAvx2(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);
void FinishAvx512(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);

// On AArch64, only once platform::Cpu() reports NEON, and for the Sha3 ones the SHA3 instructions.
void PermuteNeon(uint64_t* state);        // 2 lanes
void PermuteNeonSha3(uint64_t* state);    // 2 lanes
void PermuteHybrid(uint64_t* state);      // 3 lanes: 2 NEON, 1 scalar
void PermuteHybridSha3(uint64_t* state);  // the same, with the SHA3 instructions
void FinishNeon(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);
void FinishNeonSha3(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);
void FinishHybrid(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest);
void FinishHybridSha3(const uint64_t* start, const uint64_t* words, size_t blocks,
                      uint64_t* digest);

}  // namespace keccak
