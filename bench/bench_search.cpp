// Tries per second of the proof-of-work search into a sink that only counts bytes, for every
// engine this CPU runs, and the time the start-up self-tests and choice take.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "chain/block.h"
#include "nonces.h"
#include "parts.h"
#include "platform/cpu.h"
#include "search/choice.h"
#include "search/engine.h"
#include "search/search.h"

namespace {

// A block shaped like the demonstration's: two transfers between 70-character address texts.
chain::block DemoShapedBlock() {
  const platform::PointInTime at{2026, 12, 15, 3, 23, 27, 123456789, 3600, "CET", 37'000'001};
  chain::block b;
  chain::AddTransaction(b, {std::string(70, 'a'), std::string(70, 'b'), 100, at});
  chain::AddTransaction(b, {std::string(70, 'c'), std::string(70, 'd'), 100, at});
  return b;
}

// Each iteration is one whole search at difficulty 2, about 65536 tries, with the engines of
// `chooser`; the counter reports tries per second from the nonces drawn, so searches of different
// lengths weigh what they cost.
void Searches(benchmark::State& state, search::Chooser& chooser) {
  const std::vector<uint8_t> prefix = chain::ToBytes(DemoShapedBlock());
  constexpr uint8_t target[] = {'0', 'x'};  // the program's at difficulty 2
  size_t bytes = 0;
  platform::Output out([&](std::string_view s) { bytes += s.size(); });
  uint64_t tries = 0;
  for (auto _ : state) {
    const uint64_t before = search::NoncesDrawn();
    benchmark::DoNotOptimize(search::Run(prefix, target, out, chooser));
    tries += search::NoncesDrawn() - before;
  }
  state.counters["tries/s"] =
      benchmark::Counter(static_cast<double>(tries), benchmark::Counter::kIsRate);
  state.counters["bytes/try"] = static_cast<double>(bytes) / static_cast<double>(tries);
}

// One engine alone, whatever the choice.
void Search(benchmark::State& state, const search::Engine& engine) {
  search::Chooser only({engine});
  Searches(state, only);
}

// One engine among two candidates rated alike: the search looks at the choice now and then, each
// look a reading of the clock, as the program's does, and stays on the engine. Against the
// engine's row alone, what the looks cost.
void Looking(benchmark::State& state, const search::Engine& engine) {
  search::Chooser alike({engine, engine}, [](const search::Engine&, size_t) { return 1.0; });
  Searches(state, alike);
}

// Every part's start-up self-test, which each run of the program pays for before its first try.
void SelfTests(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(search::Usable(platform::Cpu(), search::Built()));
  }
}

// What the program does before its first try: every part's self-test, then the choice by speed,
// made afresh on every iteration.
void StartUp(benchmark::State& state) {
  const size_t prefix_size = chain::ToBytes(DemoShapedBlock()).size();
  for (auto _ : state) {
    search::Chooser chooser(search::Candidates(search::Usable(platform::Cpu(), search::Built())));
    benchmark::DoNotOptimize(&chooser.For(prefix_size));
  }
  state.SetLabel("picks " + search::Choice().For(prefix_size).Name());
}

const bool registered = [] {
  for (const search::Engine& engine : search::Engines(search::Usable())) {
    benchmark::RegisterBenchmark(("Search/" + engine.Name()).c_str(), Search, engine)
        ->Unit(benchmark::kMillisecond);
  }
  for (const search::Engine& engine : search::Candidates(search::Usable())) {
    benchmark::RegisterBenchmark(("Looking/" + engine.Name()).c_str(), Looking, engine)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("SelfTests", SelfTests)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("StartUp", StartUp)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
