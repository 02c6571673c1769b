#include "keymgmt/keygen.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace keymgmt {
namespace {

constexpr int kModulusBits = 1024;
constexpr unsigned long kPublicExponent = 65537;

template <auto F>
struct Free {
  void operator()(auto* p) const noexcept { F(p); }
};
using ContextPtr = std::unique_ptr<EVP_PKEY_CTX, Free<EVP_PKEY_CTX_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Free<BN_free>>;

// The newest error OpenSSL queued, in its own words; the queue is left empty.
std::string TakeError() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return "RSA key generation failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Fetched and set up once; each key is then one EVP_PKEY_generate call.
ContextPtr MakeContext() {
  ContextPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  BignumPtr e(BN_new());
  if (!ctx || !e || BN_set_word(e.get(), kPublicExponent) != 1 ||
      EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kModulusBits) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) <= 0) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

KeyPair GenerateRsaKey() {
  static const ContextPtr ctx = MakeContext();
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_generate(ctx.get(), &key) <= 0) return {nullptr, TakeError()};
  return {std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free), ""};
}

}  // namespace keymgmt
