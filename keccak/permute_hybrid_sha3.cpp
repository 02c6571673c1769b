// The hybrid kernel with the SHA3 instructions on its NEON lanes (EOR3, RAX1, XAR, BCAX). Built
// with -march=armv8.2-a+sha3: nothing here may run before dispatch.cpp has seen the CPU's SHA3
// capability, so every helper has internal linkage.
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

// The NEON lanes' round, as in permute_neon_sha3.cpp.
inline V Xor(V a, V b) { return veorq_u64(a, b); }
inline V Xor5(V a, V b, V c, V d, V e) { return veor3q_u64(veor3q_u64(a, b, c), d, e); }
inline V XorRol1(V a, V b) { return vrax1q_u64(a, b); }      // a ^ rol(b, 1)
inline V Chi(V a, V b, V c) { return vbcaxq_u64(a, c, b); }  // a ^ (~b & c)

template <int n>
inline V XorRol(V a, V d) {  // rol(a ^ d, n)
  if constexpr (n == 0) {
    return Xor(a, d);
  } else {
    return vxarq_u64(a, d, 64 - n);
  }
}

template <int j>
[[gnu::always_inline]] inline V ThetaRhoPi(const V (&a)[25], const V (&d)[5]) {
  constexpr int i = PiSource(j);
  return XorRol<kRhoOffsets[i]>(a[i], d[i % 5]);
}

template <int row, int... x>
[[gnu::always_inline]] inline void Row(const V (&a)[25], const V (&d)[5], V (&next)[25],
                                       std::integer_sequence<int, x...>) {
  const V b[5] = {ThetaRhoPi<5 * row + x>(a, d)...};
  ((next[5 * row + x] = Chi(b[x], b[(x + 1) % 5], b[(x + 2) % 5])), ...);
}

// k is a column for the parities and a row of pi's output for the rest.
struct NeonSha3Round {
  template <int R>
  [[gnu::always_inline]] static void Round(V (&a)[25]) {
    Steps(a, kRoundConstants[R], std::make_integer_sequence<int, 5>{});
  }
  template <int... k>
  [[gnu::always_inline]] static void Steps(V (&a)[25], uint64_t round_constant,
                                           std::integer_sequence<int, k...>) {
    const V c[5] = {Xor5(a[k], a[k + 5], a[k + 10], a[k + 15], a[k + 20])...};
    const V d[5] = {XorRol1(c[(k + 4) % 5], c[(k + 1) % 5])...};
    V next[25];
    (Row<k>(a, d, next, std::make_integer_sequence<int, 5>{}), ...);
    next[0] = Xor(next[0], vdupq_n_u64(round_constant));
    for (int i = 0; i < 25; ++i) a[i] = next[i];
  }
};

}  // namespace

void PermuteHybridSha3(uint64_t* state) { hybrid::Permute<NeonSha3Round>(state); }

void FinishHybridSha3(const uint64_t* start, const uint64_t* words, size_t blocks,
                      uint64_t* digest) {
  hybrid::Finish<NeonSha3Round>(start, words, blocks, digest);
}

}  // namespace keccak
