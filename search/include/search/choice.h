// The choice by speed, as Linux picks its RAID-6 routine at boot: each candidate engine runs the
// search's own work for a moment, interleaved with the others, and the fastest is kept. As every
// engine prints the same bytes, the choice is made again now and then during a search, which
// moves to a candidate found clearly faster with the nonce stream going on where it was: a choice
// that a noisy moment got wrong, or that the machine's load has since made wrong, does not last.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "search/engine.h"

namespace search {

// Tries a second that `engine` makes after a prefix of `prefix_size` bytes, hashing, placing
// nonces and writing the lines into memory, over about `time`.
double TriesPerSecond(const Engine& engine, size_t prefix_size, std::chrono::nanoseconds time);

class Chooser {
 public:
  // A candidate's speed on the work of a prefix of that size.
  using Rate = std::function<double(const Engine& engine, size_t prefix_size)>;
  // Seconds from any fixed moment.
  using Clock = std::function<double()>;

  // Without a rate, the program's: TriesPerSecond over a quarter of a millisecond. Without a
  // clock, the steady clock.
  explicit Chooser(std::vector<Engine> candidates, Rate rate = nullptr, Clock clock = nullptr);

  // The fastest candidate for tries of as many blocks as a prefix of `prefix_size` gives, each
  // rated the best of a few rounds, so that a round a noisy neighbour interrupts is outvoted.
  // Rated once for each block count; then what Recheck last kept.
  const Engine& For(size_t prefix_size);

  // The engine a search that started with For(prefix_size) goes on with, and the clock read
  // once. A second after For first rated, and then at intervals one second longer each time up
  // to 16, the candidates are rated again, and a candidate faster than the current one by more
  // than a margin, in that rating and in as many rounds again of the two, taken: rates that tie
  // within noise leave it where it is.
  const Engine& Recheck(size_t prefix_size);

  // Told the rates of every rating, in the candidates' order, and the engine then kept: for
  // diagnostics and tests.
  std::function<void(std::span<const double> rates, const Engine& kept)> watch;

  const std::vector<Engine>& candidates() const { return candidates_; }

 private:
  struct State {
    std::optional<size_t> current;
    double next_check = 0;  // on the clock
    double interval = 0;    // seconds from the last check to the next
  };
  std::vector<double> RateAll(size_t prefix_size);

  std::vector<Engine> candidates_;
  Rate rate_;
  Clock clock_;
  std::array<State, 3> by_blocks_;  // by blocks a try: 1 or 2
};

// The process's chooser among Candidates(Usable()).
Chooser& Choice();

}  // namespace search
