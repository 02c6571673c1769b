// Eight lanes in the 64-bit elements of 25 zmm registers (keccak/avx512_rounds.h). Built with
// -mavx512f: nothing here may run before its runs_on has passed the CPU.
#include "keccak/x86/avx512_rounds.h"
#include "kernels.h"

namespace keccak {
namespace {

struct NothingBeside {
  template <int round>
  void AfterRound() {}
};

}  // namespace

void keccak_permute_avx512(uint64_t* state) {
  avx512::Permute(state, std::make_integer_sequence<int, 25>{});
}

void keccak_finish_avx512(const uint64_t* start, const uint64_t* words, size_t blocks,
                          uint64_t* digest) {
  NothingBeside nothing;
  avx512::Finish(start, words, blocks, digest, nothing);
}

}  // namespace keccak
