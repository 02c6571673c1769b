#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain/block.h"
#include "chain/hex.h"
#include "chain/nonces.h"
#include "chain/timetext.h"
#include "chain/transaction.h"
#include "reference.h"

namespace chain {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

platform::PointInTime At(int32_t nanosecond, int32_t offset, std::string zone, int64_t mono) {
  return {2026, 12, 15, 3, 23, 27, nanosecond, offset, std::move(zone), mono};
}

platform::PointInTime EarlyMidnight() {
  platform::PointInTime t = At(0, 0, "LMT", 0);
  t.year = 987;
  t.month = 1;
  t.day = 2;
  t.hour = t.minute = t.second = 0;
  return t;
}

struct Captured {
  std::string text;
  platform::Output out{[this](std::string_view bytes) { text.append(bytes); }, 4096};
  std::string Take() {
    out.Flush();
    return std::move(text);
  }
};

TEST(TimeText, FormatsEveryField) {
  struct Case {
    platform::PointInTime t;
    std::string text;
  } cases[] = {
      {At(500'000'000, 3600, "CET", 12'345'678), "2026-12-15 03:23:27.5 +0100 CET m=+0.012345678"},
      {At(0, 0, "UTC", 1'000'000'000), "2026-12-15 03:23:27 +0000 UTC m=+1.000000000"},
      {At(120, -12600, "NST", 999), "2026-12-15 03:23:27.00000012 -0330 NST m=+0.000000999"},
      {At(999'999'999, 19800, "IST", 0), "2026-12-15 03:23:27.999999999 +0530 IST m=+0.000000000"},
      {At(10, 20700, "", 123'456'789'012),
       "2026-12-15 03:23:27.00000001 +0545 +0545 m=+123.456789012"},
      {At(0, -9000, "", -1'500'000'000), "2026-12-15 03:23:27 -0230 -0230 m=-1.500000000"},
      {EarlyMidnight(), "0987-01-02 00:00:00 +0000 LMT m=+0.000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimeText(c.t), c.text);
  }
}

TEST(Transaction, LaterTransactionsHaveLaterMonotonicReadings) {
  const transaction first = NewTransaction("a", "b", 1);
  const transaction second = NewTransaction("a", "b", 1);
  EXPECT_GT(second.Timestamp.monotonic_ns, first.Timestamp.monotonic_ns);
}

TEST(Transaction, ByteFormIsSourceDestinationLowAmountByteAndTimeText) {
  const platform::PointInTime t = At(250'000'000, 3600, "CET", 7'000'000'001);
  const std::string time = "2026-12-15 03:23:27.25 +0100 CET m=+7.000000001";
  struct Case {
    int64_t amount;
    uint8_t byte;
  } cases[] = {{100, 0x64}, {356, 0x64}, {-156, 0x64}, {0, 0x00}, {255, 0xff}, {-1, 0xff}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    Bytes expected = FromText("AB");
    expected.push_back(c.byte);
    const Bytes time_bytes = FromText(time);
    expected.insert(expected.end(), time_bytes.begin(), time_bytes.end());
    EXPECT_EQ(ToBytes(transaction{"A", "B", c.amount, t}), expected);
  }
}

TEST(Block, ByteFormIsTransactionsInOrderThenNonce) {
  const transaction t1{"src1", "dst1", 100, At(0, 0, "UTC", 1)};
  const transaction t2{"src2", "dst2", 100, At(5, 0, "UTC", 2)};
  block b;
  EXPECT_TRUE(ToBytes(b).empty());

  b.Nonce = {1, 2, 3};
  EXPECT_EQ(ToBytes(b), (Bytes{1, 2, 3}));

  AddTransaction(b, t1);
  AddTransaction(b, t2);
  Bytes expected = ToBytes(t1);
  const Bytes second = ToBytes(t2);
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), {1, 2, 3});
  EXPECT_EQ(ToBytes(b), expected);

  b.HashPrevious = Bytes(64, 0xaa);
  EXPECT_EQ(ToBytes(b), expected);
}

TEST(Block, AddTransactionKeepsItsOwnCopy) {
  transaction t{"src", "dst", 100, At(0, 0, "UTC", 1)};
  block b;
  AddTransaction(b, t);
  t.Amount = 5;
  ASSERT_EQ(b.Transactions.size(), 1u);
  EXPECT_EQ(b.Transactions[0].Amount, 100);
}

TEST(XorSlice, XorsInPlaceOverTheFirstOperand) {
  struct Case {
    Bytes a, b, result;
  } cases[] = {
      {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}},
      {{0x30, 0x78}, {0x30, 0x78, 0x30, 0x30}, {0, 0}},
      {{0xff, 0x0f}, {0x0f, 0xff}, {0xf0, 0xf0}},
      {{}, {1, 2}, {}},
      {{1, 2, 3}, {1}, {0, 2, 3}},  // a shorter b leaves the rest alone
  };
  for (Case& c : cases) {
    SCOPED_TRACE(reference::Hex(c.a));
    const std::span<uint8_t> r = XorSlice(c.a, c.b);
    EXPECT_EQ(r.data(), c.a.data());
    EXPECT_EQ(r.size(), c.a.size());
    EXPECT_EQ(c.a, c.result);
  }
}

TEST(CheckAllZero, PrintsTheBytesAndTellsWhetherAllAreZero) {
  struct Case {
    Bytes a;
    std::string line;
    bool zero;
  } cases[] = {
      {{}, "Checking if all zero: \n", true},
      {{0, 0, 0, 0}, "Checking if all zero: 00000000\n", true},
      {{0, 0, 0, 1}, "Checking if all zero: 00000001\n", false},
      {{0x30, 0x78, 0xab}, "Checking if all zero: 3078ab\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Captured cap;
    EXPECT_EQ(checkAllZero(c.a, cap.out), c.zero);
    EXPECT_EQ(cap.Take(), c.line);
  }
}

TEST(Hex, MatchesPrintfForEveryLengthAndByte) {
  Bytes bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t n = 0; n <= 70; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Hex(std::span(bytes).first(n)), reference::Hex(std::span(bytes).first(n)));
  }
  EXPECT_EQ(Hex(bytes), reference::Hex(bytes));
}

TEST(Nonces, StreamIsSplitMix64FromSeedZero) {
  // Published first outputs of SplitMix64 seeded with 0.
  EXPECT_EQ(NonceWord(0), 0xe220a8397b1dcdafu);
  EXPECT_EQ(NonceWord(1), 0x6e789e6aa1b965f4u);
  EXPECT_EQ(NonceWord(2), 0x06c45d188009454fu);

  uint8_t nonce[kNonceSize];
  WriteNonce(1, nonce);
  for (int w = 0; w < 8; ++w) {
    for (int b = 0; b < 8; ++b) {
      EXPECT_EQ(nonce[8 * w + b], static_cast<uint8_t>(NonceWord(8 + w) >> (8 * b)));
    }
  }
}

// Every placer against the stream word by word, for the kernels' lane counts and every byte
// offset of the nonce within a word; words outside the nonce's must stay as they were.
TEST(Nonces, EveryPlacerPutsTheStreamsNoncesInPlace) {
  constexpr uint64_t kFirst = 1001;
  constexpr uint64_t kUntouched = 0x5a5a5a5a5a5a5a5a;
  for (const NoncePlacer& placer : NoncePlacers()) {
    for (size_t lanes : {1, 4, 5, 8, 9}) {
      for (unsigned shift = 0; shift < 64; shift += 8) {
        SCOPED_TRACE(testing::Message()
                     << placer.name << ", " << lanes << " lanes, shift " << shift);
        uint64_t base[kNonceWords + 1];
        for (size_t i = 0; i <= kNonceWords; ++i) base[i] = (i + 1) * 0x0101010101010101u;
        base[0] &= (uint64_t{1} << shift) - 1;  // the prefix's tail, below the nonce
        if (shift > 0) base[kNonceWords] &= ~uint64_t{0} << shift;  // padding, above it
        // One spare word after the others: a placer must not touch it.
        std::vector<uint64_t> words((kNonceWords + 1) * lanes + 1, kUntouched);
        placer.place(kFirst, {words.data(), base, shift, lanes});
        for (size_t l = 0; l < lanes; ++l) {
          for (size_t i = 0; i <= kNonceWords; ++i) {
            const uint64_t k = (kFirst + l) * kNonceWords + i;  // the stream's word i of lane l
            uint64_t expected = base[i];
            if (i < kNonceWords) expected |= NonceWord(k) << shift;
            if (i > 0 && shift > 0) expected |= NonceWord(k - 1) >> (64 - shift);
            EXPECT_EQ(words[i * lanes + l], expected) << "lane " << l << ", word " << i;
          }
        }
        EXPECT_EQ(words.back(), kUntouched);
      }
    }
  }
}

TEST(Nonces, PlacersAreListedNarrowestFirstAndTheWidestThatFitsIsUsed) {
  const std::span<const NoncePlacer> placers = NoncePlacers();
  ASSERT_FALSE(placers.empty());
  EXPECT_EQ(placers.front().name, "portable");
  for (size_t p = 1; p < placers.size(); ++p) EXPECT_GT(placers[p].width, placers[p - 1].width);
  for (size_t lanes : {1, 4, 5, 8, 9}) {
    SCOPED_TRACE(lanes);
    const NoncePlacer& chosen = NoncePlacerFor(lanes);
    EXPECT_LE(chosen.width, lanes);
    for (const NoncePlacer& p : placers) {
      if (p.width <= lanes) {
        EXPECT_GE(chosen.width, p.width);
      }
    }
  }
}

// A run with the nonces made beside the kernel against RunPlaced and the placer, for every tail
// length: one and two blocks a try, and every offset of the nonce within a word. Two runs, so that
// the second hashes what the first placed.
TEST(Nonces, RunsBesideHashAndPlaceAsTheKernelAndPlacerDo) {
  int kernels = 0;
  for (const keccak::Kernel& kernel : keccak::Available()) {
    const NoncesBeside* beside = NoncesBesideFor(kernel);
    if (beside == nullptr) continue;
    ++kernels;
    const NoncePlacer& placer = NoncePlacerFor(kernel.lanes);
    for (size_t prefix_size = 0; prefix_size < 2 * keccak::kSha3_512Rate; ++prefix_size) {
      SCOPED_TRACE(std::string(kernel.name) + ", prefix " + std::to_string(prefix_size));
      const Bytes prefix(prefix_size, 0xa5);
      keccak::Sha3_512Suffixes fused(prefix, kernel), plain(prefix, kernel);
      uint64_t first = 77;
      placer.place(first, fused.SuffixPlace());
      placer.place(first, plain.SuffixPlace());
      for (int run = 0; run < 2; ++run, first += kernel.lanes) {
        beside->run(fused, first + kernel.lanes);
        plain.RunPlaced();
        placer.place(first + kernel.lanes, plain.SuffixPlace());
        const size_t digest_bytes = kernel.lanes * keccak::kSha3_512Size;
        ASSERT_TRUE(std::equal(plain.Digest(0), plain.Digest(0) + digest_bytes, fused.Digest(0)))
            << "run " << run;
        const keccak::Sha3_512Suffixes::Place a = fused.SuffixPlace(), b = plain.SuffixPlace();
        ASSERT_TRUE(std::equal(b.words, b.words + (kNonceWords + 1) * b.lanes, a.words))
            << "run " << run;
      }
    }
  }
  if (kernels == 0) GTEST_SKIP() << "no kernel here makes nonces beside its rounds";
}

// Blocks whose fixed part leaves 0, 7, 8 and about 50 bytes after its last 72-byte block, so
// that a try needs one or two permutations.
std::vector<block> SearchBlocks() {
  const transaction t1{std::string(70, 'a'), std::string(70, 'b'), 100,
                       At(123'000'000, 3600, "CET", 42)};
  const transaction t2{std::string(70, 'c'), std::string(70, 'd'), 100,
                       At(456'000'000, 3600, "CET", 43)};
  block two;
  AddTransaction(two, t1);
  AddTransaction(two, t2);

  std::vector<block> blocks{block{}, two};
  for (size_t tail : {7, 8}) {
    const size_t fixed = 144 + tail;  // two whole blocks, then the tail
    block one;
    AddTransaction(one, transaction{"", "", 0, At(0, 0, "UTC", 0)});
    const size_t time_size = ToBytes(one.Transactions[0]).size() - 1;
    one.Transactions[0].Src = std::string(fixed - 1 - time_size, 's');
    blocks.push_back(one);
  }
  return blocks;
}

TEST(GenerateHash, EveryKernelPrintsAndReturnsWhatThePlainSearchDoes) {
  for (const block& b : SearchBlocks()) {
    for (int64_t d : {0, 1, 2}) {
      SCOPED_TRACE("fixed part " + std::to_string(ToBytes(b).size()) + ", difficulty " +
                   std::to_string(d));
      const uint64_t start = 1000 + 3 * d;  // not a multiple of the lane count
      const reference::Search plain = reference::SearchPlainly(b, d, start);
      for (const keccak::Kernel& kernel : keccak::Available()) {
        SCOPED_TRACE(kernel.name);
        SetNoncesDrawn(start);
        Captured cap;
        const Bytes hash = GenerateHash(b, d, cap.out, kernel);
        const std::string text = cap.Take();
        EXPECT_TRUE(text == plain.output) << "outputs differ";
        EXPECT_EQ(hash, plain.hash);
        EXPECT_EQ(NoncesDrawn(), start + plain.tries);
      }
    }
  }
}

TEST(GenerateHash, ReturnsTheLastDigestShownWithItsTargetBytesZeroed) {
  const block b = SearchBlocks()[1];
  for (int64_t d : {0, 1, 2}) {
    SCOPED_TRACE(d);
    SetNoncesDrawn(0);
    Captured cap;
    const Bytes hash = GenerateHash(b, d, cap.out);
    const std::string text = cap.Take();

    const std::string target = std::string("30783030").substr(0, 2 * d);
    const size_t last = text.rfind("\x1b[2K\r");
    ASSERT_NE(last, std::string::npos);
    const std::string shown = text.substr(last + 5, 128);
    EXPECT_EQ(shown.substr(0, 2 * d), target);
    EXPECT_EQ(Hex(hash), std::string(2 * d, '0') + shown.substr(2 * d));
    EXPECT_TRUE(text.ends_with("Checking if all zero: " + std::string(2 * d, '0') + "\n"));
    // No earlier try may have begun with the target.
    EXPECT_EQ(text.find("\r" + target), last + 4);
  }
}

TEST(GenerateHash, DifficultyZeroTakesOneTryAndNegativeCountsAsZero) {
  const block b = SearchBlocks()[1];
  for (int64_t d : {0, -5}) {
    SetNoncesDrawn(7);
    Captured cap;
    const Bytes hash = GenerateHash(b, d, cap.out);
    block with_nonce = b;
    with_nonce.Nonce.resize(kNonceSize);
    WriteNonce(7, with_nonce.Nonce.data());
    const std::array<uint8_t, 64> digest = reference::Sha3_512(ToBytes(with_nonce));
    EXPECT_EQ(hash, Bytes(digest.begin(), digest.end()));
    EXPECT_EQ(cap.Take(), "\x1b[2K\r" + reference::Hex(digest) + "\nChecking if all zero: \n");
    EXPECT_EQ(NoncesDrawn(), 8u);
  }
}

TEST(GenerateHash, LeavesTheCallersBlockAndContinuesTheStream) {
  block b = SearchBlocks()[1];
  b.HashPrevious = Bytes(64, 0x11);
  const block before = b;
  const reference::Search first = reference::SearchPlainly(b, 1, 0);
  const reference::Search second = reference::SearchPlainly(b, 1, first.tries);
  for (const keccak::Kernel& kernel : keccak::Available()) {
    SCOPED_TRACE(kernel.name);
    SetNoncesDrawn(0);
    Captured cap;
    GenerateHash(b, 1, cap.out, kernel);
    GenerateHash(b, 1, cap.out, kernel);
    EXPECT_TRUE(b.Nonce.empty());
    EXPECT_EQ(ToBytes(b), ToBytes(before));
    EXPECT_EQ(b.HashPrevious, before.HashPrevious);
    // Lanes computed past the winning try must not have used up the stream.
    EXPECT_TRUE(cap.Take() == first.output + second.output);
    EXPECT_EQ(NoncesDrawn(), first.tries + second.tries);
  }
}

TEST(GenerateHash, HashPreviousDoesNotChangeTheDigest) {
  block b = SearchBlocks()[1];
  SetNoncesDrawn(0);
  Captured plain;
  const Bytes without = GenerateHash(b, 1, plain.out);
  b.HashPrevious = Bytes(64, 0xee);
  SetNoncesDrawn(0);
  Captured with;
  EXPECT_EQ(GenerateHash(b, 1, with.out), without);
  EXPECT_EQ(with.Take(), plain.Take());
}

}  // namespace
}  // namespace chain
