/*
 * Hashes through OpenSSL's EVP interface with an algorithm object fetched once, and throws when
 * the fetch or the digest fails.
 */
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

#include "reference.h"

namespace reference {
namespace {

template <auto F>
struct Free {
  void operator()(auto* p) const noexcept { F(p); }
};

const EVP_MD* Sha3Algorithm() {
  static const std::unique_ptr<EVP_MD, Free<EVP_MD_free>> md(
      EVP_MD_fetch(nullptr, "SHA3-512", nullptr));
  if (!md) throw std::runtime_error("OpenSSL has no SHA3-512");
  return md.get();
}

}  // namespace

// The extern declaration in the header gives this const external linkage; without it, other files
// could not link to it.
const bool kSha3IsOpenSsl = true;

std::array<uint8_t, 64> Sha3_512(std::span<const uint8_t> message) {
  std::array<uint8_t, 64> digest{};
  unsigned int size = 0;
  if (EVP_Digest(message.data(), message.size(), digest.data(), &size, Sha3Algorithm(), nullptr) !=
          1 ||
      size != digest.size()) {
    throw std::runtime_error("EVP_Digest failed");
  }
  return digest;
}

}  // namespace reference
