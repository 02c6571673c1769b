// Tries per second of the proof-of-work search into a sink that only counts bytes, for each kernel
// with each line writer, and the time the start-up choice of kernel takes.
#include <string>

#include <benchmark/benchmark.h>

#include "chain/block.h"
#include "chain/nonces.h"
#include "chain/trylines.h"
#include "keccak/fastest.h"
#include "keccak/keccak.h"

namespace {

// A block shaped like the demonstration's: two transfers between 70-character address texts.
chain::block DemoShapedBlock() {
  const platform::PointInTime at{2026, 12, 15, 3, 23, 27, 123456789, 3600, "CET", 37'000'001};
  chain::block b;
  chain::AddTransaction(b, {std::string(70, 'a'), std::string(70, 'b'), 100, at});
  chain::AddTransaction(b, {std::string(70, 'c'), std::string(70, 'd'), 100, at});
  return b;
}

// Each iteration is one whole search at difficulty 2, about 65536 tries; the counter reports tries
// per second from the nonces drawn, so searches of different lengths weigh what they cost.
void Search(benchmark::State& state, const keccak::Kernel* kernel,
            const chain::TryLinesWriter* writer) {
  const chain::block b = DemoShapedBlock();
  size_t bytes = 0;
  platform::Output out([&](std::string_view s) { bytes += s.size(); });
  uint64_t tries = 0;
  for (auto _ : state) {
    const uint64_t before = chain::NoncesDrawn();
    benchmark::DoNotOptimize(chain::GenerateHash(b, 2, out, *kernel, *writer));
    tries += chain::NoncesDrawn() - before;
  }
  state.counters["tries/s"] =
      benchmark::Counter(static_cast<double>(tries), benchmark::Counter::kIsRate);
  state.counters["bytes/try"] = static_cast<double>(bytes) / static_cast<double>(tries);
}

// The start-up choice as the program makes it, timed afresh on every iteration.
void ChooseKernel(benchmark::State& state) {
  const size_t prefix_size = chain::ToBytes(DemoShapedBlock()).size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(keccak::TimeAndChoose(keccak::Available(), prefix_size));
  }
  state.SetLabel("picks " + std::string(keccak::Fastest(prefix_size).name));
}

const bool registered = [] {
  for (const keccak::Kernel& k : keccak::Available()) {
    for (const chain::TryLinesWriter& w : chain::TryLinesWriters()) {
      benchmark::RegisterBenchmark(
          ("Search/" + std::string(k.name) + "/" + std::string(w.name) + "_writer").c_str(), Search,
          &k, &w)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("ChooseKernel", ChooseKernel)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
