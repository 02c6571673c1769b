// Four lanes in the 64-bit elements of ymm registers (keccak/avx2_rounds.h). Built with -mavx2:
// nothing here may run before its runs_on has passed the CPU.
#include "avx2_rounds.h"
#include "kernels.h"

namespace keccak {

using namespace avx2;

namespace {

// Rounds written out, run kRounds / kPass times: a quarter of the code of all 24, which the
// decoded-instruction cache holds better, and no slower. Even, as the rounds go in pairs.
constexpr int kPass = 6;
static_assert(kRounds % kPass == 0 && kPass % 2 == 0);

}  // namespace

void keccak_permute_avx2(uint64_t* state) {
  V a[25], e[25], c[5];
  Load<4>(a, state, std::make_integer_sequence<int, 25>{});
  Parities(a, c, std::make_integer_sequence<int, 5>{});
  for (int q = 0; q < kRounds; q += kPass) {
    Rounds(a, e, c, kRoundConstants + q, std::make_integer_sequence<int, kPass / 2>{});
  }
  Store<4>(a, state, std::make_integer_sequence<int, 25>{});
}

void keccak_finish_avx2(const uint64_t* start, const uint64_t* words, size_t blocks,
                        uint64_t* digest) {
  V a[25], e[25], c[5];
  Broadcast(a, start, std::make_integer_sequence<int, 25>{});
  for (size_t block = 1;; ++block, words += 4 * kSha3_512RateWords) {
    AbsorbWords<4>(a, words, std::make_integer_sequence<int, kSha3_512RateWords>{});
    Parities(a, c, std::make_integer_sequence<int, 5>{});
    const bool last = block == blocks;
    for (int q = 0; q < (last ? kRounds - kPass : kRounds); q += kPass) {
      Rounds(a, e, c, kRoundConstants + q, std::make_integer_sequence<int, kPass / 2>{});
    }
    if (last) break;
  }
  // The last block's last pass: its rounds in pairs up to the last two, the one before the last
  // alone, then the last cut down to the digest words.
  Rounds(a, e, c, kRoundConstants + kRounds - kPass,
         std::make_integer_sequence<int, kPass / 2 - 1>{});
  Round(a, e, c, kRoundConstants[kRounds - 2], std::make_integer_sequence<int, 5>{});
  DigestRound(e, a, c, kRoundConstants[kRounds - 1]);
  StoreDigests(a, digest);
}

}  // namespace keccak
