// Which code the proof-of-work search runs: a Keccak kernel to hash, a writer for the lines, and
// a placer for the nonces, or the nonces made beside the kernel's rounds. Chosen here and nowhere
// else, from what the CPU reports within the build's cap, each part's self-test at start-up, and
// the speed of the candidates on the search's own work.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keccak/keccak.h"
#include "platform/cpu.h"
#include "search/nonces.h"
#include "search/trylines.h"

namespace search {

struct Engine {
  const keccak::Kernel* kernel;
  const TryLinesWriter* writer;
  const NoncePlacer* placer;   // places the first batch's nonces, and every batch's without beside
  const NoncesBeside* beside;  // for this kernel, or nullptr

  // "<kernel>/<writer>/<placer>", or "<kernel>/<writer>/beside": "avx512/avx512/beside".
  std::string Name() const;
};

// The parts a search may use, narrowest first, the portable ones first of all.
template <class T>
using PartList = std::vector<const T*>;
struct Parts {
  PartList<keccak::Kernel> kernels;
  PartList<TryLinesWriter> writers;
  PartList<NoncePlacer> placers;
  PartList<NoncesBeside> besides;
};

// The parts of `built` whose runs_on holds for `cpu` and that pass their self-test; a part that
// fails is left out, as if the CPU lacked it. Aborts should the portable kernel fail, as then
// nothing could be checked.
struct BuiltParts {
  std::span<const keccak::Kernel> kernels = keccak::Built();
  std::span<const TryLinesWriter> writers = TryLinesWriters();
  std::span<const NoncePlacer> placers = NoncePlacers();
  std::span<const NoncesBeside> besides = NoncesBesides();
};
Parts UsableParts(const platform::CpuFeatures& cpu, const BuiltParts& built = {});

// UsableParts of this process's CPU within the build's cap, worked out once.
const Parts& Usable();

// For each usable kernel, the engines that may make the most of it: the widest writer and the
// widest placer that fills whole batches, and where the kernel has them, the same with the nonces
// made beside its rounds. Which of those two is faster depends on the core (beside the avx512
// rounds, a little faster on Sapphire Rapids, a third slower on Zen 5), so both are timed.
std::vector<Engine> Candidates(const Parts& parts);

// Every combination of usable parts, for tests and benchmarks, and the one of that name.
std::vector<Engine> Engines();
std::optional<Engine> FindEngine(std::string_view name);

// The engine of the search for a block whose bytes before the nonce are `prefix_size` long: the
// candidate that makes the most tries a second, timed (search/choice.h) the first time a search
// of that many blocks a try asks, and then kept for the process.
const Engine& Choose(size_t prefix_size);

}  // namespace search
