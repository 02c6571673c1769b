// The cores that the scheduler orders instructions for.
#pragma once

#include <algorithm>

#include "stream.h"

namespace aarch64_kernels {

// A core as the scheduler sees it: what issues in a cycle, and when results can be read.
struct Machine {
  int issue_width;    // instructions a cycle, of every kind together
  int integer_pipes;  // a kAlu takes one, a kAluTwice two
  int loads;          // a cycle, general and vector alike
  int stores;         // a cycle
  int memory;         // loads and stores together, a cycle
  int vector_pipes;   // 0, or 2: the first issues the SHA3 steps, the second the shifts
  int shifted_delay;  // extra cycles before a result can be read through a shifted operand
  // Cycles from issue until the result can be read.
  int alu_latency;
  int load_latency;
  int vector_latency;
  int vector_load_latency;
};

// Cortex-X2 and Neoverse N2 as llvm-mca models them (four integer pipes, two vector pipes),
// close to Neoverse V1.
inline constexpr Machine kWideCore = {
    .issue_width = 8,
    .integer_pipes = 4,
    .loads = 3,
    .stores = 2,
    .memory = 5,
    .vector_pipes = 2,
    .shifted_delay = 0,
    .alu_latency = 1,
    .load_latency = 4,
    .vector_latency = 2,
    .vector_load_latency = 6,
};

// Cortex-A55: in order, two instructions a cycle, one of them a load or store; a result read
// through a shifted operand a cycle later than through the first. It has no vector pipes the
// scheduler knows of: only the scalar kernel is ordered for it.
inline constexpr Machine kLittleCore = {
    .issue_width = 2,
    .integer_pipes = 2,
    .loads = 1,
    .stores = 1,
    .memory = 1,
    .vector_pipes = 0,
    .shifted_delay = 1,
    .alu_latency = 1,
    .load_latency = 3,
    .vector_latency = 4,
    .vector_load_latency = 4,
};

inline int Latency(const Machine& m, Unit unit) {
  switch (unit) {
    case Unit::kAlu:
      return m.alu_latency;
    case Unit::kAluTwice:
      return m.alu_latency + 1;
    case Unit::kLoad:
      return m.load_latency;
    case Unit::kStore:
      return 1;
    case Unit::kVectorLoad:
      return m.vector_load_latency;
    default:
      return m.vector_latency;
  }
}

// The longest wait, from an instruction's issue, until its result can be read in any operand.
inline int LongestWait(const Machine& m) {
  return std::max({m.alu_latency + 1, m.load_latency, m.vector_latency, m.vector_load_latency}) +
         m.shifted_delay;
}

}  // namespace aarch64_kernels
