// Internal to the OpenSSL backend, apart so its tests can look inside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <openssl/evp.h>

#include "keymgmt/crypto.h"

namespace keymgmt {

template <auto F>
struct Free {
  void operator()(auto* p) const noexcept { F(p); }
};

struct PrivateKey {
  std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>> pkey;
};

// Why OpenSSL failed, from the errors it has queued on this thread, in words that say so first:
// kOutOfMemoryText when one of them is an allocation failure, or one of OpenSSL's allocations has
// failed since the last call; else the oldest error (the cause) in OpenSSL's own
// "error:<code>:<library>::<reason>" form and how many followed it. The queue is left empty.
std::string TakeOpenSslErrors();

// How the backend starts OpenSSL (OPENSSL_init_crypto's options), chosen by the program that
// links it (CMakeLists.txt): whether OpenSSL reads the system's configuration.
extern const uint64_t kOpenSslInitOptions;

}  // namespace keymgmt
