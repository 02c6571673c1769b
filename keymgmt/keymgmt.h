// The ledger's participants: RSA key pairs and the address texts derived from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <openssl/types.h>

#include "keymgmt/keygen.h"

namespace keymgmt {

// Copies share the key. The private key is never printed, logged or stored; only the modulus
// reaches any output, through GetAddress.
struct Address {
  int64_t pubkey = 0;                 // the public exponent
  std::shared_ptr<EVP_PKEY> privkey;  // the whole key pair
  std::shared_ptr<const BIGNUM> mod;  // the modulus, the same value privkey holds
};

// A participant with a fresh key pair. When the generator fails, the process ends through
// platform::Fatal with the generator's error text.
Address GenerateAddress(KeyGenerator generate = GenerateRsaKey);

// "!QZTV#" and the first 64 base64 characters of the big-endian modulus: 70 characters that
// stand for the modulus's first 48 bytes.
std::string GetAddress(const Address& a);

}  // namespace keymgmt
