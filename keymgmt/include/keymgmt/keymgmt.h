// The ledger's participants: RSA key pairs and the address texts derived from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "keymgmt/crypto.h"

namespace keymgmt {

// Copies share the key. The private key is never printed, logged or stored; only the modulus
// reaches any output, through GetAddress.
struct Address {
  int64_t pubkey = 0;                         // the public exponent
  std::shared_ptr<const PrivateKey> privkey;  // the whole key pair
  std::vector<uint8_t> mod;                   // its modulus, big-endian without leading zeros
};

// A participant with a fresh key pair. When the generator fails, the process ends through
// platform::Fatal with the generator's error text; when it runs out of memory (std::bad_alloc),
// with a text that says so.
Address GenerateAddress(KeyGenerator generate = GenerateRsaKey);

// "!QZTV#" and the first 64 base64 characters of the big-endian modulus: 70 characters that
// stand for the modulus's first 48 bytes.
std::string GetAddress(const Address& a);

}  // namespace keymgmt
