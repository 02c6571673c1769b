/*
 * Answers reference SHA3-512 requests with the keccak library itself, without OpenSSL.
 */
#include "keccak/sha3.h"
#include "reference.h"

namespace reference {

const bool kSha3IsOpenSsl = false;

std::array<uint8_t, 64> Sha3_512(std::span<const uint8_t> message) {
  return keccak::Sha3_512(message);
}

}  // namespace reference
