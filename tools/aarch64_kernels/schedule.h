// Ordering: a list scheduler over a model of the core.
#pragma once

#include <utility>
#include <vector>

#include "machine.h"
#include "stream.h"

namespace aarch64_kernels {

// What a stream brings to the scheduler: values live before it and values that must outlive it,
// in a register file of `registers`.
struct StreamPlan {
  Stream stream;
  std::vector<int> live_in, live_out;
  int registers;
};

// How far the scheduler may move an instruction from its stream's own order. Each kernel has its
// own, so that changing one kernel's rewrites only that kernel's file.
struct Reach {
  // How many instructions past its oldest one not yet ordered a stream may take one from. Too few
  // and the work that could fill a cycle is out of sight; too many and values are made long
  // before they are read, so that the registers, not the latencies, decide the order.
  int window;
  // How much further through its instructions, as a share of them, a stream may be than another.
  // A core with a smaller window or other pipes than the model's then still finds both kinds of
  // work at hand; without it the scalar lane runs ahead of the vector lanes.
  double pace;
};

// 96 instructions and 1 %: of the windows tried, 24, 48, 160 and 300 made kernels up to 6 %
// slower on llvm-mca's cores; 1 % is 25 of the scalar lane's 2,500 instructions and 38 of the
// vector lanes' 3,800 in `hybrid`, a few cycles' work, well inside the window.
inline constexpr Reach kModelReach = {.window = 96, .pace = 0.01};

// (stream, index of the instruction in it), in the order they run.
using Order = std::vector<std::pair<int, int>>;

// An order for the instructions of all streams, for `m`: cycle by cycle, the ready instructions
// with the longest chain of latencies still behind them issue first, as pipes allow. A stream
// looks ahead at most `reach.window` instructions past its oldest one not yet ordered, and takes
// an instruction early only if the rest, in the stream's own order, still fit in its registers:
// so the order can always be completed, and needs no more registers than there are. Throws
// std::logic_error if a stream cannot go on (its own order needs more registers than it has).
Order Schedule(const std::vector<StreamPlan>& plans, const Machine& m, const Reach& reach);

}  // namespace aarch64_kernels
