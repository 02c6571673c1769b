#include "kernel.h"

#include <algorithm>
#include <set>

#include "registers.h"

namespace aarch64_kernels {
namespace {

constexpr int kRateWords = keccak::kSha3_512RateWords;
constexpr int kDigestWords = keccak::kSha3_512DigestWords;
constexpr int kGeneralRegisters = 31;  // x0 to x30
constexpr int kVectorRegisters = 32;   // v0 to v31

// The SHA3 shares are those with the fewest cycles on llvm-mca's Cortex-X2 that a search found
// around the split that keeps both vector pipes equally busy: a SHA3 step saves instructions, but
// they all queue for one pipe. scripts/measure/search-sha3-shares searches again; near that split
// the counts lie within about 1 % of each other.
constexpr Shape kShapes[] = {
    {.name = "scalar",
     .summary = "one lane in general registers",
     .vector_lanes = 0,
     .scalar_lanes = 1,
     .share = {},
     .core = kLittleCore,
     .reach = kModelReach},
    {.name = "hybrid",
     .summary = "two NEON lanes beside one scalar lane",
     .vector_lanes = 2,
     .scalar_lanes = 1,
     .share = {},
     .core = kWideCore,
     .reach = kModelReach},
    {.name = "hybrid4",
     .summary = "two NEON lanes beside two scalar lanes, one after the other",
     .vector_lanes = 2,
     .scalar_lanes = 2,
     .share = {},
     .core = kWideCore,
     .reach = kModelReach},
    {.name = "hybrid-sha3",
     .summary = "two NEON lanes, partly on the SHA3 instructions, beside one scalar lane",
     .vector_lanes = 2,
     .scalar_lanes = 1,
     .share = {.eor3 = 6, .rax1 = 5, .xar = 18, .bcax = 16},
     .core = kWideCore,
     .reach = kModelReach},
    {.name = "hybrid4-sha3",
     .summary = "two NEON lanes, partly on the SHA3 instructions, beside two scalar lanes",
     .vector_lanes = 2,
     .scalar_lanes = 2,
     .share = {.eor3 = 6, .rax1 = 5, .xar = 20, .bcax = 18},
     .core = kWideCore,
     .reach = kModelReach},
};

// The frame that Permute and Finish set up and their rounds share, slot after slot.
struct Frame {
  static constexpr int kSavedGeneral = 0;                      // x19 to x30
  static constexpr int kSavedVector = kSavedGeneral + 8 * 12;  // d8 to d15
  static constexpr int kScalarBase = kSavedVector + 8 * 8;     // the state the scalar lanes load
  static constexpr int kReturn = kScalarBase + 8;              // the rounds' return address
  static constexpr int kStartArg = kReturn + 8;                // Finish's arguments
  static constexpr int kWordsArg = kStartArg + 8;
  static constexpr int kBlocksArg = kWordsArg + 8;
  static constexpr int kDigestArg = kBlocksArg + 8;
  static constexpr int kHome = kDigestArg + 8;  // Finish's scalar lanes, as a state of all lanes
  // The whole frame, rounded up to the 16 bytes that sp keeps aligned to.
  static int Size(int lanes) { return (kHome + 8 * kWords * lanes + 15) / 16 * 16; }
};
static_assert(Frame::kHome == 208);

void Line(std::string& out, const std::string& text) { out += "\t" + text + "\n"; }

// Signs the return address before it is saved and checks it before returning, as GCC's
// -mbranch-protection=standard does. Written as hints, which are no-ops on processors without
// pointer authentication; PACIASP is also the landing pad that BTI asks of an indirect call.
void SignReturn(std::string& out) { out += "\thint #25\t// paciasp\n\t.cfi_negate_ra_state\n"; }
void CheckReturn(std::string& out) { out += "\thint #29\t// autiasp\n\t.cfi_negate_ra_state\n"; }

// Moves each vector word to its register, all at once: cycles go through a free register (25
// words in 32 registers leave some).
void ParallelMoves(std::string& out, std::vector<int> from, const std::vector<int>& to) {
  for (;;) {
    bool moved = false, pending = false;
    for (size_t w = 0; w < from.size(); ++w) {
      if (from[w] == to[w]) continue;
      pending = true;
      if (std::find(from.begin(), from.end(), to[w]) != from.end()) continue;
      Line(out, Format("mov v%d.16b, v%d.16b", to[w], from[w]));
      from[w] = to[w];
      moved = true;
    }
    if (!pending) return;
    if (!moved) {  // only cycles are left: break one
      int spare = 0;
      while (std::find(from.begin(), from.end(), spare) != from.end()) ++spare;
      size_t w = 0;
      while (from[w] == to[w]) ++w;
      Line(out, Format("mov v%d.16b, v%d.16b", spare, from[w]));
      from[w] = spare;
    }
  }
}

// The rounds: 24 of every lane. The vector words in v0 to v24 before and after; each scalar lane
// loaded from and stored to the state at the address in the frame (Frame::kScalarBase), laid out
// as the kernel's (word i of lane l at 8 * (i * lanes + l)). Called with BL from Permute and
// Finish, whose frame it shares; every register but sp is its to use.
std::string Rounds(const Shape& k, const std::string& label, Literals& literals) {
  const RoundsPlan plan = PlanRounds(k, literals);
  std::string out;
  out += "\t.p2align 6\n\t.type " + label + ", %function\n" + label + ":\n\t.cfi_startproc\n";
  SignReturn(out);
  Line(out, Format("str x30, [sp, #%d]", Frame::kReturn));
  out += Format("\t.cfi_offset x30, %d\n", Frame::kReturn);
  std::set<std::string> begun;  // the parts whose first instruction is out
  for (auto [s, i] : plan.order) {
    const Insn& insn = plan.plans[s].stream.insns()[i];
    if (!insn.part.empty() && begun.insert(insn.part).second) out += "\t// " + insn.part + "\n";
    Line(out, Render(insn, plan.registers[s]));
  }
  if (k.vector_lanes > 0) {
    std::vector<int> from, to;
    for (int i = 0; i < kWords; ++i) {
      from.push_back(plan.registers[1][plan.plans[1].live_out[i]]);
      to.push_back(i);
    }
    ParallelMoves(out, from, to);
  }
  Line(out, Format("ldr x30, [sp, #%d]", Frame::kReturn));
  CheckReturn(out);
  Line(out, "ret");
  out += "\t.cfi_endproc\n\t.size " + label + ", .-" + label + "\n\n";
  return out;
}

// The kernel's name as part of a symbol: "hybrid4_sha3" for "hybrid4-sha3".
std::string Ident(const Shape& k) {
  std::string out = k.name;
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

// C names, so that C++ declares them extern "C" and scripts find them as they are spelt here.
std::string PermuteSymbol(const Shape& k) { return "keccak_permute_" + Ident(k); }
std::string FinishSymbol(const Shape& k) { return "keccak_finish_" + Ident(k); }

// Saves what the calling convention asks to keep (x19 to x30, and d8 to d15 where the vector
// lanes use v8 to v15).
void Prologue(std::string& out, const Shape& k, const std::string& symbol, int frame) {
  out += "\t.p2align 4\n\t.globl " + symbol + "\n\t.type " + symbol + ", %function\n";
  out += symbol + ":\n\t.cfi_startproc\n";
  SignReturn(out);
  Line(out, Format("sub sp, sp, #%d", frame));
  out += Format("\t.cfi_def_cfa_offset %d\n", frame);
  for (int r = 19; r < 31; r += 2) {
    const int at = Frame::kSavedGeneral + 8 * (r - 19);
    Line(out, Format("stp x%d, x%d, [sp, #%d]", r, r + 1, at));
    out += Format("\t.cfi_offset x%d, %d\n\t.cfi_offset x%d, %d\n", r, at - frame, r + 1,
                  at + 8 - frame);
  }
  for (int r = 8; k.vector_lanes > 0 && r < 16; r += 2) {
    const int at = Frame::kSavedVector + 8 * (r - 8);
    Line(out, Format("stp d%d, d%d, [sp, #%d]", r, r + 1, at));
    // DWARF numbers v0 to v31 from 64
    out += Format("\t.cfi_offset %d, %d\n\t.cfi_offset %d, %d\n", 64 + r, at - frame, 65 + r,
                  at + 8 - frame);
  }
}

void Epilogue(std::string& out, const Shape& k, const std::string& symbol, int frame) {
  for (int r = 8; k.vector_lanes > 0 && r < 16; r += 2) {
    Line(out, Format("ldp d%d, d%d, [sp, #%d]", r, r + 1, Frame::kSavedVector + 8 * (r - 8)));
  }
  for (int r = 19; r < 31; r += 2) {
    Line(out, Format("ldp x%d, x%d, [sp, #%d]", r, r + 1, Frame::kSavedGeneral + 8 * (r - 19)));
  }
  Line(out, Format("add sp, sp, #%d", frame));
  CheckReturn(out);
  Line(out, "ret");
  out += "\t.cfi_endproc\n\t.size " + symbol + ", .-" + symbol + "\n\n";
}

// Vector word i of a state of `lanes` lanes, at [x + 8 * i * lanes]. LDR and STR of a Q register
// take offsets in multiples of 16, so the odd words of an odd width go through `odd`, 8 bytes on
// from `even`.
std::string VectorAddress(int i, int lanes, const char* even, const char* odd) {
  const int offset = 8 * i * lanes;
  return offset % 16 == 0 ? Format("[%s, #%d]", even, offset)
                          : Format("[%s, #%d]", odd, offset - 8);
}

// The vector register that a block's word i passes through on its way into state word i (in
// v0 to v24): the registers above the state's in turn, so that a load need not wait for the
// EOR of the word before.
int Incoming(int i) { return kWords + i % (kVectorRegisters - kWords); }

std::string Permute(const Shape& k, const std::string& rounds) {
  const int lanes = k.vector_lanes + k.scalar_lanes;
  const int frame = Frame::Size(lanes);
  const std::string symbol = PermuteSymbol(k);
  std::string out;
  Prologue(out, k, symbol, frame);
  Line(out, Format("str x0, [sp, #%d]", Frame::kScalarBase));
  if (k.vector_lanes > 0) {
    Line(out, "add x1, x0, #8");
    for (int i = 0; i < kWords; ++i) {
      Line(out, Format("ldr q%d, %s", i, VectorAddress(i, lanes, "x0", "x1").c_str()));
    }
  }
  Line(out, "bl " + rounds);
  if (k.vector_lanes > 0) {
    Line(out, Format("ldr x0, [sp, #%d]", Frame::kScalarBase));
    Line(out, "add x1, x0, #8");
    for (int i = 0; i < kWords; ++i) {
      Line(out, Format("str q%d, %s", i, VectorAddress(i, lanes, "x0", "x1").c_str()));
    }
  }
  Epilogue(out, k, symbol, frame);
  return out;
}

// A word copied from one address to another, XORed on the way with a third unless that is empty.
struct Copy {
  std::string from, with, to;
};

// The copies six at a time, loads first, so that an in-order core does not wait on each load:
// a group's first EOR comes eleven loads after its own, past any core's load latency. Uses x5 to
// x16, which hold nothing of Finish's at that point (x0 to x4 hold its arguments and the home).
void CopyWords(std::string& out, const std::vector<Copy>& copies) {
  constexpr size_t kGroup = 6;
  for (size_t first = 0; first < copies.size(); first += kGroup) {
    const size_t end = std::min(copies.size(), first + kGroup);
    const auto reg = [&](size_t c) { return 5 + 2 * static_cast<int>(c - first); };
    for (size_t c = first; c < end; ++c) {
      Line(out, Format("ldr x%d, %s", reg(c), copies[c].from.c_str()));
      if (!copies[c].with.empty()) {
        Line(out, Format("ldr x%d, %s", reg(c) + 1, copies[c].with.c_str()));
      }
    }
    for (size_t c = first; c < end; ++c) {
      if (!copies[c].with.empty())
        Line(out, Format("eor x%d, x%d, x%d", reg(c), reg(c), reg(c) + 1));
    }
    for (size_t c = first; c < end; ++c) {
      Line(out, Format("str x%d, %s", reg(c), copies[c].to.c_str()));
    }
  }
}

// The scalar lanes' words go through Frame::kHome between blocks; the vector lanes' stay in
// v0 to v24.
std::string Finish(const Shape& k, const std::string& rounds) {
  const int lanes = k.vector_lanes + k.scalar_lanes;
  const int frame = Frame::Size(lanes);
  const std::string symbol = FinishSymbol(k);
  const std::string loop = ".L" + Ident(k) + "_blocks", done = ".L" + Ident(k) + "_done";
  std::string out;
  Prologue(out, k, symbol, frame);
  Line(out, Format("stp x0, x1, [sp, #%d]", Frame::kStartArg));
  Line(out, Format("stp x2, x3, [sp, #%d]", Frame::kBlocksArg));
  Line(out, Format("add x4, sp, #%d", Frame::kHome));
  Line(out, Format("str x4, [sp, #%d]", Frame::kScalarBase));
  // Every lane starts from `start` and absorbs its first block.
  std::vector<Copy> copies;
  for (int l = k.vector_lanes; l < lanes; ++l) {
    for (int i = 0; i < kWords; ++i) {
      const std::string home = Format("[x4, #%d]", 8 * (i * lanes + l));
      copies.push_back({Format("[x0, #%d]", 8 * i),
                        i < kRateWords ? Format("[x1, #%d]", 8 * (i * lanes + l)) : "", home});
    }
  }
  CopyWords(out, copies);
  if (k.vector_lanes > 0) {
    Line(out, "mov x5, x0");
    Line(out, "add x6, x1, #8");
    for (int i = 0; i < kWords; ++i) {
      Line(out, Format("ld1r {v%d.2d}, [x5], #8", i));
      if (i < kRateWords) {
        const int t = Incoming(i);
        Line(out, Format("ldr q%d, %s", t, VectorAddress(i, lanes, "x1", "x6").c_str()));
        Line(out, Format("eor v%d.16b, v%d.16b, v%d.16b", i, i, t));
      }
    }
  }
  out += loop + ":\n";
  Line(out, "bl " + rounds);
  Line(out, Format("ldr x2, [sp, #%d]", Frame::kBlocksArg));
  Line(out, "subs x2, x2, #1");
  Line(out, "b.eq " + done);
  // The next block.
  Line(out, Format("str x2, [sp, #%d]", Frame::kBlocksArg));
  Line(out, Format("ldr x1, [sp, #%d]", Frame::kWordsArg));
  Line(out, Format("add x1, x1, #%d", 8 * kRateWords * lanes));
  Line(out, Format("str x1, [sp, #%d]", Frame::kWordsArg));
  if (k.vector_lanes > 0) {
    Line(out, "add x6, x1, #8");
    for (int i = 0; i < kRateWords; ++i) {
      const int t = Incoming(i);
      Line(out, Format("ldr q%d, %s", t, VectorAddress(i, lanes, "x1", "x6").c_str()));
      Line(out, Format("eor v%d.16b, v%d.16b, v%d.16b", i, i, t));
    }
  }
  Line(out, Format("add x4, sp, #%d", Frame::kHome));
  copies.clear();
  for (int l = k.vector_lanes; l < lanes; ++l) {
    for (int i = 0; i < kRateWords; ++i) {
      const std::string home = Format("[x4, #%d]", 8 * (i * lanes + l));
      copies.push_back({home, Format("[x1, #%d]", 8 * (i * lanes + l)), home});
    }
  }
  CopyWords(out, copies);
  Line(out, "b " + loop);
  // The digests: the first eight words of each lane, lane after lane.
  out += done + ":\n";
  Line(out, Format("ldr x3, [sp, #%d]", Frame::kDigestArg));
  for (int p = 0; k.vector_lanes > 0 && p < 4; ++p) {
    Line(out, Format("zip1 v26.2d, v%d.2d, v%d.2d", 2 * p, 2 * p + 1));
    Line(out, Format("zip2 v27.2d, v%d.2d, v%d.2d", 2 * p, 2 * p + 1));
    Line(out, Format("str q26, [x3, #%d]", 16 * p));
    Line(out, Format("str q27, [x3, #%d]", 64 + 16 * p));
  }
  Line(out, Format("add x4, sp, #%d", Frame::kHome));
  copies.clear();
  for (int l = k.vector_lanes; l < lanes; ++l) {
    for (int i = 0; i < kDigestWords; ++i) {
      copies.push_back(
          {Format("[x4, #%d]", 8 * (i * lanes + l)), "", Format("[x3, #%d]", 64 * l + 8 * i)});
    }
  }
  CopyWords(out, copies);
  Epilogue(out, k, symbol, frame);
  return out;
}

}  // namespace

std::span<const Shape> Shapes() { return kShapes; }

const Shape* FindShape(std::string_view name) {
  for (const Shape& k : kShapes) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

std::string FileName(const Shape& k) { return "permute_" + Ident(k) + ".S"; }

RoundsPlan PlanRounds(const Shape& k, Literals& literals) {
  const int lanes = k.vector_lanes + k.scalar_lanes;
  RoundsPlan plan;
  Stream scalar;
  ScalarLane lane(scalar, literals);
  for (int s = 0; s < k.scalar_lanes; ++s) {
    const int first = k.vector_lanes + s;
    lane.Load(Frame::kScalarBase, lanes, first);
    for (int r = 0; r < kRounds; ++r) lane.Round(r);
    lane.Store(Frame::kScalarBase, lanes, first);
  }
  plan.plans.push_back({std::move(scalar), {}, {}, kGeneralRegisters});
  if (k.vector_lanes > 0) {
    Stream vector;
    VectorLanes v(vector, literals, k.share);
    const std::vector<int> words = v.words();
    for (int i = 0; i < kWords; ++i) plan.vector_in.push_back({words[i], i});
    for (int r = 0; r < kRounds; ++r) v.Round(r, r == kRounds - 1);
    plan.plans.push_back({std::move(vector), words, v.words(), kVectorRegisters});
  }
  plan.order = Schedule(plan.plans, k.core, k.reach);

  // Registers for each stream in the order its instructions run. x18, the platform register, is
  // an ordinary temporary on Linux, and x29 and x30 are saved by the callers' prologue and the
  // rounds' first instruction.
  std::vector<std::vector<const Insn*>> ordered(plan.plans.size());
  for (auto [s, i] : plan.order) ordered[s].push_back(&plan.plans[s].stream.insns()[i]);
  for (const StreamPlan& p : plan.plans) {
    std::vector<int> pool(p.registers);
    for (int r = 0; r < p.registers; ++r) pool[r] = r;
    plan.pools.push_back(std::move(pool));
  }
  plan.registers.push_back(
      Allocate(ordered[0], plan.plans[0].stream.values(), {}, {}, plan.pools[0]));
  if (k.vector_lanes > 0) {
    plan.registers.push_back(Allocate(ordered[1], plan.plans[1].stream.values(), plan.vector_in,
                                      plan.plans[1].live_out, plan.pools[1]));
  }
  return plan;
}

std::string KernelText(const Shape& k) {
  const int lanes = k.vector_lanes + k.scalar_lanes;
  std::string out = Format(
      "// Generated by tools/aarch64_kernels (scripts/generate-aarch64-kernels): edit that, not "
      "this.\n"
      "// The \"%s\" Keccak-f[1600] kernel, %d lane%s: %s.\n"
      "// Word i of lane l at state[i * %d + l].\n",
      k.name, lanes, lanes > 1 ? "s" : "", k.summary, lanes);
  if (k.sha3()) {
    out +=
        Format("// SHA3 steps a round: EOR3 %d of 10, RAX1 %d of 5, XAR %d of 24, BCAX %d of 25.\n",
               k.share.eor3, k.share.rax1, k.share.xar, k.share.bcax);
  }
  out += k.sha3() ? "\t.arch armv8.2-a+sha3\n" : "\t.arch armv8-a\n";
  out += "\t.text\n\n";
  Literals literals(Ident(k));
  const std::string rounds = "keccak_rounds_" + Ident(k);
  out += Permute(k, rounds);
  out += Finish(k, rounds);
  out += Rounds(k, rounds, literals);
  out += literals.Text();
  out += "\t.section .note.GNU-stack, \"\", %progbits\n";
  // The linker marks a program as using BTI and PAC only if every object says it does.
  out +=
      "\t.section .note.gnu.property, \"a\"\n\t.p2align 3\n"
      "\t.word 4, 16, 5\t// name size, description size, NT_GNU_PROPERTY_TYPE_0\n"
      "\t.asciz \"GNU\"\n"
      "\t.word 0xc0000000, 4, 3, 0\t// GNU_PROPERTY_AARCH64_FEATURE_1_AND: BTI and PAC\n";
  return out;
}

}  // namespace aarch64_kernels
