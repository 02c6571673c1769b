#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fatal_line.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/fatal.h"
#include "platform/output.h"

namespace platform {
namespace {

TEST(FatalLine, DatesTheTextWithLocalTime) {
  PointInTime t{2026, 3, 7, 4, 5, 9, 123, 3600, "CET", 0};
  EXPECT_EQ(FatalLine(t, "key generation failed"), "2026/03/07 04:05:09 key generation failed\n");
  t = {2026, 12, 31, 23, 59, 59, 0, 0, "", 0};
  EXPECT_EQ(FatalLine(t, ""), "2026/12/31 23:59:59 \n");
}

TEST(Fatal, WritesTheDatedLineAndExitsWithOne) {
  EXPECT_EXIT(Fatal("it broke"), ::testing::ExitedWithCode(1), IsFatalLine("it broke"));
}

TEST(Cpu, CapDropsEveryFeatureAboveItsLevel) {
  const CpuFeatures all{.avx2 = true, .avx512f = true, .avx512dq = true, .avx512bw = true};
  const CpuFeatures no_avx512{.avx2 = true};
  const CpuFeatures arm{.neon = true, .sha3 = true};
  struct Case {
    CpuFeatures detected;
    Isa cap;
    CpuFeatures capped;
  } cases[] = {
      {all, Isa::kAvx512, all},
      {all, Isa::kAvx2, no_avx512},
      {all, Isa::kPortable, {}},
      {no_avx512, Isa::kAvx512, no_avx512},
      {{.avx512f = true}, Isa::kAvx512, {.avx512f = true}},
      {arm, Isa::kAvx512, arm},
      {arm, Isa::kAvx2, arm},  // AArch64 has no level between its vector code and the portable
      {arm, Isa::kPortable, {}},
  };
  const auto text = [](const CpuFeatures& f) {
    return std::to_string(f.avx2) + std::to_string(f.avx512f) + std::to_string(f.avx512dq) +
           std::to_string(f.avx512bw) + std::to_string(f.neon) + std::to_string(f.sha3);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.detected) + " capped at " + std::to_string(static_cast<int>(c.cap)));
    EXPECT_EQ(text(Capped(c.detected, c.cap)), text(c.capped));
  }
}

TEST(Cpu, ReportsWhatTheCpuHasWithinTheBuildsCap) {
  EXPECT_EQ(&Cpu(), &Cpu()) << "asked more than once";
  const CpuFeatures& cpu = Cpu();
  EXPECT_TRUE(!cpu.avx512bw || cpu.avx512f);
  EXPECT_TRUE(!cpu.avx512dq || cpu.avx512f);
  EXPECT_TRUE(!cpu.sha3 || cpu.neon);
  if (MaxIsa() < Isa::kAvx512) {
    EXPECT_FALSE(cpu.avx512f || cpu.avx512dq || cpu.avx512bw);
  }
  if (MaxIsa() < Isa::kAvx2) {
    EXPECT_FALSE(cpu.avx2 || cpu.neon || cpu.sha3);
  }
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (MaxIsa() >= Isa::kAvx2) {
    EXPECT_EQ(cpu.avx2, __builtin_cpu_supports("avx2") != 0);
  }
  if (MaxIsa() >= Isa::kAvx512) {
    EXPECT_EQ(cpu.avx512f, __builtin_cpu_supports("avx512f") != 0);
    EXPECT_EQ(cpu.avx512dq, __builtin_cpu_supports("avx512dq") != 0);
    EXPECT_EQ(cpu.avx512bw, __builtin_cpu_supports("avx512bw") != 0);
  }
#endif
}

TEST(Output, DeliversEverythingInOrderInLargePieces) {
  std::vector<std::string> pieces;
  {
    Output out([&](std::string_view s) { pieces.emplace_back(s); }, 8);
    out.Write("abc");
    out.Write("def");
    EXPECT_TRUE(pieces.empty()) << "nothing reaches the sink before the buffer fills";
    out.Write("gh");  // fills it exactly
    out.Write("i");
    out.Write("0123456789");  // larger than the buffer: passes straight through
    char* p = out.Claim(3);
    p[0] = 'x';
    p[1] = 'y';
    out.Commit(2);
  }  // the destructor flushes
  EXPECT_EQ(pieces, (std::vector<std::string>{"abcdefgh", "i", "0123456789", "xy"}));
}

TEST(Output, FlushOfAnEmptyBufferWritesNothing) {
  int calls = 0;
  Output out([&](std::string_view) { ++calls; }, 16);
  out.Flush();
  out.Write("");
  out.Flush();
  EXPECT_EQ(calls, 0);
}

TEST(FdSink, WritesEveryByteToTheDescriptor) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  FdSink(fileno(file))(big);

  std::string back(big.size() + 1, '\0');
  std::rewind(file);
  ASSERT_EQ(std::fread(back.data(), 1, back.size(), file), big.size());
  back.resize(big.size());
  EXPECT_TRUE(back == big);
  std::fclose(file);
}

// Errors other than a closed reader drop the bytes: the sink returns, and the process goes on.
TEST(FdSink, IgnoresErrorsOtherThanAClosedReader) {
#if defined(_WIN32)
  std::FILE* read_only = std::fopen("NUL", "r");
#else
  std::FILE* read_only = std::fopen("/dev/null", "r");
#endif
  ASSERT_NE(read_only, nullptr);
  struct Case {
    const char* name;
    int fd;
  } cases[] = {{"no such descriptor", -1}, {"a descriptor open for reading", fileno(read_only)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          FdSink(c.fd)("nobody hears this");
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
  std::fclose(read_only);
}

TEST(AwaitLine, ReadsUpToAndIncludingTheFirstLineFeedOrTheEnd) {
  struct Case {
    std::string input, left;
  } cases[] = {{"\n", ""}, {"yes\nmore\n", "more\n"}, {"no line feed", ""}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    AwaitLine(in);
    in.clear();
    std::string left(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(left, c.left);
  }
}

}  // namespace
}  // namespace platform
