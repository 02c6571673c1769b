// Every kernel keeps the calling convention: called with each callee-saved register and the stack
// pointer set to known values, it leaves them so, and writes nothing above the stack pointer. The
// compiler sees to that for C++ kernels; the assembly kernels must do it themselves, and a caller
// that happens not to rely on one register would not notice one they forget.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "keccak/keccak.h"
#include "kernels.h"
#include "platform/cpu.h"

namespace {

struct CalleeSaved {
  uint64_t x[11];  // x19 to x29
  uint64_t d[8];   // d8 to d15: the low halves of v8 to v15
  uint64_t sp;
};
static_assert(sizeof(CalleeSaved) == 160);  // the offsets callee_saved_aarch64.S uses

}  // namespace

extern "C" void callee_saved_call(void (*kernel)(), const uint64_t args[4],
                                  const CalleeSaved* before, CalleeSaved* after);

namespace {

using keccak::Kernel;
using keccak::kSha3_512DigestWords;
using keccak::kSha3_512RateWords;
using keccak::kStateWords;

// A stack of the test's own for the kernel, and above its top, where the caller's frame would
// be, words that the kernel must leave alone.
class Stack {
 public:
  static constexpr size_t kWords = 8192;  // 64 KiB, many times a kernel's frame
  static constexpr size_t kAbove = 8;
  static constexpr uint64_t kFill = 0xA5A5'5A5A'A5A5'5A5A;

  Stack() : words_(kWords + kAbove + 2, kFill) {}
  uint64_t top() {  // 16-byte aligned, as the calling convention keeps sp
    const auto at = reinterpret_cast<uintptr_t>(&words_[kWords]);
    return at / 16 * 16;
  }
  bool AboveUntouched() {
    const auto* above = reinterpret_cast<const uint64_t*>(top());
    for (size_t i = 0; i < kAbove; ++i) {
      if (above[i] != kFill) return false;
    }
    return true;
  }

 private:
  std::vector<uint64_t> words_;
};

// Distinct values, none a small number or an address the kernel might hold by chance.
CalleeSaved Known(uint64_t sp) {
  CalleeSaved r{};
  for (int i = 0; i < 11; ++i) r.x[i] = 0x1900'C0DE'0000'0000 + (static_cast<uint64_t>(i) << 40);
  for (int i = 0; i < 8; ++i) r.d[i] = 0xD800'F00D'0000'0000 + (static_cast<uint64_t>(i) << 40);
  r.sp = sp;
  return r;
}

void ExpectSame(const CalleeSaved& after, const CalleeSaved& before) {
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(after.x[i], before.x[i]) << "x" << 19 + i << " not restored";
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(after.d[i], before.d[i]) << "d" << 8 + i << " not restored";
  }
  EXPECT_EQ(after.sp, before.sp) << "sp not restored";
}

uint64_t Word(int i, int lane) { return (i + 1) * 0x9E37'79B9'7F4A'7C15u ^ lane; }

class CalleeSavedTest : public testing::TestWithParam<std::string_view> {
 protected:
  void SetUp() override {
    kernel_ = keccak::Find(GetParam());
    ASSERT_NE(kernel_, nullptr);
    if (!kernel_->runs_on(platform::Cpu())) GTEST_SKIP() << "this CPU lacks " << GetParam();
  }
  const Kernel* kernel_ = nullptr;
};

// What the kernel should have computed, lane by lane from the portable kernel: not from the kernel
// itself, which, called directly, could break its caller in the very way under test.
TEST_P(CalleeSavedTest, PermuteKeepsThemAndStillComputes) {
  const int lanes = kernel_->lanes;
  std::vector<uint64_t> state(kStateWords * lanes), expected(state.size());
  for (int i = 0; i < kStateWords * lanes; ++i) state[i] = Word(i, 0);
  for (int l = 0; l < lanes; ++l) {
    uint64_t lane[kStateWords];
    for (int i = 0; i < kStateWords; ++i) lane[i] = state[i * lanes + l];
    keccak::PermutePortable(lane);
    for (int i = 0; i < kStateWords; ++i) expected[i * lanes + l] = lane[i];
  }

  Stack stack;
  const CalleeSaved before = Known(stack.top());
  CalleeSaved after{};
  const uint64_t args[4] = {reinterpret_cast<uintptr_t>(state.data()), 0, 0, 0};
  callee_saved_call(reinterpret_cast<void (*)()>(kernel_->permute), args, &before, &after);
  ExpectSame(after, before);
  EXPECT_TRUE(stack.AboveUntouched()) << "wrote above its stack pointer";
  EXPECT_EQ(state, expected);
}

TEST_P(CalleeSavedTest, FinishKeepsThemAndStillComputes) {
  constexpr size_t kBlocks = 2;
  const int lanes = kernel_->lanes;
  std::vector<uint64_t> start(kStateWords), words(kBlocks * kSha3_512RateWords * lanes);
  for (int i = 0; i < kStateWords; ++i) start[i] = Word(i, 1);
  for (size_t i = 0; i < words.size(); ++i) words[i] = Word(static_cast<int>(i), 2);
  std::vector<uint64_t> digest(kSha3_512DigestWords * lanes), expected(digest.size());
  const Kernel& portable = *keccak::Find("portable");
  for (int l = 0; l < lanes; ++l) {
    std::vector<uint64_t> lane_words(kBlocks * kSha3_512RateWords);
    for (size_t i = 0; i < lane_words.size(); ++i) lane_words[i] = words[i * lanes + l];
    portable.finish(start.data(), lane_words.data(), kBlocks, &expected[l * kSha3_512DigestWords]);
  }

  Stack stack;
  const CalleeSaved before = Known(stack.top());
  CalleeSaved after{};
  const uint64_t args[4] = {reinterpret_cast<uintptr_t>(start.data()),
                            reinterpret_cast<uintptr_t>(words.data()), kBlocks,
                            reinterpret_cast<uintptr_t>(digest.data())};
  callee_saved_call(reinterpret_cast<void (*)()>(kernel_->finish), args, &before, &after);
  ExpectSame(after, before);
  EXPECT_TRUE(stack.AboveUntouched()) << "wrote above its stack pointer";
  EXPECT_EQ(digest, expected);
}

std::vector<std::string_view> BuiltNames() {
  std::vector<std::string_view> names;
  for (const Kernel& kernel : keccak::Built()) names.push_back(kernel.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, CalleeSavedTest, testing::ValuesIn(BuiltNames()),
                         [](const testing::TestParamInfo<std::string_view>& info) {
                           std::string name(info.param);  // letters, digits and _ only
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
