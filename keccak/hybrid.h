// Internal to the keccak module: the frame of the hybrid kernels, three lanes of which two are in
// NEON registers (lanes 0 and 1) and one in general registers (lane 2), round by round in one
// instruction stream. The vector and the integer pipelines of a core are separate, so the scalar
// lane's work fills issue slots that the NEON lanes leave empty (Becker and Kannwischer, "Hybrid
// scalar/vector implementations of Keccak and SPHINCS+ on AArch64", 2022).
//
// Each kernel file includes this with the round of its NEON lanes (neon_round.h). Everything here
// has internal linkage, so that each file's copy is built with that file's ISA flags alone.
#pragma once

#include <arm_neon.h>

#include <bit>
#include <cstdint>
#include <utility>

#include "keccak/keccak.h"
#include "keccak/kernels.h"
#include "keccak/neon_round.h"

namespace keccak {
namespace {
namespace hybrid {

using neon::PiSource;
using neon::V;
using S = uint64_t;
constexpr int kLanes = 3;

// At the start of round R, s[i] holds word i rotated right by Pending(R)[i]. Every step reads
// its operands through the rotation that lines them up, which AArch64 folds into the shifted
// operand of the EOR or BIC: rho becomes free, and a round is 20 + 5 + 25 + 50 + 1 instructions
// (Becker and Kannwischer's lazy rotation). What a step writes is pending as its first operand
// was; rho then adds its offset and pi moves the word.

struct Rotations {
  int word[25];
};

constexpr Rotations Pending(int round) {
  Rotations pending{};  // none at the start of the permutation
  for (int r = 0; r < round; ++r) {
    Rotations next{};
    for (int j = 0; j < 25; ++j)
      next.word[j] = (pending.word[PiSource(j)] + kRhoOffsets[PiSource(j)]) % 64;
    pending = next;
  }
  return pending;
}

template <int round>
constexpr Rotations kPending = Pending(round);

template <int n>
inline S Rol(S a) {
  return std::rotl(a, (n % 64 + 64) % 64);
}

template <int R, int j>
[[gnu::always_inline]] inline S ThetaRhoPi(const S (&a)[25], const S (&d)[5]) {
  constexpr int i = PiSource(j);
  constexpr Rotations p = kPending<R>;
  return a[i] ^ Rol<p.word[(i + 4) % 5] - p.word[i]>(d[i % 5]);  // d[x] pends as C[x - 1]
}

// Pi's output word j is pending as word j of the next round; chi keeps its first operand's.
template <int R, int row, int... x>
[[gnu::always_inline]] inline void Row(const S (&a)[25], const S (&d)[5], S (&next)[25],
                                       std::integer_sequence<int, x...>) {
  constexpr auto q = [](int i) { return kPending<R + 1>.word[5 * row + i % 5]; };
  const S b[5] = {ThetaRhoPi<R, 5 * row + x>(a, d)...};
  ((next[5 * row + x] =
        b[x] ^ Rol<q(x + 2) - q(x)>(b[(x + 2) % 5] & ~Rol<q(x + 1) - q(x + 2)>(b[(x + 1) % 5]))),
   ...);
}

template <int R, int... k>
[[gnu::always_inline]] inline void ScalarRound(S (&s)[25], std::integer_sequence<int, k...>) {
  constexpr Rotations p = kPending<R>;
  // Each parity pends as its row-0 word; D[x] = C[x - 1] ^ rol(C[x + 1], 1) as C[x - 1].
  const S c[5] = {(
      s[k] ^ Rol<p.word[k + 5] - p.word[k]>(s[k + 5]) ^ Rol<p.word[k + 10] - p.word[k]>(s[k + 10]) ^
      Rol<p.word[k + 15] - p.word[k]>(s[k + 15]) ^ Rol<p.word[k + 20] - p.word[k]>(s[k + 20]))...};
  const S d[5] = {
      (c[(k + 4) % 5] ^ Rol<p.word[(k + 1) % 5] + 1 - p.word[(k + 4) % 5]>(c[(k + 1) % 5]))...};
  S next[25];
  (Row<R, k>(s, d, next, std::make_integer_sequence<int, 5>{}), ...);
  next[0] ^= std::rotr(kRoundConstants[R], kPending<R + 1>.word[0]);
  for (int i = 0; i < 25; ++i) s[i] = next[i];
}

// VectorRound::Round<R>(v) is round R on the NEON lanes (neon::Rounds). The scalar lane's round
// follows it in the source; the compiler interleaves their independent instructions.
template <class VectorRound, int... round>
[[gnu::always_inline]] inline void Rounds(V (&v)[25], S (&s)[25],
                                          std::integer_sequence<int, round...>) {
  ((VectorRound::template Round<round>(v),
    ScalarRound<round>(s, std::make_integer_sequence<int, 5>{})),
   ...);
  // After the last round the scalar lane's pending rotations are carried out.
  constexpr Rotations p = kPending<sizeof...(round)>;
  for (int i = 0; i < 25; ++i) s[i] = std::rotl(s[i], p.word[i]);
}

template <class VectorRound, int... i>
[[gnu::always_inline]] inline void Permute(uint64_t* state, std::integer_sequence<int, i...>) {
  V v[25] = {vld1q_u64(state + kLanes * i)...};
  S s[25] = {state[kLanes * i + 2]...};
  Rounds<VectorRound>(v, s, std::make_integer_sequence<int, 24>{});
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
  ((v[i] = veorq_u64(v[i], vld1q_u64(words + kLanes * i)), s[i] ^= words[kLanes * i + 2]), ...);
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

template <class VectorRound>
[[gnu::always_inline]] inline void Permute(uint64_t* state) {
  Permute<VectorRound>(state, std::make_integer_sequence<int, 25>{});
}

template <class VectorRound>
[[gnu::always_inline]] inline void Finish(const uint64_t* start, const uint64_t* words,
                                          size_t blocks, uint64_t* digest) {
  V v[25];
  S s[25];
  Start(v, s, start, std::make_integer_sequence<int, 25>{});
  for (size_t block = 0; block < blocks; ++block, words += kLanes * kSha3_512RateWords) {
    AbsorbWords(v, s, words, std::make_integer_sequence<int, kSha3_512RateWords>{});
    Rounds<VectorRound>(v, s, std::make_integer_sequence<int, 24>{});
  }
  StoreDigests(v, s, digest, std::make_integer_sequence<int, kSha3_512DigestWords / 2>{});
}

}  // namespace hybrid
}  // namespace
}  // namespace keccak
