// Eight lanes as two sets of four in ymm registers (keccak/avx2_rounds.h), their rounds
// interleaved row by row. Built with -mavx2: nothing here may run before its runs_on has passed
// the CPU.
//
// A round of one set ends in a wait: the next round's theta needs the parities of all five rows,
// so the last row's chi, the parities' rotation and theta's XORs run one after another while the
// vector ports have little else to do. The other set's rows fill that wait. Two rounds of both
// sets are written out (about 900 instructions); six, as in the four-lane kernel, no longer fit
// the decoded-instruction cache and measured a fifth slower than the four-lane kernel.
#include "avx2_rounds.h"
#include "kernels.h"

namespace keccak {
namespace {

using namespace avx2;

// Word i of set s at state + 8i + 4s.
constexpr int kLanes = 8;

// One round of both sets, from `a` to `e`: both thetas first, then the rows of the two sets in
// turn. `c` holds each set's parities of `a` and is left holding those of `e`.
template <int... y>
[[gnu::always_inline]] inline void RoundPair(const V (&a)[2][25], V (&e)[2][25], V (&c)[2][5],
                                             uint64_t round_constant,
                                             std::integer_sequence<int, y...>) {
  V d[2][5];
  Theta(c[0], d[0], std::make_integer_sequence<int, 5>{});
  Theta(c[1], d[1], std::make_integer_sequence<int, 5>{});
  ((Row<y, 5, true>(a[0], d[0], e[0], c[0], round_constant, std::make_integer_sequence<int, 5>{}),
    Row<y, 5, true>(a[1], d[1], e[1], c[1], round_constant, std::make_integer_sequence<int, 5>{})),
   ...);
}

// Rounds constants[0] and constants[1] of both sets, ending in `a`.
[[gnu::always_inline]] inline void TwoRounds(V (&a)[2][25], V (&e)[2][25], V (&c)[2][5],
                                             const uint64_t* constants) {
  RoundPair(a, e, c, constants[0], std::make_integer_sequence<int, 5>{});
  RoundPair(e, a, c, constants[1], std::make_integer_sequence<int, 5>{});
}

}  // namespace

void keccak_permute_avx2x2(uint64_t* state) {
  V a[2][25], e[2][25], c[2][5];
  for (int s = 0; s < 2; ++s) {
    Load<kLanes>(a[s], state + 4 * s, std::make_integer_sequence<int, 25>{});
    Parities(a[s], c[s], std::make_integer_sequence<int, 5>{});
  }
  for (int q = 0; q < kRounds; q += 2) TwoRounds(a, e, c, kRoundConstants + q);
  for (int s = 0; s < 2; ++s)
    Store<kLanes>(a[s], state + 4 * s, std::make_integer_sequence<int, 25>{});
}

void keccak_finish_avx2x2(const uint64_t* start, const uint64_t* words, size_t blocks,
                          uint64_t* digest) {
  V a[2][25], e[2][25], c[2][5];
  Broadcast(a[0], start, std::make_integer_sequence<int, 25>{});
  Broadcast(a[1], start, std::make_integer_sequence<int, 25>{});
  for (size_t block = 1;; ++block, words += kLanes * kSha3_512RateWords) {
    for (int s = 0; s < 2; ++s) {
      AbsorbWords<kLanes>(a[s], words + 4 * s,
                          std::make_integer_sequence<int, kSha3_512RateWords>{});
      Parities(a[s], c[s], std::make_integer_sequence<int, 5>{});
    }
    const bool last = block == blocks;
    for (int q = 0; q < (last ? kRounds - 2 : kRounds); q += 2) {
      TwoRounds(a, e, c, kRoundConstants + q);
    }
    if (last) break;
  }
  // The last block's round before the last, then the last cut down to the digest words.
  RoundPair(a, e, c, kRoundConstants[kRounds - 2], std::make_integer_sequence<int, 5>{});
  for (int s = 0; s < 2; ++s) {
    DigestRound(e[s], a[s], c[s], kRoundConstants[kRounds - 1]);
    StoreDigests(a[s], digest + 4 * kSha3_512DigestWords * s);
  }
}

}  // namespace keccak
