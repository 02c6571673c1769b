// Instruction streams over values, before they are ordered and given registers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace aarch64_kernels {

// What an instruction occupies when it issues.
enum class Unit {
  kAlu,       // integer logic, with or without a shifted operand
  kAluTwice,  // ROR (EXTR), two integer micro-operations on the wide cores
  kLoad,      // into a general register
  kStore,
  kVector,       // NEON logic and ADD: either vector pipe
  kVectorShift,  // SHL and SRI: the second vector pipe only
  kVectorSha3,   // EOR3, RAX1, XAR and BCAX: the first vector pipe only
  kVectorLoad,
};

// One instruction. Its text names registers by placeholders: {d} for the value it writes, {0},
// {1}, {2} for those it reads; each becomes the register's number.
struct Insn {
  std::string text;
  int dest = -1;  // none for a store
  std::vector<int> sources;
  Unit unit = Unit::kAlu;
  bool shifted = false;  // sources[1] is read through a rotation
  bool tied = false;     // dest takes sources[0]'s register, which dies here (SRI)
  int hint = -1;         // a register the dest would rather have
  std::string part;      // which part of the work it belongs to, for a comment
};

// Calls f(value) once for each value that `insn` reads. An instruction that names a value twice
// (ADD v, v) reads it once: it is one use of the value, and frees its register once.
template <typename F>
void ForEachSource(const Insn& insn, F f) {
  const std::vector<int>& s = insn.sources;
  for (size_t k = 0; k < s.size(); ++k) {
    if (std::find(s.begin(), s.begin() + k, s[k]) == s.begin() + k) f(s[k]);
  }
}

// The instructions of one register file, in an order in which every value is written before it
// is read and no more values are live at once than there are registers. Values are numbered from
// 0 and each is written once.
class Stream {
 public:
  const std::vector<Insn>& insns() const { return insns_; }
  int values() const { return values_; }
  int NewValue() { return values_++; }

  int Emit(std::string text, std::vector<int> sources, Unit unit) {
    Add(std::move(text), NewValue(), std::move(sources), unit);
    return insns_.back().dest;
  }
  void EmitStore(std::string text, std::vector<int> sources) {
    Add(std::move(text), -1, std::move(sources), Unit::kStore);
  }
  Insn& last() { return insns_.back(); }
  void Part(std::string part) { part_ = std::move(part); }  // of the instructions from here

 private:
  void Add(std::string text, int dest, std::vector<int> sources, Unit unit) {
    Insn insn;
    insn.text = std::move(text);
    insn.dest = dest;
    insn.sources = std::move(sources);
    insn.unit = unit;
    insn.part = part_;
    insns_.push_back(std::move(insn));
  }

  std::vector<Insn> insns_;
  int values_ = 0;
  std::string part_;
};

}  // namespace aarch64_kernels
