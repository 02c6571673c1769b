// Internal to the search module: start-up checks of its parts against the portable ones, as each
// kernel is checked against the portable permutation: a part built wrong, or run on a CPU it was
// never tried on, must not print wrong lines for a whole run. Each takes a millisecond or less.
#pragma once

#include "keccak/keccak.h"
#include "nonces.h"
#include "writers.h"

namespace search {

// Batches of 1 and 9 distinct digests, with the pass at every place and at none, at the
// demonstration's 4 checked bytes and at 0 and 64.
bool PassesSelfTest(const TryLinesWriter& writer);

// 1, width and width + 1 lanes, with the nonce on a word boundary and off one.
bool PassesSelfTest(const NoncePlacer& placer);

// Two runs of `kernel` with the nonces beside it, for tries of one block and of two, nonce off a
// word boundary: every lane's digest and next nonce as kernel.finish followed by the portable
// placer.
bool PassesSelfTest(const NoncesBeside& beside, const keccak::Kernel& kernel);

}  // namespace search
