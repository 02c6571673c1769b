#include "search/choice.h"

#include <algorithm>
#include <string>
#include <utility>

#include "hasher.h"
#include "parts.h"
#include "writers.h"

namespace search {
namespace {

// Five rounds of a quarter of a millisecond a candidate, the best counting, interleaved so that
// every candidate sees the same moments of a noisy machine: a round that another process
// interrupts rates low, and it takes all five of a candidate's to mislead. With eight candidates a
// rating takes about 10 ms of a quiet core, and with five, 6 ms: the checks during a search,
// after one second, then at intervals growing to 16, take less than 0.05 % of a run of minutes.
constexpr int kRounds = 5;
constexpr std::chrono::nanoseconds kRoundTime = std::chrono::microseconds(250);
constexpr double kFirstInterval = 1, kLongestInterval = 16;  // seconds
// A candidate must be this much faster to replace the current engine: best rounds of engines
// that are equally fast differ by less.
constexpr double kMargin = 0.04;

}  // namespace

double TriesPerSecond(const Engine& engine, size_t prefix_size, std::chrono::nanoseconds time) {
  using Clock = std::chrono::steady_clock;
  // Only the prefix's length modulo the rate shapes a try's work; its bytes do not.
  const std::vector<uint8_t> prefix(prefix_size % keccak::kSha3_512Rate, 0x5a);
  NonceHasher hasher(prefix, *engine.kernel);
  const int lanes = hasher.lanes();
  // The demonstration's target; digests pass it once in 2^32, so every lane's lines are written.
  constexpr uint8_t kTarget[] = {'0', 'x', '0', '0'};
  std::string lines(lanes * TryLinesSize(sizeof kTarget) + kTryLinesSlack, '\0');
  uint64_t first = 0;
  engine.placer->place(first, hasher.SuffixPlace());
  const auto batch = [&] {
    HashBatch(engine, hasher, first += lanes);
    engine.writer->write(hasher.Digest(0), lanes, std::span(kTarget), lines.data());
  };
  batch();  // warms the caches, and the wide units where they wake up slowly
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  uint64_t batches = 0;
  do {
    batch();
    ++batches;
    now = Clock::now();
  } while (now - start < time);
  const double seconds = std::chrono::duration<double>(now - start).count();
  return static_cast<double>(batches * lanes) / seconds;
}

Chooser::Chooser(std::vector<Engine> candidates, Rate rate, Clock clock)
    : candidates_(std::move(candidates)), rate_(std::move(rate)), clock_(std::move(clock)) {
  if (!rate_) {
    rate_ = [](const Engine& engine, size_t prefix_size) {
      return TriesPerSecond(engine, prefix_size, kRoundTime);
    };
  }
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

std::vector<double> Chooser::RateAll(size_t prefix_size) {
  std::vector<double> best(candidates_.size(), 0.0);
  for (int round = 0; round < kRounds; ++round) {
    for (size_t c = 0; c < candidates_.size(); ++c) {
      best[c] = std::max(best[c], rate_(candidates_[c], prefix_size));
    }
  }
  return best;
}

const Engine& Chooser::For(size_t prefix_size) {
  State& state = by_blocks_[NonceHasher::BlocksPerRun(prefix_size)];
  if (!state.current) {
    state.current = 0;
    if (candidates_.size() > 1) {
      const std::vector<double> rates = RateAll(prefix_size);
      state.current = std::max_element(rates.begin(), rates.end()) - rates.begin();
      state.interval = kFirstInterval;
      state.next_check = clock_() + state.interval;
      if (watch) watch(rates, candidates_[*state.current]);
    }
  }
  return candidates_[*state.current];
}

const Engine& Chooser::Recheck(size_t prefix_size) {
  State& state = by_blocks_[NonceHasher::BlocksPerRun(prefix_size)];
  if (!state.current || candidates_.size() < 2) return For(prefix_size);
  if (clock_() < state.next_check) return candidates_[*state.current];
  std::vector<double> rates = RateAll(prefix_size);
  const size_t current = *state.current;
  const size_t fastest = std::max_element(rates.begin(), rates.end()) - rates.begin();
  if (rates[fastest] > rates[current] * (1 + kMargin)) {
    // As many rounds again of the two before moving, so that a rating in which other processes
    // held back the current engine's every round does not move the search.
    for (int round = 0; round < kRounds; ++round) {
      for (size_t c : {current, fastest})
        rates[c] = std::max(rates[c], rate_(candidates_[c], prefix_size));
    }
    if (rates[fastest] > rates[current] * (1 + kMargin)) state.current = fastest;
  }
  state.interval = std::min(state.interval + 1, kLongestInterval);
  state.next_check = clock_() + state.interval;  // from the check's end
  if (watch) watch(rates, candidates_[*state.current]);
  return candidates_[*state.current];
}

Chooser& Choice() {
  static Chooser chooser(Candidates(Usable()));
  return chooser;
}

}  // namespace search
