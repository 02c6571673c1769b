// The instructions of Keccak-f[1600]'s rounds: a scalar lane in general registers, two lanes in
// NEON registers, and the constants they load.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "keccak/constants.h"
#include "stream.h"

namespace aarch64_kernels {

inline constexpr int kRounds = 24;
inline constexpr int kWords = keccak::kStateWords;

// The text of printf's `format` with `args`.
std::string Format(const char* format, auto... args) {
  std::string out(std::snprintf(nullptr, 0, format, args...), '\0');
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

// Constants, placed after the code and loaded PC-relative: no register holds an address.
class Literals {
 public:
  explicit Literals(std::string prefix) : prefix_(std::move(prefix)) {}

  // A label for the 64-bit `value`, or for it twice as a 128-bit literal.
  std::string Word(uint64_t value) { return Label(value, false); }
  std::string Pair(uint64_t value) { return Label(value, true); }

  std::string Text() const;

 private:
  std::string Label(uint64_t value, bool pair);

  std::string prefix_;
  std::map<std::pair<bool, uint64_t>, std::string> labels_;  // by (64-bit, value)
  size_t count_ = 0;
};

// A word of the scalar lane: the register holds the word rotated right by `rot`.
struct Word {
  int value;
  int rot;
};

// One lane in general registers, its rotations kept pending: a register holds its word rotated
// right by an amount known here, and every instruction that reads it lines it up through the
// rotation that AArch64 offers on the second operand of EOR and BIC. Rho costs nothing, pi is a
// renaming, and a round is 20 + 5 + 25 + 50 instructions and a load and an EOR for iota.
class ScalarLane {
 public:
  ScalarLane(Stream& s, Literals& literals) : s_(s), literals_(literals) {}

  // Loads the lane's words from word `first` of the state whose address the frame slot
  // `base_slot` holds, `stride` words apart.
  void Load(int base_slot, int stride, int first);
  // Carries out the pending rotations and stores the words where Load found them.
  void Store(int base_slot, int stride, int first);
  void Round(int r);

 private:
  // a ^ b, rotated as a.
  Word Eor(Word a, Word b) { return Logic("eor", a, b); }
  // c & ~b, rotated as c.
  Word Bic(Word c, Word b) { return Logic("bic", c, b); }
  Word Logic(const char* op, Word a, Word b);

  Stream& s_;
  Literals& literals_;
  std::array<Word, 25> a_{};
  int lane_ = 0;
};

// How many of a round's steps use the SHA3 instructions: EOR3 for 0 to 10 of the parities' 10
// pairs of EORs, RAX1 for 0 to 5 of the D, XAR for 0 to 24 of the rotations, BCAX for 0 to 25 of
// chi's BIC and EOR. The rest are plain NEON.
struct Sha3Share {
  int eor3 = 0, rax1 = 0, xar = 0, bcax = 0;
};

// Whether slot k of `slots` is one of `n` spread evenly over them.
inline bool Takes(int k, int n, int slots) { return (k + 1) * n / slots > k * n / slots; }

// Two lanes in NEON registers, one in each half of a register.
class VectorLanes {
 public:
  // The state is in v0 to v24 before the first round and goes back there after the last.
  VectorLanes(Stream& v, Literals& literals, Sha3Share share);
  std::vector<int> words() const { return {a_.begin(), a_.end()}; }

  void Round(int r, bool last);

 private:
  int Eor(int a, int b) {
    return v_.Emit("eor v{d}.16b, v{0}.16b, v{1}.16b", {a, b}, Unit::kVector);
  }
  // a ^ b ^ c, as EOR3 if this is one of the pairs that take it.
  int Xor3(int pair, int a, int b, int c);
  // SRI inserts into its destination: `into` is read and replaced.
  int Tied(std::string text, int into, int from);

  Stream& v_;
  Literals& literals_;
  Sha3Share share_;
  std::array<int, 25> a_;
};

}  // namespace aarch64_kernels
