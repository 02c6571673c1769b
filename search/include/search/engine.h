// Which code the proof-of-work search runs: a Keccak kernel to hash, a writer for the lines, and
// a placer for the nonces, or the kernel's run that places them between its rounds. Which engines
// there are, and which of them this CPU may run, is the module's own (parts.h); the program
// chooses among them by speed (search/choice.h).
#pragma once

#include <string>

#include "keccak/keccak.h"

namespace search {

struct TryLinesWriter;
struct NoncePlacer;
struct NoncesBeside;

struct Engine {
  const keccak::Kernel* kernel;
  const TryLinesWriter* writer;
  const NoncePlacer* placer;   // the first batch's nonces, and every batch's without placing below
  const NoncesBeside* beside;  // the kernel's, or nullptr

  // "<kernel>/<writer>/<placer>", or "<kernel>/<writer>/beside" where the nonces are made beside
  // the kernel's rounds: "avx512/avx512/beside".
  std::string Name() const;
};

}  // namespace search
