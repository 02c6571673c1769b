#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "part_names.h"
#include "platform/cpu.h"
#include "reference.h"
#include "search/trylines.h"
#include "writers.h"

namespace search {
namespace {

using Bytes = std::vector<uint8_t>;

// "0x00" repeated, as the search builds it, cut to the checked length.
Bytes Pattern(size_t checked) {
  Bytes pattern;
  while (pattern.size() < checked) pattern.insert(pattern.end(), {'0', 'x', '0', '0'});
  pattern.resize(checked);
  return pattern;
}

// Digests that differ in every byte and from each other; the one at `passing` (if any) begins
// with the pattern, so its check line shows zeros.
Bytes Digests(int count, const Bytes& pattern, int passing) {
  Bytes digests(count * kDigestSize);
  for (size_t i = 0; i < digests.size(); ++i) digests[i] = static_cast<uint8_t>(i * 167 + 13);
  if (passing >= 0) std::copy(pattern.begin(), pattern.end(), &digests[passing * kDigestSize]);
  return digests;
}

// The lines as the text says them, built by hand, the hex through printf: no code shared with
// the writers.
std::string Expected(const Bytes& digests, int count, const Bytes& pattern, int* passed) {
  std::string text;
  *passed = -1;
  for (int i = 0; i < count && *passed < 0; ++i) {
    const Bytes digest(&digests[i * kDigestSize], &digests[(i + 1) * kDigestSize]);
    Bytes checked(digest.begin(), digest.begin() + pattern.size());
    bool zero = true;
    for (size_t k = 0; k < checked.size(); ++k) zero &= (checked[k] ^= pattern[k]) == 0;
    text += "\x1b[2K\r" + reference::Hex(digest) +
            "\nChecking if all zero: " + reference::Hex(checked) + "\n";
    if (zero) *passed = i;
  }
  return text;
}

class TryLines : public testing::TestWithParam<std::string_view> {
 protected:
  void SetUp() override {
    for (const TryLinesWriter& w : TryLinesWriters()) {
      if (w.name == GetParam()) writer_ = &w;
    }
    if (writer_ == nullptr) GTEST_SKIP() << "writer " << GetParam() << " is not in this build";
    if (!writer_->runs_on(platform::Cpu())) GTEST_SKIP() << "this CPU lacks " << GetParam();
  }
  const TryLinesWriter* writer_ = nullptr;
};

TEST_P(TryLines, WritesBothLinesOfEachTryUpToTheFirstPass) {
  constexpr int kCount = 8;
  constexpr char kCanary = '~';
  for (size_t checked : {0, 1, 2, 4, 31, 32, 33, 63, 64}) {
    const Bytes pattern = Pattern(checked);
    for (int passing : {-1, 0, 3, 7}) {
      SCOPED_TRACE(testing::Message() << "checked " << checked << ", passing " << passing);
      const Bytes digests = Digests(kCount, pattern, passing);
      int expected_passed = 0;
      const std::string expected = Expected(digests, kCount, pattern, &expected_passed);

      const size_t room = kCount * TryLinesSize(checked) + kTryLinesSlack;
      std::string buffer(room + 64, kCanary);
      const TryLinesWritten written =
          writer_->write(digests.data(), kCount, pattern, buffer.data());
      EXPECT_EQ(written.passed, expected_passed);
      ASSERT_EQ(written.size, expected.size());
      EXPECT_EQ(buffer.substr(0, written.size), expected);
      EXPECT_EQ(buffer.substr(room), std::string(64, kCanary)) << "wrote past the room it asks for";
    }
  }
}

// A digest that begins with zero bytes is not a pass: the pattern is the text "0x00".
TEST_P(TryLines, ZeroBytesDoNotPass) {
  const Bytes pattern = Pattern(4);
  const Bytes digests(2 * kDigestSize, 0);
  std::string buffer(2 * TryLinesSize(4) + kTryLinesSlack, '\0');
  const TryLinesWritten written = writer_->write(digests.data(), 2, pattern, buffer.data());
  EXPECT_EQ(written.passed, -1);
  EXPECT_EQ(buffer.substr(kProgressLineSize, CheckLineSize(4)), "Checking if all zero: 30783030\n");
}

// Against the portable writer, on digests of every byte value, in batches of the kernels' widths
// with the pass at each place, for every checked length.
TEST_P(TryLines, WritesWhatThePortableWriterDoes) {
  const TryLinesWriter& portable = TryLinesWriters().front();
  uint64_t seed = 0x243f6a8885a308d3;  // digits of pi: any fixed stream of bytes will do
  const auto next_byte = [&seed] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint8_t>(seed >> 56);
  };
  for (int count : {1, 4, 5, 8, 9}) {
    for (size_t checked = 0; checked <= kDigestSize; ++checked) {
      const Bytes pattern = Pattern(checked);
      for (int passing = -1; passing < count; ++passing) {
        SCOPED_TRACE(testing::Message()
                     << count << " digests, checked " << checked << ", passing " << passing);
        Bytes digests(count * kDigestSize);
        for (uint8_t& byte : digests) byte = next_byte();
        if (passing >= 0)
          std::copy(pattern.begin(), pattern.end(), &digests[passing * kDigestSize]);

        const size_t room = count * TryLinesSize(checked) + kTryLinesSlack;
        std::string expected(room, '\0'), actual(room, '\0');
        const TryLinesWritten want =
            portable.write(digests.data(), count, pattern, expected.data());
        const TryLinesWritten got = writer_->write(digests.data(), count, pattern, actual.data());
        EXPECT_EQ(got.passed, want.passed);
        ASSERT_EQ(got.size, want.size);
        ASSERT_EQ(actual.substr(0, got.size), expected.substr(0, want.size));
      }
    }
  }
}

// Every writer of search/parts.txt, in any build: one not built here shows as skipped
// (TryLinesWriters.EveryBuiltWriterIsTestedByName checks that the build holds no other).
constexpr std::string_view kWriterNames[] = {
#include "all_writer_names.inc"
};

INSTANTIATE_TEST_SUITE_P(Writers, TryLines, testing::ValuesIn(kWriterNames), PartTestName);

TEST(TryLinesWriters, PortableFirstAndRunsAnywhere) {
  ASSERT_FALSE(TryLinesWriters().empty());
  EXPECT_EQ(TryLinesWriters().front().name, "portable");
  EXPECT_TRUE(TryLinesWriters().front().runs_on(platform::CpuFeatures{}));
}

TEST(TryLinesWriters, EveryBuiltWriterIsTestedByName) {
  for (const TryLinesWriter& writer : TryLinesWriters()) {
    EXPECT_NE(std::find(std::begin(kWriterNames), std::end(kWriterNames), writer.name),
              std::end(kWriterNames))
        << writer.name << " is missing from kWriterNames";
  }
}

}  // namespace
}  // namespace search
