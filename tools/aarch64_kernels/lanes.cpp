#include "lanes.h"

namespace aarch64_kernels {
namespace {

using keccak::kPiSource;
using keccak::kRhoOffsets;
using keccak::kRoundConstants;

int Mod64(int n) { return (n % 64 + 64) % 64; }

uint64_t RotateRight(uint64_t x, int n) {
  n = Mod64(n);
  return n == 0 ? x : (x >> n) | (x << (64 - n));
}

}  // namespace

std::string Literals::Text() const {
  std::string out = "\t.p2align 4\n";
  for (const auto& [key, label] : labels_) {  // the 128-bit ones first, so all stay aligned
    const auto [word, value] = key;
    out += label + ":\n";
    out += Format("\t.quad 0x%016llx\n", static_cast<unsigned long long>(value));
    if (!word) out += Format("\t.quad 0x%016llx\n", static_cast<unsigned long long>(value));
  }
  return out;
}

std::string Literals::Label(uint64_t value, bool pair) {
  auto [it, inserted] = labels_.try_emplace({!pair, value});
  if (inserted) it->second = Format(".L%s_%s%zu", prefix_.c_str(), pair ? "q" : "x", count_++);
  return it->second;
}

void ScalarLane::Load(int base_slot, int stride, int first) {
  lane_ = first;
  s_.Part(Format("lane %d: load", lane_));
  const int base = s_.Emit(Format("ldr x{d}, [sp, #%d]", base_slot), {}, Unit::kLoad);
  for (int i = 0; i < kWords; ++i) {
    const std::string text = Format("ldr x{d}, [x{0}, #%d]", 8 * (first + i * stride));
    a_[i] = {s_.Emit(text, {base}, Unit::kLoad), 0};
  }
}

void ScalarLane::Store(int base_slot, int stride, int first) {
  s_.Part(Format("lane %d: store", lane_));
  const int base = s_.Emit(Format("ldr x{d}, [sp, #%d]", base_slot), {}, Unit::kLoad);
  for (int i = 0; i < kWords; ++i) {
    Word w = a_[i];
    if (w.rot != 0) {
      const std::string text = Format("ror x{d}, x{0}, #%d", Mod64(-w.rot));
      w = {s_.Emit(text, {w.value}, Unit::kAluTwice), 0};
    }
    s_.EmitStore(Format("str x{0}, [x{1}, #%d]", 8 * (first + i * stride)), {w.value, base});
  }
}

void ScalarLane::Round(int r) {
  s_.Part(Format("lane %d: round %d", lane_, r));
  // Theta's parities: five chains, each through the first operand, which the in-order cores
  // forward a cycle sooner than a shifted one.
  std::array<Word, 5> c;
  for (int x = 0; x < 5; ++x) c[x] = Eor(a_[x], a_[x + 5]);
  for (int y = 2; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) c[x] = Eor(c[x], a_[x + 5 * y]);
  }
  // D[x] = C[x - 1] ^ rol(C[x + 1], 1), each applied to its column as soon as it is made. In
  // this order each D after the first replaces a parity that is no longer needed: 25 words, 5
  // parities and one register more.
  std::array<Word, 5> d;
  for (int x : {0, 2, 4, 1, 3}) {
    const Word next = c[(x + 1) % 5];
    d[x] = Eor(c[(x + 4) % 5], {next.value, next.rot + 1});
    for (int y = 0; y < 5; ++y) a_[x + 5 * y] = Eor(a_[x + 5 * y], d[x]);
  }

  // Rho and pi: no instructions, only where each word is and how it is rotated.
  std::array<Word, 25> b;
  for (int j = 0; j < kWords; ++j) {
    const int i = kPiSource[j];
    b[j] = {a_[i].value, Mod64(a_[i].rot + kRhoOffsets[i])};
  }

  // Chi, row by row; each output takes the rotation of the word its BIC reads unshifted. Iota's
  // constant comes rotated as the word it meets.
  for (int y = 0; y < 5; ++y) {
    const Word* row = &b[5 * y];
    for (int x = 0; x < 5; ++x) {
      a_[5 * y + x] = Eor(Bic(row[(x + 2) % 5], row[(x + 1) % 5]), row[x]);
    }
  }
  const uint64_t constant = RotateRight(kRoundConstants[r], a_[0].rot);
  const int k = s_.Emit("ldr x{d}, " + literals_.Word(constant), {}, Unit::kLoad);
  a_[0] = Eor(a_[0], {k, a_[0].rot});
}

Word ScalarLane::Logic(const char* op, Word a, Word b) {
  const int shift = Mod64(a.rot - b.rot);
  if (shift == 0) {
    return {s_.Emit(Format("%s x{d}, x{0}, x{1}", op), {a.value, b.value}, Unit::kAlu), a.rot};
  }
  const std::string text = Format("%s x{d}, x{0}, x{1}, ror #%d", op, shift);
  const int value = s_.Emit(text, {a.value, b.value}, Unit::kAlu);
  s_.last().shifted = true;
  return {value, a.rot};
}

VectorLanes::VectorLanes(Stream& v, Literals& literals, Sha3Share share)
    : v_(v), literals_(literals), share_(share) {
  for (int i = 0; i < kWords; ++i) a_[i] = v_.NewValue();
}

void VectorLanes::Round(int r, bool last) {
  v_.Part(Format("lanes 0 and 1: round %d", r));
  std::array<int, 5> c;
  for (int x = 0; x < 5; ++x) {
    c[x] = Xor3(x, a_[x], a_[x + 5], a_[x + 10]);
    c[x] = Xor3(x + 5, c[x], a_[x + 15], a_[x + 20]);
  }
  // D and theta in the scalar lane's order, and rho with them: the five D are dead before chi.
  std::array<int, 5> d;
  int slot = 0;
  for (int x : {0, 2, 4, 1, 3}) {
    const int prev = c[(x + 4) % 5], next = c[(x + 1) % 5];
    if (Takes(x, share_.rax1, 5)) {
      d[x] = v_.Emit("rax1 v{d}.2d, v{0}.2d, v{1}.2d", {prev, next}, Unit::kVectorSha3);
    } else {
      const int twice = v_.Emit("add v{d}.2d, v{0}.2d, v{0}.2d", {next}, Unit::kVector);
      d[x] = Eor(prev, Tied("sri v{d}.2d, v{1}.2d, #63", twice, next));
    }
    for (int y = 0; y < 5; ++y) {
      const int i = x + 5 * y;
      const int n = kRhoOffsets[i];
      if (n == 0) {
        a_[i] = Eor(a_[i], d[x]);
      } else if (Takes(slot++, share_.xar, 24)) {  // XAR rotates right
        a_[i] = v_.Emit(Format("xar v{d}.2d, v{0}.2d, v{1}.2d, #%d", 64 - n), {a_[i], d[x]},
                        Unit::kVectorSha3);
      } else {
        const int t = Eor(a_[i], d[x]);
        const int left = v_.Emit(Format("shl v{d}.2d, v{0}.2d, #%d", n), {t}, Unit::kVectorShift);
        a_[i] = Tied(Format("sri v{d}.2d, v{1}.2d, #%d", 64 - n), left, t);
      }
    }
  }

  std::array<int, 25> b;
  for (int j = 0; j < kWords; ++j) b[j] = a_[kPiSource[j]];
  for (int j = 0; j < kWords; ++j) {
    const int* row = &b[j / 5 * 5];
    const int x = j % 5;
    if (Takes(j, share_.bcax, 25)) {
      a_[j] = v_.Emit("bcax v{d}.16b, v{0}.16b, v{1}.16b, v{2}.16b",
                      {row[x], row[(x + 2) % 5], row[(x + 1) % 5]}, Unit::kVectorSha3);
    } else {
      const int t = v_.Emit("bic v{d}.16b, v{0}.16b, v{1}.16b",
                            {row[(x + 2) % 5], row[(x + 1) % 5]}, Unit::kVector);
      a_[j] = Eor(row[x], t);
    }
    if (last) v_.last().hint = j;  // saves moves after the last round
  }
  const int k = v_.Emit("ldr q{d}, " + literals_.Pair(kRoundConstants[r]), {}, Unit::kVectorLoad);
  a_[0] = Eor(a_[0], k);
  if (last) v_.last().hint = 0;
}

int VectorLanes::Xor3(int pair, int a, int b, int c) {
  if (Takes(pair, share_.eor3, 10)) {
    return v_.Emit("eor3 v{d}.16b, v{0}.16b, v{1}.16b, v{2}.16b", {a, b, c}, Unit::kVectorSha3);
  }
  return Eor(Eor(a, b), c);
}

int VectorLanes::Tied(std::string text, int into, int from) {
  const int value = v_.Emit(std::move(text), {into, from}, Unit::kVectorShift);
  v_.last().tied = true;
  return value;
}

}  // namespace aarch64_kernels
