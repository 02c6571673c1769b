// Three lanes: two in NEON registers (lanes 0 and 1) and one in general registers (lane 2), step
// by step in one instruction stream. The vector and the integer pipelines of a core are separate,
// so the scalar lane's work fills issue slots that the NEON lanes leave empty (Becker and
// Kannwischer, "Hybrid scalar/vector implementations of Keccak and SPHINCS+ on AArch64", 2022).
// ARMv8.0 only: no ISA flags.
#include <arm_neon.h>

#include <bit>
#include <cstdint>
#include <utility>

#include "keccak/keccak.h"
#include "keccak/kernels.h"

namespace keccak {
namespace {

using V = uint64x2_t;
using S = uint64_t;
constexpr int kLanes = 3;

// The same steps on both kinds of register. On the scalar lane a rotation is EXTR, or is folded
// into the shifted operand of the EOR or BIC that uses it.
inline V Xor(V a, V b) { return veorq_u64(a, b); }
inline S Xor(S a, S b) { return a ^ b; }
inline V Chi(V a, V b, V c) { return Xor(a, vbicq_u64(c, b)); }  // a ^ (~b & c)
inline S Chi(S a, S b, S c) { return a ^ (~b & c); }

template <int n>
inline V Rol(V a) {
  if constexpr (n == 0) {
    return a;
  } else {
    return vsriq_n_u64(vshlq_n_u64(a, n), a, 64 - n);
  }
}
template <int n>
inline S Rol(S a) {
  return std::rotl(a, n);
}

template <class T>
inline T Xor5(T a, T b, T c, T d, T e) {
  return Xor(Xor(Xor(a, b), Xor(c, d)), e);
}

// Pi's source of word j: a row of pi's output is made, and chi'd, while the words it came from
// are the only ones that die, which keeps fewer registers live than forming all 25 first.
constexpr int PiSource(int j) {
  int i = 0;
  while (kPiDestination[i] != j) ++i;
  return i;
}

template <int j, class T>
[[gnu::always_inline]] inline T ThetaRhoPi(const T (&a)[25], const T (&d)[5]) {
  constexpr int i = PiSource(j);
  return Rol<kRhoOffsets[i]>(Xor(a[i], d[i % 5]));
}

template <int row, class T, int... x>
[[gnu::always_inline]] inline void Row(const T (&a)[25], const T (&d)[5], T (&next)[25],
                                       std::integer_sequence<int, x...>) {
  const T b[5] = {ThetaRhoPi<5 * row + x>(a, d)...};
  ((next[5 * row + x] = Chi(b[x], b[(x + 1) % 5], b[(x + 2) % 5])), ...);
}

// Each step for the NEON lanes (v) and then the scalar lane (s), so that the compiler sees
// independent work of both kinds side by side. k is a column for the parities and a row of pi's
// output for theta, rho, pi and chi.
template <int... k>
[[gnu::always_inline]] inline void Round(V (&v)[25], S (&s)[25], uint64_t round_constant,
                                         std::integer_sequence<int, k...>) {
  const V cv[5] = {Xor5(v[k], v[k + 5], v[k + 10], v[k + 15], v[k + 20])...};
  const S cs[5] = {Xor5(s[k], s[k + 5], s[k + 10], s[k + 15], s[k + 20])...};
  const V dv[5] = {Xor(cv[(k + 4) % 5], Rol<1>(cv[(k + 1) % 5]))...};
  const S ds[5] = {Xor(cs[(k + 4) % 5], Rol<1>(cs[(k + 1) % 5]))...};
  V next_v[25];
  S next_s[25];
  constexpr auto x = std::make_integer_sequence<int, 5>{};
  ((Row<k>(v, dv, next_v, x), Row<k>(s, ds, next_s, x)), ...);
  next_v[0] = Xor(next_v[0], vdupq_n_u64(round_constant));
  next_s[0] ^= round_constant;
  for (int i = 0; i < 25; ++i) v[i] = next_v[i], s[i] = next_s[i];
}

template <int... round>
[[gnu::always_inline]] inline void Rounds(V (&v)[25], S (&s)[25],
                                          std::integer_sequence<int, round...>) {
  (Round(v, s, kRoundConstants[round], std::make_integer_sequence<int, 5>{}), ...);
}

template <int... i>
[[gnu::always_inline]] inline void Permute(uint64_t* state, std::integer_sequence<int, i...>) {
  V v[25] = {vld1q_u64(state + kLanes * i)...};
  S s[25] = {state[kLanes * i + 2]...};
  Rounds(v, s, std::make_integer_sequence<int, 24>{});
  (vst1q_u64(state + kLanes * i, v[i]), ...);
  ((state[kLanes * i + 2] = s[i]), ...);
}

template <int... i>
[[gnu::always_inline]] inline void Start(V (&v)[25], S (&s)[25], const uint64_t* start,
                                         std::integer_sequence<int, i...>) {
  ((v[i] = vdupq_n_u64(start[i]), s[i] = start[i]), ...);
}

template <int... i>
[[gnu::always_inline]] inline void AbsorbWords(V (&v)[25], S (&s)[25], const uint64_t* words,
                                               std::integer_sequence<int, i...>) {
  ((v[i] = Xor(v[i], vld1q_u64(words + kLanes * i)), s[i] ^= words[kLanes * i + 2]), ...);
}

template <int... pair>
[[gnu::always_inline]] inline void StoreDigests(const V (&v)[25], const S (&s)[25],
                                                uint64_t* digest,
                                                std::integer_sequence<int, pair...>) {
  constexpr int n = kSha3_512DigestWords;
  ((vst1q_u64(digest + 2 * pair, vzip1q_u64(v[2 * pair], v[2 * pair + 1])),
    vst1q_u64(digest + n + 2 * pair, vzip2q_u64(v[2 * pair], v[2 * pair + 1])),
    digest[2 * n + 2 * pair] = s[2 * pair], digest[2 * n + 2 * pair + 1] = s[2 * pair + 1]),
   ...);
}

}  // namespace

void PermuteHybrid(uint64_t* state) { Permute(state, std::make_integer_sequence<int, 25>{}); }

void FinishHybrid(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest) {
  V v[25];
  S s[25];
  Start(v, s, start, std::make_integer_sequence<int, 25>{});
  for (size_t block = 0; block < blocks; ++block, words += kLanes * kSha3_512RateWords) {
    AbsorbWords(v, s, words, std::make_integer_sequence<int, kSha3_512RateWords>{});
    Rounds(v, s, std::make_integer_sequence<int, 24>{});
  }
  StoreDigests(v, s, digest, std::make_integer_sequence<int, kSha3_512DigestWords / 2>{});
}

}  // namespace keccak
