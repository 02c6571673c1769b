#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "chain/nonces.h"
#include "demo.h"
#include "keymgmt/keymgmt.h"
#include "platform/console.h"
#include "reference.h"

namespace {

// Records the address text of every key it hands out, in order, so a test can tell which
// participant is which.
std::vector<std::string> made;
keymgmt::KeyPair Recording() {
  keymgmt::KeyPair pair = keymgmt::GenerateRsaKey();
  BIGNUM* n = nullptr;
  if (!pair.key || EVP_PKEY_get_bn_param(pair.key.get(), OSSL_PKEY_PARAM_RSA_N, &n) != 1) {
    return pair;
  }
  made.push_back(keymgmt::GetAddress({0, pair.key, std::shared_ptr<const BIGNUM>(n, BN_free)}));
  return pair;
}

keymgmt::KeyPair Failing() { return {nullptr, "injected key failure"}; }

TEST(RunDemo, PrintsTheWholeRunAndWaitsForALine) {
  made.clear();
  chain::SetNoncesDrawn(0);
  std::string text;
  std::istringstream in("go\nleft over");
  DemoResult result;
  {
    platform::Output out([&](std::string_view s) { text.append(s); });
    result = RunDemo(2, out, in, Recording);
  }

  // Third participant pays the first, second pays the fourth; the first transfer is older.
  ASSERT_EQ(made.size(), 4u);
  const chain::block& b1 = result.b1;
  ASSERT_EQ(b1.Transactions.size(), 2u);
  EXPECT_EQ(b1.Transactions[0].Src, made[2]);
  EXPECT_EQ(b1.Transactions[0].Dst, made[0]);
  EXPECT_EQ(b1.Transactions[1].Src, made[1]);
  EXPECT_EQ(b1.Transactions[1].Dst, made[3]);
  for (const chain::transaction& t : b1.Transactions) EXPECT_EQ(t.Amount, 100);
  EXPECT_LT(b1.Transactions[0].Timestamp.monotonic_ns, b1.Transactions[1].Timestamp.monotonic_ns);
  EXPECT_TRUE(b1.Nonce.empty());

  // Every try as the plain search prints it, then the result; input read to the first line feed.
  const reference::Search plain = reference::SearchPlainly(b1, 2, 0);
  EXPECT_EQ(result.hash, plain.hash);
  EXPECT_TRUE(text ==
              "0000000000" + plain.output + "Hash found:\n\n" + reference::Hex(plain.hash) + "\n\n")
      << text.substr(0, 300);
  EXPECT_TRUE(reference::Hex(result.hash).starts_with("0000"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "left over");
}

TEST(RunDemo, EndsNormallyWhenInputIsAtItsEnd) {
  std::string text;
  std::istringstream in("");
  {
    platform::Output out([&](std::string_view s) { text.append(s); });
    RunDemo(0, out, in);
  }
  EXPECT_TRUE(text.ends_with("\n\n"));
  EXPECT_NE(text.find("Hash found:\n\n"), std::string::npos);
}

TEST(RunDemo, KeyFailureLeavesOnlyTheXorCheckOnOutput) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EXIT(
      {
        platform::Output out(platform::FdSink(fileno(file)));
        std::istringstream in("\n");
        RunDemo(0, out, in, Failing);
      },
      ::testing::ExitedWithCode(1),
      "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} injected key failure\n$");
  char written[64] = {};
  EXPECT_EQ(pread(fileno(file), written, sizeof written, 0), 10);
  EXPECT_STREQ(written, "0000000000");
  std::fclose(file);
}

}  // namespace
