/*
 * Checks the byte forms of times, transactions and blocks, then the proof-of-work search built on
 * them. The layout tests come first because the search hashes exactly the bytes that ToBytes
 * gives. The search tests run a block through GenerateHash or through one chosen engine, and
 * compare the printed text, the hash and the count of nonces used with a plain reference search.
 * Nonces come from one process-wide counter, so a comparison holds only if SetNoncesDrawn puts it
 * at the reference's starting point first.
 */
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain/block.h"
#include "chain/timetext.h"
#include "chain/transaction.h"
#include "hex/hex.h"
#include "nonces.h"
#include "parts.h"
#include "reference.h"
#include "search/engine.h"
#include "search/search.h"

namespace chain {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The date and clock time are fixed and only the arguments vary, so expected strings can be
// written out in full. The initialiser is positional and depends on the field order of
// PointInTime.
platform::PointInTime At(int32_t nanosecond, int32_t offset, std::string zone, int64_t mono) {
  return {2026, 12, 15, 3, 23, 27, nanosecond, offset, std::move(zone), mono};
}

// A three-digit year with single-digit month, day and clock fields shows the zero padding: 987
// must print as 0987.
platform::PointInTime EarlyMidnight() {
  platform::PointInTime t = At(0, 0, "LMT", 0);
  t.year = 987;
  t.month = 1;
  t.day = 2;
  t.hour = t.minute = t.second = 0;
  return t;
}

// Collects what is written to `out`. The sink holds `this`, so an object must stay where it was
// built: a copy or a move would leave the lambda appending to the old one. `text` is declared
// before `out` so that it exists before the sink can run and outlives it. Take flushes first, as
// bytes still buffered in `out` would otherwise be missing, and it moves the text out, so the
// tests call it once per object.
struct Captured {
  std::string text;
  platform::Output out{[this](std::string_view bytes) { text.append(bytes); }, 4096};
  std::string Take() {
    out.Flush();
    return std::move(text);
  }
};

// The wall-clock fraction drops its trailing zeros, and its point too when it is zero: 500'000'000
// ns gives .5 and 120 ns gives .00000012. The monotonic part keeps all nine digits. An offset of
// -12600 s is 3 h 30 min west, hence -0330, and an empty zone name is replaced by the offset's own
// text.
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
      // West of UTC by less than an hour: the sign from the offset, not from its whole hours.
      {At(0, -1800, "", 0), "2026-12-15 03:23:27 -0030 -0030 m=+0.000000000"},
      {At(0, -59 * 60, "", 0), "2026-12-15 03:23:27 -0059 -0059 m=+0.000000000"},
      {EarlyMidnight(), "0987-01-02 00:00:00 +0000 LMT m=+0.000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimeText(c.t), c.text);
  }
}

// The comparison is strict: two calls in a row that got equal readings would fail.
TEST(Transaction, LaterTransactionsHaveLaterMonotonicReadings) {
  const transaction first = NewTransaction("a", "b", 1);
  const transaction second = NewTransaction("a", "b", 1);
  EXPECT_GT(second.Timestamp.monotonic_ns, first.Timestamp.monotonic_ns);
}

// Just the low eight bits of the amount reach the byte form, so different amounts can share it:
// 356 is 256 + 100 and -156 is -256 + 100, and both give 0x64.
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

  // The nonce is set before any transaction is added, yet must still come out last: the order
  // comes from ToBytes, not from the order of the calls.
  b.Nonce = {1, 2, 3};
  EXPECT_EQ(ToBytes(b), (Bytes{1, 2, 3}));

  AddTransaction(b, t1);
  AddTransaction(b, t2);
  Bytes expected = ToBytes(t1);
  const Bytes second = ToBytes(t2);
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), {1, 2, 3});
  EXPECT_EQ(ToBytes(b), expected);

  // The previous hash takes no part in the byte form, so setting it must change nothing.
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
  // The reference is not const because XorSlice writes into c.a. The returned span must view that
  // same storage and keep the length of `a`, whether `b` is longer or shorter.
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

  // Other tests pick blocks by position: 0 is the empty block, 1 the one with two transactions, 2
  // and 3 those with tails of 7 and 8 bytes. Keep this order.
  std::vector<block> blocks{block{}, two};
  for (size_t tail : {7, 8}) {
    const size_t fixed = 144 + tail;  // two whole blocks, then the tail
    block one;
    AddTransaction(one, transaction{"", "", 0, At(0, 0, "UTC", 0)});
    // With Src and Dst empty, the byte form is the amount byte and the time text, so one less than
    // its size is the length of the text.
    const size_t time_size = ToBytes(one.Transactions[0]).size() - 1;
    // Src fills whatever the amount byte and the time text leave. The time text here has 44
    // characters, so for a fixed part of 151 bytes Src gets 151 - 1 - 44 = 106.
    one.Transactions[0].Src = std::string(fixed - 1 - time_size, 's');
    blocks.push_back(one);
  }
  return blocks;
}

// GenerateHash on the one engine given rather than on the process's choice: the search of the
// block's bytes with the target, then the target XORed away.
Bytes GenerateHashOn(const search::Engine& engine, const block& b, int64_t d,
                     platform::Output& out) {
  Bytes target;
  // The target is the characters of "0x00" as ASCII bytes, repeated as needed: difficulty 2 gives
  // 0x30 0x78, not zero bytes. A difficulty of zero or less leaves it empty.
  for (int64_t i = 0; i < d; ++i) target.push_back("0x00"[i % 4]);
  search::Chooser only({engine});
  Bytes hash = search::Run(ToBytes(b), target, out, only);
  // A winning digest starts with the target, so XORing the target over those bytes turns them into
  // zeros and leaves the rest of the digest as it was.
  XorSlice(std::span(hash).first(target.size()), target);
  return hash;
}

// The engines the choice picks from, one a kernel, over searches of a few thousand tries; each
// block a case of its own, as under an emulator a block's searches take a minute or more.
class GenerateHashOfBlock : public testing::TestWithParam<size_t> {};

TEST_P(GenerateHashOfBlock, EveryCandidateEnginePrintsAndReturnsWhatThePlainSearchDoes) {
  const block b = SearchBlocks()[GetParam()];
  for (int64_t d : {0, 1, 2}) {
    SCOPED_TRACE("difficulty " + std::to_string(d));
    const uint64_t start = 1000 + 3 * d;  // not a multiple of the lane count
    const reference::Search plain = reference::SearchPlainly(b, d, start);
    for (const search::Engine& engine : search::Candidates(search::Usable())) {
      SCOPED_TRACE(engine.Name());
      // Rewound for each engine, so that all of them try the same nonces as the plain search.
      search::SetNoncesDrawn(start);
      Captured cap;
      const Bytes hash = GenerateHashOn(engine, b, d, cap.out);
      const std::string text = cap.Take();
      EXPECT_TRUE(text == plain.output) << "outputs differ";
      EXPECT_EQ(hash, plain.hash);
      // An engine may compute several lanes at once, but the counter must advance only by the
      // tries up to and including the winning one.
      EXPECT_EQ(search::NoncesDrawn(), start + plain.tries);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, GenerateHashOfBlock,
                         testing::Range<size_t>(0, SearchBlocks().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           // GoogleTest needs distinct names within a suite, so each block in
                           // SearchBlocks must have a fixed part of a different length. The block
                           // with a 7-byte tail becomes FixedPart151.
                           return "FixedPart" +
                                  std::to_string(ToBytes(SearchBlocks()[info.param]).size());
                         });

// Every combination of parts, on tries of one block and of two, over a few hundred tries.
TEST(GenerateHash, EveryEnginePrintsWhatThePlainSearchDoes) {
  const std::vector<block> blocks = SearchBlocks();
  for (const block& b : {blocks[0], blocks[3]}) {  // no tail: one block a try; 8 bytes: two
    const reference::Search plain = reference::SearchPlainly(b, 1, 501);
    for (const search::Engine& engine : search::Engines(search::Usable())) {
      SCOPED_TRACE("fixed part " + std::to_string(ToBytes(b).size()) + ", " + engine.Name());
      search::SetNoncesDrawn(501);
      Captured cap;
      EXPECT_EQ(GenerateHashOn(engine, b, 1, cap.out), plain.hash);
      EXPECT_TRUE(cap.Take() == plain.output) << "outputs differ";
    }
  }
}

TEST(GenerateHash, ReturnsTheLastDigestShownWithItsTargetBytesZeroed) {
  const block b = SearchBlocks()[1];
  for (int64_t d : {0, 1, 2}) {
    SCOPED_TRACE(d);
    search::SetNoncesDrawn(0);
    Captured cap;
    const Bytes hash = GenerateHash(b, d, cap.out);
    const std::string text = cap.Take();

    // Two hex digits for each target byte: difficulty 1 looks for 30, difficulty 2 for 3078.
    const std::string target = std::string("30783030").substr(0, 2 * d);
    // Each try starts with this five-character sequence, which clears the terminal line and
    // returns to its start. The last one marks the winning try, and the 128 hex digits of its
    // 64-byte digest follow.
    const size_t last = text.rfind("\x1b[2K\r");
    ASSERT_NE(last, std::string::npos);
    const std::string shown = text.substr(last + 5, 128);
    EXPECT_EQ(shown.substr(0, 2 * d), target);
    EXPECT_EQ(hex::Encode(hash), std::string(2 * d, '0') + shown.substr(2 * d));
    EXPECT_TRUE(text.ends_with("Checking if all zero: " + std::string(2 * d, '0') + "\n"));
    // No earlier try may have begun with the target.
    EXPECT_EQ(text.find("\r" + target), last + 4);
  }
}

TEST(GenerateHash, DifficultyZeroTakesOneTryAndNegativeCountsAsZero) {
  const block b = SearchBlocks()[1];
  for (int64_t d : {0, -5}) {
    search::SetNoncesDrawn(7);
    Captured cap;
    const Bytes hash = GenerateHash(b, d, cap.out);
    block with_nonce = b;
    // WriteNonce fills a buffer that must already have its full size. With the counter at 7 the
    // single try uses nonce 7, so the digest can be worked out here directly and the counter ends
    // at 8.
    with_nonce.Nonce.resize(search::kNonceSize);
    search::WriteNonce(7, with_nonce.Nonce.data());
    const std::array<uint8_t, 64> digest = reference::Sha3_512(ToBytes(with_nonce));
    EXPECT_EQ(hash, Bytes(digest.begin(), digest.end()));
    EXPECT_EQ(cap.Take(), "\x1b[2K\r" + reference::Hex(digest) + "\nChecking if all zero: \n");
    EXPECT_EQ(search::NoncesDrawn(), 8u);
  }
}

TEST(GenerateHash, LeavesTheCallersBlockAndContinuesTheStream) {
  block b = SearchBlocks()[1];
  b.HashPrevious = Bytes(64, 0x11);
  const block before = b;
  const reference::Search first = reference::SearchPlainly(b, 1, 0);
  // The second search starts where the first stopped, so its first nonce is the number of tries
  // the first one took.
  const reference::Search second = reference::SearchPlainly(b, 1, first.tries);
  // The process's choice, then each engine it picks from.
  std::vector<std::optional<search::Engine>> engines = {std::nullopt};
  for (const search::Engine& engine : search::Candidates(search::Usable()))
    engines.push_back(engine);
  for (const std::optional<search::Engine>& engine : engines) {
    SCOPED_TRACE(engine ? engine->Name() : "the process's choice");
    search::SetNoncesDrawn(0);
    Captured cap;
    // The counter is not reset between the two runs, and both write to the same capture, so the
    // text must be the two reference outputs joined.
    for (int run = 0; run < 2; ++run) {
      if (engine) {
        GenerateHashOn(*engine, b, 1, cap.out);
      } else {
        GenerateHash(b, 1, cap.out);
      }
    }
    EXPECT_TRUE(b.Nonce.empty());
    EXPECT_EQ(ToBytes(b), ToBytes(before));
    EXPECT_EQ(b.HashPrevious, before.HashPrevious);
    // Lanes computed past the winning try must not have used up the stream.
    EXPECT_TRUE(cap.Take() == first.output + second.output);
    EXPECT_EQ(search::NoncesDrawn(), first.tries + second.tries);
  }
}

TEST(GenerateHash, HashPreviousDoesNotChangeTheDigest) {
  block b = SearchBlocks()[1];
  search::SetNoncesDrawn(0);
  Captured plain;
  const Bytes without = GenerateHash(b, 1, plain.out);
  b.HashPrevious = Bytes(64, 0xee);
  // Without this second reset the search would go on to other nonces, and the digests would differ
  // whatever HashPrevious held.
  search::SetNoncesDrawn(0);
  Captured with;
  EXPECT_EQ(GenerateHash(b, 1, with.out), without);
  EXPECT_EQ(with.Take(), plain.Take());
}

}  // namespace
}  // namespace chain
