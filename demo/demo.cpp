#include "demo/demo.h"

#include <string>
#include <string_view>
#include <utility>

#include "chain/block.h"
#include "hex/hex.h"
#include "keymgmt/keymgmt.h"
#include "platform/console.h"

namespace {

constexpr int64_t AMOUNT = 100;

// Pairs of hex digits to bytes. The only text decoded is a fixed, valid one: no error path.
std::vector<uint8_t> FromHex(std::string_view text) {
  const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  }
  return bytes;
}

}  // namespace

DemoResult RunDemo(int64_t difficulty, platform::Output& out, std::istream& in,
                   keymgmt::KeyGenerator generate) {
  // A first sign of life: XORing a sequence with itself gives zeros.
  std::vector<uint8_t> by1 = FromHex("0001020304");
  const std::vector<uint8_t> by2 = FromHex("0001020304");
  out.Write(hex::Encode(chain::XorSlice(by1, by2)));
  out.Flush();  // must be out before key generation, which may end the process

  const keymgmt::Address addr1 = keymgmt::GenerateAddress(generate);
  const keymgmt::Address addr2 = keymgmt::GenerateAddress(generate);
  const keymgmt::Address addr3 = keymgmt::GenerateAddress(generate);
  const keymgmt::Address addr4 = keymgmt::GenerateAddress(generate);

  // Sender text, receiver text, then the transaction: ta1's timestamp is the earlier one.
  std::string src = keymgmt::GetAddress(addr3);
  std::string dst = keymgmt::GetAddress(addr1);
  const chain::transaction ta1 = chain::NewTransaction(std::move(src), std::move(dst), AMOUNT);
  src = keymgmt::GetAddress(addr2);
  dst = keymgmt::GetAddress(addr4);
  const chain::transaction ta2 = chain::NewTransaction(std::move(src), std::move(dst), AMOUNT);

  chain::block b1;
  chain::AddTransaction(b1, ta1);
  chain::AddTransaction(b1, ta2);

  std::vector<uint8_t> hash = chain::GenerateHash(b1, difficulty, out);
  out.Write("Hash found:\n\n" + hex::Encode(hash) + "\n\n");
  out.Flush();

  platform::AwaitLine(in);
  return {std::move(b1), std::move(hash)};
}
