#include "keymgmt/keymgmt.h"

#include <new>
#include <string_view>
#include <utility>

#include "platform/fatal.h"

namespace keymgmt {
namespace {

constexpr std::string_view kPrefix = "!QZTV#";
constexpr size_t kKeptBase64 = 64;  // 48 bytes of modulus

}  // namespace

Address GenerateAddress(KeyGenerator generate) {
  KeyPair pair;
  try {
    pair = generate();
  } catch (const std::bad_alloc&) {
    // Anywhere: in the crypto library's wrapper, in the error's own text.
    platform::Fatal(kOutOfMemoryText);
  }
  if (!pair.key) platform::Fatal(pair.error);
  return {pair.exponent, std::move(pair.key), std::move(pair.modulus)};
}

std::string GetAddress(const Address& a) {
  // 128 bytes of a 1024-bit modulus give 172 base64 characters, of which 64 are kept.
  return std::string(kPrefix) + Base64(a.mod).substr(0, kKeptBase64);
}

}  // namespace keymgmt
