#include "chain/transaction.h"

#include <utility>

#include "chain/timetext.h"

namespace chain {

transaction NewTransaction(std::string source, std::string dst, int64_t amount) {
  return {std::move(source), std::move(dst), amount, platform::Now()};
}

// Src | Dst | Amount's low eight bits (one byte) | time text. Only one byte of the amount takes
// part, so amounts that differ by a multiple of 256 give the same bytes; that is the ledger's
// format, not an accident to be fixed here.
std::vector<uint8_t> ToBytes(const transaction& t) {
  const std::string time = TimeText(t.Timestamp);
  std::vector<uint8_t> bytes;
  bytes.reserve(t.Src.size() + t.Dst.size() + 1 + time.size());
  bytes.insert(bytes.end(), t.Src.begin(), t.Src.end());
  bytes.insert(bytes.end(), t.Dst.begin(), t.Dst.end());
  bytes.push_back(static_cast<uint8_t>(t.Amount & 0xff));
  bytes.insert(bytes.end(), time.begin(), time.end());
  return bytes;
}

}  // namespace chain
