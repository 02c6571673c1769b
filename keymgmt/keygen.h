// The platform's RSA key-pair generator, behind a function type so a test can put a failing one
// in its place.
#pragma once

#include <memory>
#include <string>

#include <openssl/types.h>

namespace keymgmt {

// A new key pair, or no key and the crypto library's text for why not.
struct KeyPair {
  std::shared_ptr<EVP_PKEY> key;
  std::string error;
};

using KeyGenerator = KeyPair (*)();

// RSA with a 1024-bit modulus, two primes and the public exponent 65537, drawn from the
// operating system's secure random source (through OpenSSL's seeded generator).
KeyPair GenerateRsaKey();

}  // namespace keymgmt
