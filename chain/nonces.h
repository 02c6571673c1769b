// The process-wide stream of nonces for the proof-of-work search.
//
// The generator is SplitMix64 (Steele, Lea and Flood, 2014) with the seed 0, never reseeded:
// every run of the program draws the same nonces. It is not cryptographic and need not be. Word k
// of its stream is a mix of (k + 1) times a constant, so any position can be computed directly:
// the search fills several nonces at once and hands back the ones it did not use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace chain {

inline constexpr size_t kNonceSize = 64;
inline constexpr size_t kNonceWords = kNonceSize / 8;

// Word k of the stream (0-based).
uint64_t NonceWord(uint64_t k);

// Nonce n of the stream: words 8n to 8n + 7, as words (word i at out[i * stride]) and as the 64
// bytes they stand for (each word little-endian).
void NonceWords(uint64_t n, uint64_t* out, size_t stride = 1);
void WriteNonce(uint64_t n, uint8_t* out);

// Nonces first to first + lanes - 1 as words, interleaved: word i of nonce first + l goes to
// out[i * lanes + l], the layout of the lane-parallel hash.
void NonceWordsInterleaved(uint64_t first, size_t lanes, uint64_t* out);

// How many nonces the process has drawn; setting it moves the stream (tests rewind it).
uint64_t NoncesDrawn();
void SetNoncesDrawn(uint64_t n);

}  // namespace chain
