// The hybrid kernel on plain NEON: ARMv8.0 only, so no ISA flags.
#include <arm_neon.h>

#include <cstdint>
#include <utility>

#include "keccak/hybrid.h"
#include "keccak/keccak.h"
#include "keccak/kernels.h"

namespace keccak {
namespace {

using hybrid::PiSource;
using hybrid::V;

// The NEON lanes' round, as in permute_neon.cpp.
inline V Xor(V a, V b) { return veorq_u64(a, b); }
inline V Xor5(V a, V b, V c, V d, V e) { return Xor(Xor(Xor(a, b), Xor(c, d)), e); }
inline V Chi(V a, V b, V c) { return Xor(a, vbicq_u64(c, b)); }  // a ^ (~b & c)

template <int n>
inline V Rol(V a) {
  if constexpr (n == 0) {
    return a;
  } else {
    return vsriq_n_u64(vshlq_n_u64(a, n), a, 64 - n);
  }
}

template <int j>
[[gnu::always_inline]] inline V ThetaRhoPi(const V (&a)[25], const V (&d)[5]) {
  constexpr int i = PiSource(j);
  return Rol<kRhoOffsets[i]>(Xor(a[i], d[i % 5]));
}

template <int row, int... x>
[[gnu::always_inline]] inline void Row(const V (&a)[25], const V (&d)[5], V (&next)[25],
                                       std::integer_sequence<int, x...>) {
  const V b[5] = {ThetaRhoPi<5 * row + x>(a, d)...};
  ((next[5 * row + x] = Chi(b[x], b[(x + 1) % 5], b[(x + 2) % 5])), ...);
}

// k is a column for the parities and a row of pi's output for the rest.
struct NeonRound {
  template <int R>
  [[gnu::always_inline]] static void Round(V (&a)[25]) {
    Steps(a, kRoundConstants[R], std::make_integer_sequence<int, 5>{});
  }
  template <int... k>
  [[gnu::always_inline]] static void Steps(V (&a)[25], uint64_t round_constant,
                                           std::integer_sequence<int, k...>) {
    const V c[5] = {Xor5(a[k], a[k + 5], a[k + 10], a[k + 15], a[k + 20])...};
    const V d[5] = {Xor(c[(k + 4) % 5], Rol<1>(c[(k + 1) % 5]))...};
    V next[25];
    (Row<k>(a, d, next, std::make_integer_sequence<int, 5>{}), ...);
    next[0] = Xor(next[0], vdupq_n_u64(round_constant));
    for (int i = 0; i < 25; ++i) a[i] = next[i];
  }
};

}  // namespace

void PermuteHybrid(uint64_t* state) { hybrid::Permute<NeonRound>(state); }

void FinishHybrid(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest) {
  hybrid::Finish<NeonRound>(start, words, blocks, digest);
}

}  // namespace keccak
