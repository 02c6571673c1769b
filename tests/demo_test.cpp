#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "fatal_line.h"
#include "keymgmt/keymgmt.h"
#include "nonces.h"
#include "platform/console.h"
#include "platform/output.h"
#include "reference.h"

namespace {

// Records the address text of every key it hands out, in order, so a test can tell which
// participant is which.
std::vector<std::string> made;
keymgmt::KeyPair Recording() {
  keymgmt::KeyPair pair = keymgmt::GenerateRsaKey();
  if (pair.key) made.push_back(keymgmt::GetAddress({pair.exponent, pair.key, pair.modulus}));
  return pair;
}

keymgmt::KeyPair Failing() { return {.error = "injected key failure"}; }

TEST(RunDemo, PrintsTheWholeRunAndWaitsForALine) {
  made.clear();
  search::SetNoncesDrawn(0);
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
  // A file by name: where a death test runs in a new process (Windows), that process opens it anew.
  // Relative, so that it lands in the working directory CTest gives: the build tree.
  const std::filesystem::path path = "powledger_demo_test_key_failure";
  EXPECT_EXIT(
      {
        std::FILE* file = std::fopen(path.string().c_str(), "wb");
        if (file == nullptr) std::abort();
        platform::Output out(platform::FdSink(fileno(file)));
        std::istringstream in("\n");
        RunDemo(0, out, in, Failing);
      },
      ::testing::ExitedWithCode(1), IsFatalLine("injected key failure"));
  std::ifstream written(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "0000000000");
  written.close();
  std::filesystem::remove(path);
}

}  // namespace
