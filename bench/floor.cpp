// The floor of each kernel's round on the CPU at hand: what the core's pipes allow its compiled
// code when nothing waits for a result. bench/floor_code.py writes the timing loops from the
// kernels' own code, so the floor follows the kernels; this times them, and each step kind the
// kernels use, in cycles of the core, and sets each kernel's permutation against its floor.
//
//   bench_floor [ROUNDS]    (medians of ROUNDS alternated timings, 7 if not given)
//
// The clock is a chain of dependent adds, one a cycle on every x86-64 core, timed beside each loop
// in CPU time: the time-stamp counter runs at a rate of its own under a hypervisor, and CPU time
// leaves out the time other processes take the core. It does not leave out a neighbour on the
// host's other hardware thread of the core: on a busy host one run in three had every throughput
// halved, floors doubled, so read the step kinds' rates first and run again where they are low.
// The lowest of short timings did worse than medians: the clock's own timings then vary too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "keccak/keccak.h"
#include "platform/cpu.h"

namespace {

using Loop = void (*)(uint64_t passes, void* scratch);

// A step kind, as one instruction: `many` runs `steps` of it a pass over a dozen or two
// independent chains (its throughput), `one` over one chain (its latency); nullptr where the step
// starts no chain (a load, a store, a move).
struct Kind {
  const char* name;
  bool (*runs_on)(const platform::CpuFeatures&);
  int steps;
  Loop many, one;
};

// A kernel's compiled code with its registers renamed into independent chains: its steps alone
// (logic and rotations) and all of it (moves, loads and stores as well). A pass is `rounds`
// rounds of one set of `lanes_per_set` lanes (the width of its registers).
struct KernelCode {
  const char* name;
  int rounds, lanes_per_set;
  int steps, instructions;
  Loop steps_loop, code_loop;
};

#include "floor_code.inc"

static_assert(std::string_view(kKinds[0].name) == "add", "the clock is the first kind's chain");

constexpr int kRoundsPerPermutation = 24;
constexpr double kSecondsPerTiming = 0.01;

alignas(64) unsigned char scratch[4096];

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

template <class Run>
double Seconds(Run& run, uint64_t passes) {
  const double start = CpuSeconds();
  run(passes);
  return CpuSeconds() - start;
}

// Enough passes of `run` for kSecondsPerTiming.
template <class Run>
uint64_t PassesFor(Run& run) {
  uint64_t passes = 1;
  double seconds = 0;
  while ((seconds = Seconds(run, passes)) < kSecondsPerTiming / 8) passes *= 2;
  return std::max<uint64_t>(1, static_cast<uint64_t>(passes * kSecondsPerTiming / seconds));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Clock {
  Kind adds;  // the dependent chain: one add a cycle
  int rounds;

  // Cycles a pass of `run` takes: its CPU time over the add chain's, timed in turn.
  template <class Run>
  double CyclesPerPass(Run&& run) const {
    auto chain = [this](uint64_t n) { adds.one(n, scratch); };
    const uint64_t n = PassesFor(run), chain_n = PassesFor(chain);
    std::vector<double> cycles;
    for (int r = 0; r < rounds; ++r) {
      const double t = Seconds(run, n), chain_t = Seconds(chain, chain_n);
      cycles.push_back(t / static_cast<double>(n) /
                       (chain_t / static_cast<double>(chain_n * adds.steps)));
    }
    return Median(cycles);
  }

  double CyclesPerPass(Loop loop) const {
    return CyclesPerPass([loop](uint64_t n) { loop(n, scratch); });
  }

  double Hertz() const {
    auto chain = [this](uint64_t n) { adds.one(n, scratch); };
    const uint64_t n = PassesFor(chain);
    std::vector<double> hertz;
    for (int r = 0; r < rounds; ++r) {
      hertz.push_back(static_cast<double>(n * adds.steps) / Seconds(chain, n));
    }
    return Median(hertz);
  }
};

const char* Lacks(const platform::CpuFeatures& cpu, bool (*runs_on)(const platform::CpuFeatures&)) {
  return runs_on(cpu) ? nullptr : "skipped: this CPU (or the build's cap) lacks it";
}

void PrintKinds(const Clock& clock, const platform::CpuFeatures& cpu) {
  std::printf("%-16s %10s %10s\n", "step", "per cycle", "latency");
  for (const Kind& kind : kKinds) {
    if (const char* lacks = Lacks(cpu, kind.runs_on)) {
      std::printf("%-16s %s\n", kind.name, lacks);
      continue;
    }
    const double many = kind.steps / clock.CyclesPerPass(kind.many);
    if (kind.one == nullptr) {
      std::printf("%-16s %10.2f %10s\n", kind.name, many, "-");
    } else {
      std::printf("%-16s %10.2f %10.2f\n", kind.name, many,
                  clock.CyclesPerPass(kind.one) / kind.steps);
    }
  }
}

const keccak::Kernel* Find(std::string_view name) {
  for (const keccak::Kernel& kernel : keccak::Built()) {
    if (name == kernel.name) return &kernel;
  }
  return nullptr;
}

// Per round of one set of lanes: steps and instructions of the compiled code, the floors of its
// steps and of all of it, the permutation as measured; then per lane-permutation the floor of the
// steps, the permutation, and the share of its floor the permutation reaches.
void PrintKernels(const Clock& clock, const platform::CpuFeatures& cpu) {
  std::printf("\n%-9s %6s | %6s %6s %7s %7s %7s | %7s %7s %6s\n", "", "", "a round", "", "floor",
              "floor", "", "a lane-permutation", "", "");
  std::printf("%-9s %6s | %6s %6s %7s %7s %7s | %7s %7s %6s\n", "kernel", "lanes", "steps",
              "instrs", "steps", "code", "permute", "floor", "permute", "share");
  for (const KernelCode& code : kKernelCode) {
    const keccak::Kernel* kernel = Find(code.name);
    if (kernel == nullptr) continue;
    if (const char* lacks = Lacks(cpu, kernel->runs_on)) {
      std::printf("%-9s %s\n", code.name, lacks);
      continue;
    }
    const double steps = clock.CyclesPerPass(code.steps_loop) / code.rounds;
    const double all = clock.CyclesPerPass(code.code_loop) / code.rounds;
    alignas(64) uint64_t state[keccak::kStateWords * 8] = {};
    const double per_call = clock.CyclesPerPass([kernel, &state](uint64_t n) {
      for (uint64_t i = 0; i < n; ++i) kernel->permute(state);
    });
    const double per_lane = per_call / kernel->lanes;
    const double permute = per_lane * code.lanes_per_set / kRoundsPerPermutation;
    const double floor = steps * kRoundsPerPermutation / code.lanes_per_set;
    std::printf("%-9s %6d | %6d %6d %7.1f %7.1f %7.1f | %7.1f %7.1f %6.2f\n", code.name,
                kernel->lanes, code.steps / code.rounds, code.instructions / code.rounds, steps,
                all, permute, floor, per_lane, floor / per_lane);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: bench_floor [ROUNDS]\n");
    return 2;
  }
  const Clock clock{kKinds[0], rounds};
  const platform::CpuFeatures& cpu = platform::Cpu();
  std::printf(
      "cycles of the core: %.3f GHz by a chain of dependent adds, per CPU-second; "
      "medians of %d\n\n",
      clock.Hertz() / 1e9, rounds);
  PrintKinds(clock, cpu);
  PrintKernels(clock, cpu);
  std::printf(
      "\nA round is one set of lanes (a register's width); steps are its logic and rotations, the "
      "code all its compiled instructions, each with the waits between them taken out. The "
      "permutation's share is its floor (steps) over its cycles.\n");
  return 0;
}
