#include "crypto_cng.h"

#include <wincrypt.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/fatal.h"

namespace keymgmt {
namespace {

constexpr ULONG kModulusBits = 1024;
constexpr uint64_t kPublicExponent = 65537;

struct CloseAlgorithm {
  void operator()(BCRYPT_ALG_HANDLE algorithm) const noexcept {
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

struct Rsa {
  std::unique_ptr<void, CloseAlgorithm> algorithm;
  NTSTATUS status;
};

// Opened once; each key is then generated from it.
const Rsa& RsaAlgorithm() {
  static const Rsa rsa = [] {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    const NTSTATUS status =
        BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_RSA_ALGORITHM, nullptr, 0);
    return Rsa{std::unique_ptr<void, CloseAlgorithm>(BCRYPT_SUCCESS(status) ? algorithm : nullptr),
               status};
  }();
  return rsa;
}

std::string Utf8(const wchar_t* text, int size) {
  std::string utf8(static_cast<size_t>(
                       WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr)),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, size, utf8.data(), static_cast<int>(utf8.size()), nullptr,
                      nullptr);
  return utf8;
}

struct LocalFreeText {
  void operator()(wchar_t* text) const noexcept { LocalFree(text); }
};

// A message from the system's tables, in the user's language, without its line break.
std::string Message(DWORD source, HMODULE module, DWORD id) {
  wchar_t* text = nullptr;
  DWORD size =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | source,
                     module, id, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (size == 0) return "";
  const std::unique_ptr<wchar_t, LocalFreeText> owned(text);
  while (size > 0 &&
         (text[size - 1] == L'\n' || text[size - 1] == L'\r' || text[size - 1] == L' ')) {
    --size;
  }
  return Utf8(text, static_cast<int>(size));
}

// "<operation>: <text> (<code>)", or "failed" for the text where the system has none.
std::string ErrorText(std::string_view operation, std::string system, unsigned long code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", code);
  return std::string(operation) + ": " + (system.empty() ? "failed" : system) + " (" + hex + ")";
}

uint64_t BigEndian(std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  for (uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

}  // namespace

std::string StatusText(std::string_view operation, NTSTATUS status) {
  // ntdll's own table where it has one, else the text of the Win32 error the status maps to.
  std::string text = Message(FORMAT_MESSAGE_FROM_HMODULE, GetModuleHandleW(L"ntdll.dll"),
                             static_cast<DWORD>(status));
  if (text.empty())
    text = Message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, RtlNtStatusToDosError(status));
  return ErrorText(operation, std::move(text), static_cast<unsigned long>(status));
}

std::string KeyFailureText(std::string_view operation, NTSTATUS status) {
  constexpr NTSTATUS kNoMemory = static_cast<NTSTATUS>(0xC0000017);  // STATUS_NO_MEMORY
  if (status == kNoMemory) return std::string(kOutOfMemoryText);
  return StatusText(operation, status);
}

KeyPair FromPublicBlob(std::span<const uint8_t> blob) {
  // BCRYPT_RSAKEY_BLOB, then the exponent and the modulus, both big-endian.
  BCRYPT_RSAKEY_BLOB header;
  if (blob.size() < sizeof header) return {.error = "the exported RSA public key is too short"};
  std::memcpy(&header, blob.data(), sizeof header);
  const std::span<const uint8_t> rest = blob.subspan(sizeof header);
  if (header.Magic != BCRYPT_RSAPUBLIC_MAGIC ||
      rest.size() < uint64_t{header.cbPublicExp} + header.cbModulus) {
    return {.error = "the exported RSA public key is malformed"};
  }
  const std::span<const uint8_t> exponent = rest.first(header.cbPublicExp);
  std::span<const uint8_t> modulus = rest.subspan(header.cbPublicExp, header.cbModulus);
  while (!modulus.empty() && modulus.front() == 0) modulus = modulus.subspan(1);

  const bool exponent_ok = exponent.size() <= 8 && BigEndian(exponent) == kPublicExponent;
  const bool modulus_ok = header.BitLength == kModulusBits && modulus.size() == kModulusBits / 8 &&
                          (modulus.front() & 0x80) != 0;
  if (!exponent_ok || !modulus_ok) {
    return {.error = "the generated RSA key is not 1024 bits with the exponent 65537"};
  }
  KeyPair pair;
  pair.exponent = static_cast<int64_t>(kPublicExponent);
  pair.modulus.assign(modulus.begin(), modulus.end());
  return pair;
}

KeyPair GenerateRsaKey() {
  const Rsa& rsa = RsaAlgorithm();
  if (!rsa.algorithm)
    return {.error = KeyFailureText("BCryptOpenAlgorithmProvider(RSA)", rsa.status)};

  // CNG's RSA keys have two primes, and the exponent 65537 unless told otherwise; the blob
  // check below makes sure.
  // The key's holder first, so that nothing can fail between making the key and owning it.
  auto key = std::make_shared<PrivateKey>();
  BCRYPT_KEY_HANDLE handle = nullptr;
  NTSTATUS status = BCryptGenerateKeyPair(rsa.algorithm.get(), &handle, kModulusBits, 0);
  if (!BCRYPT_SUCCESS(status)) return {.error = KeyFailureText("BCryptGenerateKeyPair", status)};
  key->handle.reset(handle);
  status = BCryptFinalizeKeyPair(handle, 0);
  if (!BCRYPT_SUCCESS(status)) return {.error = KeyFailureText("BCryptFinalizeKeyPair", status)};

  // Only the public half is exported.
  ULONG size = 0;
  status = BCryptExportKey(handle, nullptr, BCRYPT_RSAPUBLIC_BLOB, nullptr, 0, &size, 0);
  if (!BCRYPT_SUCCESS(status)) return {.error = KeyFailureText("BCryptExportKey", status)};
  std::vector<uint8_t> blob(size);
  status = BCryptExportKey(handle, nullptr, BCRYPT_RSAPUBLIC_BLOB, blob.data(), size, &size, 0);
  if (!BCRYPT_SUCCESS(status)) return {.error = KeyFailureText("BCryptExportKey", status)};
  blob.resize(size);

  KeyPair pair = FromPublicBlob(blob);
  if (pair.error.empty()) pair.key = std::move(key);
  return pair;
}

std::string Base64(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return "";
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  const auto size = static_cast<DWORD>(bytes.size());
  DWORD length = 0;
  std::string text;
  if (CryptBinaryToStringA(bytes.data(), size, kFlags, nullptr, &length)) {
    text.resize(length);  // room for the terminating NUL
    if (CryptBinaryToStringA(bytes.data(), size, kFlags, text.data(), &length)) {
      text.resize(length);  // now the length without it
      return text;
    }
  }
  // Only running out of memory gets here; an address text must not be cut short quietly.
  const DWORD error = GetLastError();
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY)
    platform::Fatal("out of memory");
  platform::Fatal(ErrorText("CryptBinaryToStringA",
                            Message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error), error));
}

}  // namespace keymgmt
