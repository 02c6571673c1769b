// Lane-permutations per second of each kernel this CPU can run, on one core.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "keccak/keccak.h"

namespace {

// Each call permutes the previous output, as absorbing a long message would.
void BM_Permute(benchmark::State& state, const keccak::Kernel* kernel) {
  // Cache-line aligned: an unaligned state splits every wide load and store across two lines,
  // which costs the 8-lane kernel about 3%.
  alignas(64) uint64_t words[keccak::kStateWords * 8];
  for (int i = 0; i < keccak::kStateWords * kernel->lanes; ++i) words[i] = i * 0x9E3779B97F4A7C15u;
  for (auto _ : state) {
    kernel->permute(words);
    benchmark::DoNotOptimize(words);
    benchmark::ClobberMemory();
  }
  const int64_t permutations = state.iterations() * kernel->lanes;
  state.SetItemsProcessed(permutations);
  state.counters["lane_perms/s"] =
      benchmark::Counter(static_cast<double>(permutations), benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(kernel->lanes) + " lanes");
}

// Registered from the kernel list, so kernels this CPU lacks do not show.
[[maybe_unused]] const bool kRegistered = [] {
  for (const keccak::Kernel& kernel : keccak::Available()) {
    benchmark::RegisterBenchmark(("BM_Permute/" + std::string(kernel.name)).c_str(), BM_Permute,
                                 &kernel);
  }
  return true;
}();

}  // namespace
