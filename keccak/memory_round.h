// Internal to the hybrid kernels: their scalar lane, whose 25 words do not fit the 16 general
// registers beside D and a row of chi. A round reads one state buffer and writes the other, so pi
// is only a choice of addresses, and keeps in registers only theta's D and the chi row in hand;
// every other word is a memory operand, and loads go to the load ports, not to the ALU ports.
//
// Included only by files built with ISA flags, and everything here has internal linkage, so that
// no copy compiled for one ISA can stand in for another's at link time.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "keccak/kernels.h"

namespace keccak {
namespace {

// A lane kind gives its word type T and the steps of a round on it: Xor, AndNot (~b & c),
// Rol<n>, and Constant (a word for iota).
struct ScalarLane {
  using T = uint64_t;
  static uint64_t Xor(uint64_t a, uint64_t b) { return a ^ b; }
  static uint64_t AndNot(uint64_t b, uint64_t c) { return ~b & c; }  // one BMI1 andn
  template <int n>
  static uint64_t Rol(uint64_t a) {
    return std::rotl(a, n);  // one rorx with BMI2
  }
  static uint64_t Constant(uint64_t c) { return c; }
};

// The word of pi's output x + 5y comes from this word of its input.
inline constexpr int kPiSource[25] = {
    0, 6, 12, 18, 24,  // y = 0
    3, 9, 10, 16, 22,  // y = 1
    1, 7, 13, 19, 20,  // y = 2
    4, 5, 11, 17, 23,  // y = 3
    2, 8, 14, 15, 21,  // y = 4
};

constexpr bool PiSourceInvertsPiDestination() {
  for (int i = 0; i < 25; ++i) {
    if (kPiSource[kPiDestination[i]] != i) return false;
  }
  return true;
}
static_assert(PiSourceInvertsPiDestination());

// Stops the compiler from carrying state words in registers across this point: everything
// reachable from `p` is taken to be read and written here, so later reads load from memory
// again. Without it the compiler hoists the loads of later rows, or keeps the words it loaded
// for the parities until theta needs them once more, and spills the rest.
[[gnu::always_inline]] inline void Reload(const void* p) {
  __asm__ volatile("" : : "r"(p) : "memory");
}

template <class L>
struct MemoryRound {
  using T = typename L::T;

  template <int... x>
  [[gnu::always_inline]] static void Parities(const T* a, T (&c)[5],
                                              std::integer_sequence<int, x...>) {
    ((c[x] = L::Xor(L::Xor(L::Xor(a[x], a[x + 5]), L::Xor(a[x + 10], a[x + 15])), a[x + 20])), ...);
  }

  // Theta's D[x] = C[x-1] ^ rol(C[x+1], 1), formed once: without a three-way XOR that is cheaper
  // than folding both terms into each word.
  template <int... x>
  [[gnu::always_inline]] static void Theta(const T (&c)[5], T (&d)[5],
                                           std::integer_sequence<int, x...>) {
    ((d[x] = L::Xor(c[(x + 4) % 5], L::template Rol<1>(c[(x + 1) % 5]))), ...);
  }

  // Theta, rho and pi for the five words of row y of the output, then chi over them: the first
  // `count` words go to `e`. Row 0 takes iota's round constant too.
  template <int y, int count, class Out, int... x>
  [[gnu::always_inline]] static void Row(const T* a, const T (&d)[5], T round_constant, Out out,
                                         std::integer_sequence<int, x...>) {
    Reload(a);  // loads stay in this row, not hoisted into registers that then spill
    T b[5];
    ((b[x] = L::template Rol<kRhoOffsets[kPiSource[x + 5 * y]]>(
          L::Xor(a[kPiSource[x + 5 * y]], d[kPiSource[x + 5 * y] % 5]))),
     ...);
    (
        [&] {
          if constexpr (x < count) {
            T word = L::Xor(b[x], L::AndNot(b[(x + 1) % 5], b[(x + 2) % 5]));
            if constexpr (y == 0 && x == 0) word = L::Xor(word, round_constant);
            out.template operator()<x>(word);
          }
        }(),
        ...);
  }

  template <int y, int count = 5>
  [[gnu::always_inline]] static void Row(const T* a, const T (&d)[5], T* e, T round_constant) {
    Row<y, count>(
        a, d, round_constant, [&]<int x>(T word) { e[x + 5 * y] = word; },
        std::make_integer_sequence<int, 5>{});
  }

  // Theta's D for the state in `a`, from its parities.
  [[gnu::always_inline]] static void Columns(const T* a, T (&d)[5]) {
    T c[5];
    Parities(a, c, std::make_integer_sequence<int, 5>{});
    Theta(c, d, std::make_integer_sequence<int, 5>{});
  }

  // One round from `a` to `e`, in the steps that a hybrid kernel spreads over its vector round:
  // step 0 forms D, steps 1 to 5 make rows 0 to 4. In registers: D and a row, 10 words.
  template <int step>
  [[gnu::always_inline]] static void RoundStep(const T* a, T* e, T (&d)[5],
                                               uint64_t round_constant) {
    if constexpr (step == 0) {
      Columns(a, d);
    } else {
      Row<step - 1>(a, d, e, L::Constant(round_constant));
    }
  }

  // A hash's last round, cut down to the eight digest words: chi makes them from rows 0 and 1.
  [[gnu::always_inline]] static void DigestRound(const T* a, T* e, uint64_t round_constant) {
    T d[5];
    Columns(a, d);
    const T rc = L::Constant(round_constant);
    Row<0>(a, d, e, rc);
    Row<1, 3>(a, d, e, rc);
  }
};

}  // namespace
}  // namespace keccak
