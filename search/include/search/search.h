// The proof-of-work search over the nonce that ends a message: nonces from the process's stream,
// a batch of the kernel's lanes at a time, both lines of every try written in stream order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/output.h"
#include "search/choice.h"

namespace search {

// Hashes `prefix` followed by nonce after nonce until a digest begins with `target` (at most
// kDigestSize bytes; an empty target passes at once), printing every try to `out`, on the engine
// `chooser` picks and moving to the one it picks on each Recheck. Returns that digest as hashed;
// the stream is left just past its nonce, as if tries were made one by one.
std::vector<uint8_t> Run(std::span<const uint8_t> prefix, std::span<const uint8_t> target,
                         platform::Output& out, Chooser& chooser);

}  // namespace search
