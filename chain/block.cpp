#include "chain/block.h"

#include <algorithm>

#include "search/search.h"
#include "search/trylines.h"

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
  char* const start = out.Claim(search::CheckLineSize(a.size()));
  out.Commit(search::WriteCheckLine(a, start) - start);
  return std::all_of(a.begin(), a.end(), [](uint8_t byte) { return byte == 0; });
}

std::vector<uint8_t> GenerateHash(block b, int64_t difficulty, platform::Output& out) {
  b.Nonce.clear();
  const std::vector<uint8_t> prefix = ToBytes(b);
  const size_t d = static_cast<size_t>(std::clamp<int64_t>(difficulty, 0, search::kDigestSize));

  // The target is the text "0x00" once per unit of difficulty: the characters, not zero bytes.
  // Only its first d bytes are compared, so at difficulty 4 a digest must begin with "0x00".
  std::vector<uint8_t> compBytes;
  for (size_t i = 0; i < d; ++i) compBytes.insert(compBytes.end(), {'0', 'x', '0', '0'});

  std::vector<uint8_t> hash =
      search::Run(prefix, std::span(compBytes).first(d), out, search::Choice());
  XorSlice(std::span(hash).first(d), compBytes);
  return hash;
}

}  // namespace chain
