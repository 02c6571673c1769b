// A block of transactions, its byte form, and the proof of work over its nonce.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "chain/transaction.h"
#include "platform/output.h"

namespace chain {

struct block {
  std::vector<transaction> Transactions;  // in the order they were added
  std::vector<uint8_t> HashPrevious;      // not part of the byte form
  std::vector<uint8_t> Nonce;
};

void AddTransaction(block& b, const transaction& t);

// Every transaction's byte form in order, then the nonce.
std::vector<uint8_t> ToBytes(const block& b);

// a[i] ^= b[i] for every byte of a, in place; returns a itself. Bytes of b past the end of a are
// ignored; should b be the shorter, the bytes of a past its end are left as they are.
std::span<uint8_t> XorSlice(std::span<uint8_t> a, std::span<const uint8_t> b);

// Prints "Checking if all zero: <hex of a>\n" and tells whether every byte of a is zero (true for
// an empty a): one try's check. The search prints the same line for a whole batch of tries at
// once (search/trylines.h).
bool checkAllZero(std::span<const uint8_t> a, platform::Output& out);

// Searches b's nonce until its SHA3-512 digest begins with the first `difficulty` bytes of the
// text "0x00" repeated (0 to 64; others are clamped). Every try prints its digest and its check
// line. Returns the winning digest with those first bytes XORed to zero. Nonces come from the
// process-wide stream, which is left just past the winning try.
//
// The search runs on the engines the process's choice picks for this block's size
// (search::Choice); every engine prints the same bytes.
std::vector<uint8_t> GenerateHash(block b, int64_t difficulty, platform::Output& out);

}  // namespace chain
