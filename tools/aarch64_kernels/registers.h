// Registers, given to values in the order their instructions run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "stream.h"

namespace aarch64_kernels {

// The register of each of `values` values, given as `insns` run: a value takes a register when
// it is written and gives it back after its last read, and nothing spills. `live_in` values
// already sit in the registers given; `live_out` values must survive to the end. A value's
// register is, by preference: its source's if tied; its hint if that is free or frees here; one
// that frees here; the register free the longest. Throws std::runtime_error when the order needs
// more registers than `pool` holds, std::logic_error when the instructions are not a valid
// stream (a value read before it is written or never read, a tied source read later).
std::vector<int> Allocate(const std::vector<const Insn*>& insns, int values,
                          const std::vector<std::pair<int, int>>& live_in,
                          const std::vector<int>& live_out, const std::vector<int>& pool);

// The instruction's text with each placeholder replaced by its value's register number.
std::string Render(const Insn& insn, const std::vector<int>& reg);

}  // namespace aarch64_kernels
