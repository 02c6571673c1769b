#include "chain/block.h"

#include <algorithm>

#include "chain/nonces.h"
#include "keccak/fastest.h"
#include "keccak/sha3.h"

namespace chain {

void AddTransaction(block& b, const transaction& t) { b.Transactions.push_back(t); }

// transaction bytes, each in order | Nonce. HashPrevious stays out.
std::vector<uint8_t> ToBytes(const block& b) {
  std::vector<uint8_t> bytes;
  for (const transaction& t : b.Transactions) {
    const std::vector<uint8_t> tb = ToBytes(t);
    bytes.insert(bytes.end(), tb.begin(), tb.end());
  }
  bytes.insert(bytes.end(), b.Nonce.begin(), b.Nonce.end());
  return bytes;
}

std::span<uint8_t> XorSlice(std::span<uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) a[i] ^= b[i];
  return a;
}

bool checkAllZero(std::span<const uint8_t> a, platform::Output& out) {
  char* const start = out.Claim(CheckLineSize(a.size()));
  out.Commit(WriteCheckLine(a, start) - start);
  return std::all_of(a.begin(), a.end(), [](uint8_t byte) { return byte == 0; });
}

namespace {

std::vector<uint8_t> Search(std::span<const uint8_t> prefix, int64_t difficulty,
                            platform::Output& out, const keccak::Kernel& kernel,
                            const TryLinesWriter& lines) {
  const size_t d = static_cast<size_t>(std::clamp<int64_t>(difficulty, 0, keccak::kSha3_512Size));

  // The target is the text "0x00" once per unit of difficulty: the characters, not zero bytes.
  // Only its first d bytes are compared, so at difficulty 4 a digest must begin with "0x00".
  std::vector<uint8_t> compBytes;
  for (size_t i = 0; i < d; ++i) compBytes.insert(compBytes.end(), {'0', 'x', '0', '0'});

  // The byte form ends in the nonce, so everything before it is hashed once for the whole search
  // and each try hashes only the last block or two. Tries run kernel.lanes at a time and are
  // shown in stream order; the first success ends the search and the later lanes are dropped.
  keccak::Sha3_512Suffixes hasher(prefix, kernel);
  static_assert(keccak::Sha3_512Suffixes::kSuffixSize == kNonceSize);
  static_assert(keccak::kSha3_512Size == kDigestSize);
  const int lanes = hasher.lanes();
  const std::span<const uint8_t> pattern(compBytes.data(), d);
  const size_t room = lanes * TryLinesSize(d) + kTryLinesSlack;
  const NoncePlacer& nonces = NoncePlacerFor(lanes);
  const NoncesBeside* beside = NoncesBesideFor(kernel);
  uint64_t first = NoncesDrawn();
  nonces.place(first, hasher.SuffixPlace());
  for (;; first += lanes) {
    // The next nonces before this batch's lines, made beside the kernel's rounds where it can:
    // by the time the kernel loads them, their stores have left the store buffer, which a wide
    // load cannot take them from piecemeal.
    if (beside != nullptr) {
      beside->run(hasher, first + lanes);
    } else {
      hasher.RunPlaced();
      nonces.place(first + lanes, hasher.SuffixPlace());
    }
    const TryLinesWritten written = lines.write(hasher.Digest(0), lanes, pattern, out.Claim(room));
    out.Commit(written.size);
    if (written.passed >= 0) {
      SetNoncesDrawn(first + written.passed + 1);
      const uint8_t* digest = hasher.Digest(written.passed);
      std::vector<uint8_t> hash(digest, digest + kDigestSize);
      XorSlice(std::span(hash.data(), d), compBytes);
      return hash;
    }
  }
}

}  // namespace

std::vector<uint8_t> GenerateHash(block b, int64_t difficulty, platform::Output& out) {
  b.Nonce.clear();
  const std::vector<uint8_t> prefix = ToBytes(b);
  return Search(prefix, difficulty, out, keccak::Fastest(prefix.size()), BestTryLinesWriter());
}

std::vector<uint8_t> GenerateHash(block b, int64_t difficulty, platform::Output& out,
                                  const keccak::Kernel& kernel, const TryLinesWriter& writer) {
  b.Nonce.clear();
  return Search(ToBytes(b), difficulty, out, kernel, writer);
}

}  // namespace chain
