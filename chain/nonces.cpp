#include "chain/nonces.h"

namespace chain {
namespace {

uint64_t drawn = 0;  // the generator's whole state, shared by the process

}  // namespace

uint64_t NonceWord(uint64_t k) {
  uint64_t z = (k + 1) * 0x9e3779b97f4a7c15;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

void NonceWords(uint64_t n, uint64_t* out) {
  for (uint64_t i = 0; i < kNonceWords; ++i) out[i] = NonceWord(n * kNonceWords + i);
}

void WriteNonce(uint64_t n, uint8_t* out) {
  uint64_t words[kNonceWords];
  NonceWords(n, words);
  for (size_t i = 0; i < kNonceSize; ++i)
    out[i] = static_cast<uint8_t>(words[i / 8] >> (i % 8 * 8));
}

uint64_t NoncesDrawn() { return drawn; }
void SetNoncesDrawn(uint64_t n) { drawn = n; }

}  // namespace chain
