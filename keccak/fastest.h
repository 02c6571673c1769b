// The start-up choice of kernel: by speed on the search's own work, measured once.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>

#include "keccak/keccak.h"

namespace keccak {

// The kernel of Available() that hashes the most messages a second for a search whose messages
// are a fixed prefix of `prefix_size` bytes and a 64-byte suffix (Sha3_512Suffixes::Run). Each
// kernel is timed on that work for a few milliseconds, interleaved with the others, the first time
// a search of that many blocks a try asks; the choice is then kept for the process, as Linux picks
// its RAID-6 routine at boot. Every kernel gives the same digests: only the speed depends on it.
const Kernel& Fastest(size_t prefix_size);

// Messages hashed a second by `kernel` running Sha3_512Suffixes::Run for about `time`.
double MessagesPerSecond(const Kernel& kernel, size_t prefix_size, std::chrono::nanoseconds time);

// The index in `kernels` of the fastest, timed as Fastest does; for Fastest and its benchmark.
size_t TimeAndChoose(std::span<const Kernel> kernels, size_t prefix_size);

}  // namespace keccak
