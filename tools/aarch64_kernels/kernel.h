// The AArch64 assembly kernels: what each is, and its text.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lanes.h"
#include "machine.h"
#include "schedule.h"

namespace aarch64_kernels {

struct Shape {
  // As the build's list of kernels names it; also the C names of its entries,
  // keccak_permute_<name> and keccak_finish_<name>, with '_' for '-'.
  const char* name;
  const char* summary;  // for the file's first lines
  int vector_lanes;     // 0, or 2: lanes 0 and 1
  int scalar_lanes;     // the lanes after them, one after another beside the vector rounds
  Sha3Share share;      // with any, the file needs the SHA3 instructions
  Machine core;         // that its instructions are ordered for
  Reach reach;
  bool sha3() const { return share.eor3 + share.rax1 + share.xar + share.bcax > 0; }
};

// Every kernel this program writes.
std::span<const Shape> Shapes();
// The kernel called `name`, or nullptr.
const Shape* FindShape(std::string_view name);

// The file a kernel's text goes to: "permute_hybrid4_sha3.S" for "hybrid4-sha3".
std::string FileName(const Shape& k);

// The kernel's assembly, the whole file.
std::string KernelText(const Shape& k);

// A kernel's rounds before they are text: the streams of each register file (the general
// registers', then the vector registers' if it has vector lanes), their order, and the register
// of each value of each stream.
struct RoundsPlan {
  std::vector<StreamPlan> plans;
  std::vector<std::pair<int, int>> vector_in;  // (value, register) of the vector words
  Order order;
  std::vector<std::vector<int>> registers;
  std::vector<std::vector<int>> pools;  // the registers each stream may use
};
RoundsPlan PlanRounds(const Shape& k, Literals& literals);

}  // namespace aarch64_kernels
