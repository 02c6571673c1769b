// The platform's cryptography that key management needs: RSA key pairs and base64. One backend
// file per platform: OpenSSL (crypto_openssl.cpp), Windows CNG (crypto_cng.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keymgmt {

// The crypto library's private key; only the backend knows what is inside.
struct PrivateKey;

// A new key pair, or no key and the crypto library's text for why not. Every member has an
// initializer, so that a failure reads {.error = text} without warnings.
struct KeyPair {
  std::shared_ptr<const PrivateKey> key{};
  int64_t exponent = 0;            // the public exponent
  std::vector<uint8_t> modulus{};  // big-endian, without leading zero bytes
  std::string error{};
};

using KeyGenerator = KeyPair (*)();

// The error text when memory runs out while a key pair is made, wherever that shows: the same
// words whichever layer runs short.
inline constexpr std::string_view kOutOfMemoryText = "out of memory while making a key pair";

// RSA with a 1024-bit modulus, two primes and the public exponent 65537, drawn from the
// operating system's secure random source. Any other key counts as a failure.
KeyPair GenerateRsaKey();

// RFC 4648 base64: the standard alphabet, "=" padding, no line breaks.
std::string Base64(std::span<const uint8_t> bytes);

}  // namespace keymgmt
