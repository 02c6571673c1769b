#include "demo/demo.h"

#include <string>
#include <utility>

#include "chain/block.h"
#include "hex/hex.h"
#include "keymgmt/keymgmt.h"
#include "platform/console.h"

namespace {

constexpr int64_t AMOUNT = 100;

}  // namespace

DemoResult RunDemo(int64_t difficulty, platform::Output& out, std::istream& in,
                   keymgmt::KeyGenerator generate) {
  // A first sign of life: XORing a sequence with itself gives zeros. The text is fixed and valid,
  // so a decoding error is ignored.
  std::vector<uint8_t> by1 = hex::Decode("0001020304").bytes;
  const std::vector<uint8_t> by2 = hex::Decode("0001020304").bytes;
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
