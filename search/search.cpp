#include "search/search.h"

#include <optional>

#include "hasher.h"
#include "nonces.h"
#include "parts.h"
#include "writers.h"

namespace search {
namespace {

// Tries between looks at the choice, whatever the lanes: a fraction of a millisecond of the
// fastest engines, beside which reading the clock costs nothing.
constexpr uint64_t kTriesBetweenLooks = 4096;

}  // namespace

std::vector<uint8_t> Run(std::span<const uint8_t> prefix, std::span<const uint8_t> target,
                         platform::Output& out, Chooser& chooser) {
  // The message ends in the nonce, so everything before it is hashed once for the whole search
  // and each try hashes only the last block or two. Tries run kernel->lanes at a time and are
  // shown in stream order; the first success ends the search and the later lanes are dropped.
  static_assert(NonceHasher::kSuffixSize == kNonceSize);
  static_assert(keccak::kSha3_512Size == kDigestSize);
  const Engine* engine = &chooser.For(prefix.size());
  std::optional<NonceHasher> hasher;
  uint64_t first = NoncesDrawn();  // the next try's
  for (;;) {
    // On this engine from nonce `first` on, until a try passes or it is time to look again.
    hasher.emplace(prefix, *engine->kernel);
    const int lanes = hasher->lanes();
    const size_t room = lanes * TryLinesSize(target.size()) + kTryLinesSlack;
    const uint64_t look_after = (kTriesBetweenLooks + lanes - 1) / lanes * lanes;
    engine->placer->place(first, hasher->SuffixPlace());
    const Engine* next;
    do {
      for (const uint64_t end = first + look_after; first != end; first += lanes) {
        // The next nonces before this batch's lines, made beside the kernel's rounds where it
        // can: by the time the kernel loads them, their stores have left the store buffer, which
        // a wide load cannot take them from piecemeal.
        HashBatch(*engine, *hasher, first + lanes);
        const TryLinesWritten written =
            engine->writer->write(hasher->Digest(0), lanes, target, out.Claim(room));
        out.Commit(written.size);
        if (written.passed >= 0) {
          SetNoncesDrawn(first + written.passed + 1);
          const uint8_t* digest = hasher->Digest(written.passed);
          return {digest, digest + kDigestSize};
        }
      }
      next = &chooser.Recheck(prefix.size());
    } while (next == engine);
    engine = next;  // the nonces placed for `first` on the old one are dropped
  }
}

}  // namespace search
