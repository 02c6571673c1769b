// The demonstration run: four participants, two transfers in one block, its proof of work.
#pragma once

#include <cstdint>
#include <istream>
#include <vector>

#include "chain/block.h"
#include "keymgmt/crypto.h"
#include "platform/output.h"

// The difficulty of the real run: about 2^32 tries on average.
inline constexpr int64_t kDifficulty = 4;

struct DemoResult {
  chain::block b1;            // the block searched, as it was before the search
  std::vector<uint8_t> hash;  // the digest found
};

// Prints the XOR check, searches the block's proof of work at `difficulty` (showing every try),
// prints the digest found, then waits for a line on `in`.
DemoResult RunDemo(int64_t difficulty, platform::Output& out, std::istream& in,
                   keymgmt::KeyGenerator generate = keymgmt::GenerateRsaKey);
