// Internal to the search module: the parts a search may use and the engines they make. Chosen
// here and nowhere else, from what the CPU reports within the build's cap, each part's self-test
// at start-up, and the speed of the candidates on the search's own work (search/choice.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hasher.h"
#include "keccak/keccak.h"
#include "nonces.h"
#include "platform/cpu.h"
#include "search/engine.h"
#include "writers.h"

namespace search {

// Parts a search may use, each list narrowest first and its portable part first of all.
struct Parts {
  struct Kernel {
    const keccak::Kernel* kernel;
    const NoncesBeside* beside;  // or nullptr
  };
  std::vector<Kernel> kernels;
  std::vector<const TryLinesWriter*> writers;
  std::vector<const NoncePlacer*> placers;
};

// Every part in this build, whatever the CPU.
Parts Built();

// The parts of `built` whose runs_on holds for `cpu` and that pass their self-test; a part that
// fails is left out, as if the CPU lacked it. Aborts should the portable kernel fail, as then
// nothing could be checked.
Parts Usable(const platform::CpuFeatures& cpu, const Parts& built);

// Usable parts of this process's CPU within the build's cap, worked out once.
const Parts& Usable();

// The one rule that pairs parts into engines: each kernel with each writer, and with each placer
// whose width fits its lanes (a wider one would leave every lane to its portable loop) or its
// own nonces beside, the first batch's then placed by the widest placer that fits. Tests and
// benchmarks run every one of them.
std::vector<Engine> Engines(const Parts& parts);

// The engines that may make the most of each kernel, which the program chooses from by speed:
// those with the widest writer (with every kernel as fast as the others or faster where measured)
// and the widest placer that fits, with and without the kernel's nonces beside. Which of
// those two is faster depends on the core (beside the avx512 rounds, a little faster on Sapphire
// Rapids, a third slower on Zen 5), so both are timed.
std::vector<Engine> Candidates(const Parts& parts);

// The engine of that name among Engines(Usable()).
std::optional<Engine> FindEngine(std::string_view name);

// One batch of the engine's work on `hasher`: hashes the nonces placed in it and places the next
// batch's, from nonce `next_first` on.
inline void HashBatch(const Engine& engine, NonceHasher& hasher, uint64_t next_first) {
  if (engine.beside != nullptr) {
    engine.beside->run(hasher, next_first);
  } else {
    hasher.RunPlaced();
    engine.placer->place(next_first, hasher.SuffixPlace());
  }
}

}  // namespace search
