/*
 * Checks the platform layer against fixed expectations: the dated line written before a fatal
 * exit, the choice of CPU features, buffered output, the descriptor sink and the wait for a line.
 * The rules for CPU features are tested as functions over made-up register words, so they do not
 * depend on the machine running the tests; one test alone asks the real processor. Where code ends
 * the process, or must be shown not to, it runs in a gtest death-test child whose exit status
 * carries the result.
 */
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
  // The 123 ns, the offset and the zone name must not show up in the line, and single digits are
  // padded to two.
  PointInTime t{2026, 3, 7, 4, 5, 9, 123, 3600, "CET", 0};
  EXPECT_EQ(FatalLine(t, "key generation failed").view(),
            "2026/03/07 04:05:09 key generation failed\n");
  t = {2026, 12, 31, 23, 59, 59, 0, 0, "", 0};
  EXPECT_EQ(FatalLine(t, "").view(), "2026/12/31 23:59:59 \n");
}

// The line's fixed room: a longer text loses its end, never a character's part or the line feed.
TEST(FatalLine, CutsATooLongTextBetweenCharacters) {
  const PointInTime t{2026, 3, 7, 4, 5, 9, 0, 0, "", 0};
  const std::string stamp = "2026/03/07 04:05:09 ";
  // The stamp takes 20 bytes and the line feed one; room is what remains for the text, and fill is
  // one byte less. So fill plus a two-byte character makes room + 1 bytes: the whole character
  // must go, leaving fill.
  const size_t room = FatalText::kCapacity - stamp.size() - 1;
  const std::string fill(room - 1, 'x');
  struct Case {
    const char* name;
    std::string text, kept;
  } cases[] = {
      {"fits exactly", fill + "y", fill + "y"},
      {"one byte over", fill + "yz", fill + "y"},
      {"far over", std::string(3 * room, 'x'), std::string(room, 'x')},
      {"two-byte character across the end", fill + "\xC3\xBC", fill},
      {"two-byte character at the end", fill.substr(1) + "\xC3\xBC!", fill.substr(1) + "\xC3\xBC"},
      {"four-byte character across the end", fill.substr(2) + "\xF0\x9F\x94\x91", fill.substr(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FatalText line = FatalLine(t, c.text);
    EXPECT_TRUE(line.view() == stamp + c.kept + "\n") << line.size << " bytes";
  }
}

TEST(Fatal, WritesTheDatedLineAndExitsWithOne) {
  // The last argument is matched against the child's standard error, so the text is checked along
  // with the status.
  EXPECT_EXIT(Fatal("it broke"), ::testing::ExitedWithCode(1), IsFatalLine("it broke"));
}

// The features as six digits: avx2, avx512f, avx512dq, avx512bw, neon, sha3.
std::string Text(const CpuFeatures& f) {
  return std::to_string(f.avx2) + std::to_string(f.avx512f) + std::to_string(f.avx512dq) +
         std::to_string(f.avx512bw) + std::to_string(f.neon) + std::to_string(f.sha3);
}

// Each feature needs the CPU's bit and the OS's saving of its registers: XCR0's xmm and ymm
// state (bits 1-2) for AVX2, and the opmask and both zmm states (bits 5-7) as well for AVX-512.
TEST(Cpu, X86FeaturesNeedTheCpusBitsAndTheRegisterStateTheOsSaves) {
  // Without OSXSAVE the instruction that reads XCR0 is not available, so that case passes 0 as the
  // state.
  constexpr uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28, kLeaf1 = kOsxsave | kAvx;
  constexpr uint32_t kAvx2 = 1u << 5, kF = 1u << 16, kDq = 1u << 17, kBw = 1u << 30;
  constexpr uint32_t kAll = kAvx2 | kF | kDq | kBw;
  constexpr uint64_t kX87 = 1, kXmm = 2, kYmm = 4, kOpmask = 0x20, kZmmHigh = 0x40, kZmm16 = 0x80;
  // 0xE7 is all six bits together: 7 for x87, xmm and ymm, plus 0xE0 for the opmask and both zmm
  // parts. Clearing one of the upper three must leave AVX2 on, while clearing xmm or ymm must turn
  // everything off.
  constexpr uint64_t kAvxState = kX87 | kXmm | kYmm, kAvx512State = 0xE7;
  struct Case {
    const char* name;
    X86Words words;
    const char* features;
  } cases[] = {
      {"AVX-512 with all its state", {kLeaf1, kAll, kAvx512State}, "111100"},
      {"XCR0's higher bits ignored", {kLeaf1, kAll, kAvx512State | 0x2FF00}, "111100"},
      {"no zmm state at all", {kLeaf1, kAll, kAvxState}, "100000"},
      {"no opmask state", {kLeaf1, kAll, kAvx512State & ~kOpmask}, "100000"},
      {"no state of zmm0-15's upper halves", {kLeaf1, kAll, kAvx512State & ~kZmmHigh}, "100000"},
      {"no state of zmm16-31", {kLeaf1, kAll, kAvx512State & ~kZmm16}, "100000"},
      {"no ymm state", {kLeaf1, kAll, kAvx512State & ~kYmm}, "000000"},
      {"no xmm state", {kLeaf1, kAll, kAvx512State & ~kXmm}, "000000"},
      {"an OS without XSAVE", {kAvx, kAll, 0}, "000000"},
      {"a CPU without AVX", {kOsxsave, kAll, kAvx512State}, "000000"},
      {"AVX2 alone", {kLeaf1, kAvx2, kAvx512State}, "100000"},
      {"AVX-512F without DQ and BW", {kLeaf1, kAvx2 | kF, kAvx512State}, "110000"},
      {"AVX-512F and DQ", {kLeaf1, kAvx2 | kF | kDq, kAvx512State}, "111000"},
      {"AVX-512F and BW", {kLeaf1, kAvx2 | kF | kBw, kAvx512State}, "110100"},
      {"DQ and BW without F", {kLeaf1, kAvx2 | kDq | kBw, kAvx512State}, "100000"},
      {"no leaf 7", {kLeaf1, 0, kAvx512State}, "000000"},
      {"nothing", {}, "000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(FromX86Words(c.words)), c.features);
  }
}

TEST(Cpu, Aarch64FeaturesComeFromTheHardwareCapabilities) {
  // The SHA-512 bit is no substitute for the SHA3 one: with kFp and kAsimd it still gives 000010.
  constexpr uint64_t kFp = 1, kAsimd = 1 << 1, kAes = 1 << 3, kSha3 = 1 << 17, kSha512 = 1 << 21;
  struct Case {
    uint64_t hwcap;
    const char* features;
  } cases[] = {
      {kFp | kAsimd | kAes | kSha3 | kSha512, "000011"},
      {kFp | kAsimd, "000010"},
      {kFp | kAsimd | kSha512, "000010"},
      {kSha3, "000000"},  // the SHA3 instructions are Advanced SIMD ones
      {kFp, "000000"},
      {0, "000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hwcap);
    EXPECT_EQ(Text(FromHwcap(c.hwcap)), c.features);
  }
}

TEST(Cpu, CapDropsEveryFeatureAboveItsLevel) {
  const CpuFeatures all{.avx2 = true, .avx512f = true, .avx512dq = true, .avx512bw = true};
  const CpuFeatures no_avx512{.avx2 = true};
  const CpuFeatures arm{.neon = true, .sha3 = true};
  // A cap takes features away and adds none: avx512f detected alone stays alone at kAvx512,
  // without gaining avx2.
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
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.detected) + " capped at " + std::to_string(static_cast<int>(c.cap)));
    EXPECT_EQ(Text(Capped(c.detected, c.cap)), Text(c.capped));
  }
}

TEST(Cpu, ReportsWhatTheCpuHasWithinTheBuildsCap) {
  EXPECT_EQ(&Cpu(), &Cpu()) << "asked more than once";
  const CpuFeatures& cpu = Cpu();
  // Each of these three lines is an implication: the first feature may be set only if the second
  // is.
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
  // The build's cap can hide a feature the processor has, so the two answers are comparable only
  // where the cap lets it through.
  if (MaxIsa() >= Isa::kAvx2) {
    // The builtin says yes with a positive int that need not be 1, so without != 0 a yes could
    // compare unequal to true.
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
    // The sink keeps its own copy of each piece, since a string_view owns nothing and the buffer
    // behind it is filled again.
    Output out([&](std::string_view s) { pieces.emplace_back(s); }, 8);
    out.Write("abc");
    out.Write("def");
    EXPECT_TRUE(pieces.empty()) << "nothing reaches the sink before the buffer fills";
    out.Write("gh");  // fills it exactly
    // This byte is still in the buffer when the ten-byte write arrives, and must reach the sink
    // first to keep the order.
    out.Write("i");
    out.Write("0123456789");  // larger than the buffer: passes straight through
    // Three bytes are claimed but two committed, so the last piece is xy, without the unused third
    // byte.
    char* p = out.Claim(3);
    p[0] = 'x';
    p[1] = 'y';
    out.Commit(2);
  }  // the destructor flushes
  EXPECT_EQ(pieces, (std::vector<std::string>{"abcdefgh", "i", "0123456789", "xy"}));
}

// Without throwing, which may need memory that is not there either.
TEST(Output, ABufferThatCannotBeHadIsFatal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reports an impossible size instead of failing it";
#endif
  // 2^62 bytes is more than a 64-bit process can address, so the allocation cannot succeed.
  EXPECT_EXIT(Output([](std::string_view) {}, size_t{1} << 62), ::testing::ExitedWithCode(1),
              IsFatalLine("out of memory"));
}

TEST(Output, FlushOfAnEmptyBufferWritesNothing) {
  int calls = 0;
  // The counter is declared before out and so outlives it: out's destructor can still call the
  // sink safely.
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
  // The letters repeat every 26 bytes, and no power of two is a multiple of 26. If a block of such
  // a size were lost or repeated, the letters after it would no longer match.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  FdSink(fileno(file))(big);

  // One byte longer than what was sent, so that a surplus byte shows as a larger count from fread.
  std::string back(big.size() + 1, '\0');
  // The sink's writes moved the descriptor's position to the end, so the stream must go back
  // before reading.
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
    // The child reaches _Exit(0) only if the sink returns; a sink that ended the process with
    // another status would fail the check.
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
    // Collects what AwaitLine left behind: of two lines the second must be whole, and an input
    // without a line feed must be used up.
    std::string left(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(left, c.left);
  }
}

}  // namespace
}  // namespace platform
