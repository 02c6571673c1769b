// The start-up choice by speed, as Linux picks its RAID-6 routine at boot: each candidate engine
// runs the search's own work for a few milliseconds, interleaved with the others, and the
// fastest is kept for every search whose tries hash as many blocks.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "search/engine.h"

namespace search {

// Tries a second that `engine` makes after a prefix of `prefix_size` bytes, hashing, placing
// nonces and writing the lines into memory, over about `time`.
double TriesPerSecond(const Engine& engine, size_t prefix_size, std::chrono::nanoseconds time);

class Chooser {
 public:
  // A candidate's speed on the work of a prefix of that size: TriesPerSecond for the program.
  using Rate = std::function<double(const Engine& engine, size_t prefix_size)>;

  Chooser(std::vector<Engine> candidates, Rate rate);

  // The fastest candidate for tries of as many blocks as a prefix of `prefix_size` gives, each
  // rated the best of a few rounds, so that a round a noisy neighbour interrupts is outvoted.
  // Rated once for each block count, then kept.
  const Engine& For(size_t prefix_size);

 private:
  std::vector<Engine> candidates_;
  Rate rate_;
  std::array<std::optional<size_t>, 3> chosen_;  // by blocks a try: 1 or 2
};

}  // namespace search
