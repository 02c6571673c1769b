#include "keymgmt/keymgmt.h"

#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "platform/fatal.h"

namespace keymgmt {
namespace {

constexpr std::string_view kPrefix = "!QZTV#";
constexpr size_t kKeptBase64 = 64;  // 48 bytes of modulus

BIGNUM* KeyParameter(EVP_PKEY* key, const char* name) {
  BIGNUM* value = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &value) != 1) {
    platform::Fatal("cannot read the RSA key's " + std::string(name));
  }
  return value;
}

}  // namespace

Address GenerateAddress(KeyGenerator generate) {
  KeyPair pair = generate();
  if (!pair.key) platform::Fatal(pair.error);

  const std::shared_ptr<BIGNUM> e(KeyParameter(pair.key.get(), OSSL_PKEY_PARAM_RSA_E), BN_free);
  std::shared_ptr<const BIGNUM> n(KeyParameter(pair.key.get(), OSSL_PKEY_PARAM_RSA_N), BN_free);
  return {static_cast<int64_t>(BN_get_word(e.get())), std::move(pair.key), std::move(n)};
}

std::string GetAddress(const Address& a) {
  // Big-endian without leading zero bytes, then base64 with the standard alphabet and padding
  // (RFC 4648): 128 bytes of a 1024-bit modulus give 172 characters, of which 64 are kept.
  std::vector<unsigned char> modulus(BN_num_bytes(a.mod.get()));
  BN_bn2bin(a.mod.get(), modulus.data());
  std::string base64(4 * ((modulus.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                     modulus.data(), static_cast<int>(modulus.size()));
  base64.resize(static_cast<size_t>(length));
  return std::string(kPrefix) + base64.substr(0, kKeptBase64);
}

}  // namespace keymgmt
