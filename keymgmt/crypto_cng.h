// Internal to the Windows CNG backend, apart so its tests can look inside.
#pragma once

#include <windows.h>

#include <bcrypt.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "keymgmt/crypto.h"

namespace keymgmt {

struct DestroyKey {
  void operator()(BCRYPT_KEY_HANDLE key) const noexcept { BCryptDestroyKey(key); }
};

struct PrivateKey {
  std::unique_ptr<void, DestroyKey> handle;  // a BCRYPT_KEY_HANDLE; its private half never leaves
};

// "<operation>: <the system's text for status> (0x<status>)", in UTF-8.
std::string StatusText(std::string_view operation, NTSTATUS status);

// Why making a key pair failed: kOutOfMemoryText where the status says memory ran out, as the
// other backends and paths say it, and StatusText otherwise.
std::string KeyFailureText(std::string_view operation, NTSTATUS status);

// The public exponent and modulus of an exported BCRYPT_RSAPUBLIC_BLOB; a failure unless it is
// a 1024-bit key with the exponent 65537.
KeyPair FromPublicBlob(std::span<const uint8_t> blob);

}  // namespace keymgmt
