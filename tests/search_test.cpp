// The search engine's parts: the nonce stream and its placers, the parts each CPU may use, the
// start-up self-tests and the choice by speed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hasher.h"
#include "keccak/keccak.h"
#include "keccak/sha3.h"
#include "kernels.h"
#include "nonces.h"
#include "parts.h"
#include "platform/cpu.h"
#include "platform/output.h"
#include "search/choice.h"
#include "search/engine.h"
#include "search/search.h"
#include "search/trylines.h"
#include "selftest.h"
#include "stand_in_kernels.h"
#include "writers.h"

namespace search {
namespace {

using Bytes = std::vector<uint8_t>;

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
    if (!placer.runs_on(platform::Cpu())) continue;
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

// The engines take the last placer that fits a kernel as the widest: the list's order matters.
TEST(Nonces, PlacersPortableFirstThenNarrowestFirstEachNamedOnce) {
  const std::span<const NoncePlacer> placers = NoncePlacers();
  ASSERT_FALSE(placers.empty());
  EXPECT_EQ(placers.front().name, "portable");
  EXPECT_EQ(placers.front().width, 1u);
  EXPECT_TRUE(placers.front().runs_on(platform::CpuFeatures{}));
  for (size_t k = 1; k < placers.size(); ++k) {
    SCOPED_TRACE(std::string(placers[k].name));
    EXPECT_LE(placers[k - 1].width, placers[k].width);
    for (size_t j = 0; j < k; ++j) EXPECT_NE(placers[k].name, placers[j].name);
  }
}

// A kernel's nonces beside against RunPlaced and the placer, for every tail length: one and
// two blocks a try, and every offset of the nonce within a word. Two runs, so that the second
// hashes what the first placed.
TEST(Nonces, NoncesBesideAKernelHashAndPlaceAsTheKernelAndPlacerDo) {
  int kernels = 0;
  for (const Parts::Kernel& k : Built().kernels) {
    const keccak::Kernel& kernel = *k.kernel;
    if (k.beside == nullptr || !k.beside->runs_on(platform::Cpu()) ||
        !kernel.runs_on(platform::Cpu())) {
      continue;
    }
    ++kernels;
    const NoncePlacer& placer = NoncePlacers().front();
    for (size_t prefix_size = 0; prefix_size < 2 * keccak::kSha3_512Rate; ++prefix_size) {
      SCOPED_TRACE(std::string(kernel.name) + ", prefix " + std::to_string(prefix_size));
      const Bytes prefix(prefix_size, 0xa5);
      NonceHasher fused(prefix, kernel), plain(prefix, kernel);
      uint64_t first = 77;
      placer.place(first, fused.SuffixPlace());
      placer.place(first, plain.SuffixPlace());
      for (int run = 0; run < 2; ++run, first += kernel.lanes) {
        k.beside->run(fused, first + kernel.lanes);
        plain.RunPlaced();
        placer.place(first + kernel.lanes, plain.SuffixPlace());
        const size_t digest_bytes = kernel.lanes * keccak::kSha3_512Size;
        ASSERT_TRUE(std::equal(plain.Digest(0), plain.Digest(0) + digest_bytes, fused.Digest(0)))
            << "run " << run;
        const NonceHasher::Place a = fused.SuffixPlace(), b = plain.SuffixPlace();
        ASSERT_TRUE(std::equal(b.words, b.words + (kNonceWords + 1) * b.lanes, a.words))
            << "run " << run;
      }
    }
  }
  if (kernels == 0) GTEST_SKIP() << "no kernel here places nonces between its rounds";
}

// --- What each CPU may use ---

std::vector<std::string_view> Names(const auto& parts) {
  std::vector<std::string_view> names;
  for (const auto* part : parts) names.push_back(part->name);
  return names;
}

std::vector<std::string_view> Names(const std::vector<Parts::Kernel>& kernels) {
  std::vector<std::string_view> names;
  for (const Parts::Kernel& k : kernels) names.push_back(k.kernel->name);
  return names;
}

size_t KernelsWithNoncesBeside(const Parts& parts) {
  return std::count_if(parts.kernels.begin(), parts.kernels.end(),
                       [](const Parts::Kernel& k) { return k.beside != nullptr; });
}

#if defined(__x86_64__)
// Exactly the parts that the CPU and OS run within the build's cap, each past its self-test: one
// that fails it would otherwise only be missing. The compiler's own detection is the independent
// opinion; under qemu-x86_64 it sees the emulated CPU.
TEST(Usable, ListsExactlyThePartsTheCpuRunsWithinTheCap) {
  if (keccak::Find("avx2") == nullptr) GTEST_SKIP() << "built without the vector parts";
  const platform::Isa cap = platform::MaxIsa();
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && cap >= platform::Isa::kAvx2;
  const bool avx512 = __builtin_cpu_supports("avx512f") && cap >= platform::Isa::kAvx512;
  const bool avx512bw = avx512 && __builtin_cpu_supports("avx512bw");
  const bool avx512dq = avx512 && __builtin_cpu_supports("avx512dq");
  std::vector<std::string_view> kernels{"portable"}, writers{"portable"}, placers{"portable"};
  if (avx2) {
    kernels.push_back("avx2");
    kernels.push_back("avx2x2");
    writers.push_back("avx2");
    placers.push_back("avx2");
  }
  if (avx512) kernels.push_back("avx512");
  if (avx512bw) writers.push_back("avx512");
  if (avx512dq) placers.push_back("avx512");

  const Parts& parts = Usable();
  EXPECT_EQ(&Usable(), &parts) << "worked out more than once";
  EXPECT_EQ(Names(parts.kernels), kernels);
  EXPECT_EQ(Names(parts.writers), writers);
  EXPECT_EQ(Names(parts.placers), placers);
  EXPECT_EQ(KernelsWithNoncesBeside(parts), avx512dq ? 1u : 0u);
  if (avx512dq) {
    EXPECT_EQ(parts.kernels.back().kernel->name, "avx512");
  }
}
#endif

#if defined(__aarch64__)
// The same on AArch64, where the opinion is the test run's: each emulated CPU that the tests run
// on (QEMU_CPU, which qemu-user reads and passes on to the program) has a known set of
// instructions. On a CPU not named here, the parts are only checked against each other.
TEST(Usable, ListsExactlyTheNeonPartsTheEmulatedCpuRuns) {
  if (keccak::Find("neon") == nullptr) GTEST_SKIP() << "built without the NEON kernels";
  const std::vector<std::string_view> kernels = Names(Usable().kernels);
  const auto has = [&](std::string_view name) {
    return std::find(kernels.begin(), kernels.end(), name) != kernels.end();
  };
  for (const char* name : {"scalar", "neon", "hybrid", "hybrid4"}) EXPECT_TRUE(has(name)) << name;
  EXPECT_EQ(Names(Usable().writers), (std::vector<std::string_view>{"portable", "neon"}));
  const char* qemu_cpu = std::getenv("QEMU_CPU");
  std::string cpu = qemu_cpu != nullptr ? qemu_cpu : "";
  cpu = cpu.substr(0, cpu.find(','));  // the model, without properties such as pauth-impdef=on
  const bool arm_v8_0 = cpu == "cortex-a72" || cpu == "cortex-a53" || cpu == "cortex-a57";
  for (const char* name : {"neon-sha3", "hybrid-sha3", "hybrid4-sha3"}) {
    if (cpu == "max") {
      EXPECT_TRUE(has(name)) << name << ": qemu's max CPU has the SHA3 instructions";
    } else if (arm_v8_0) {
      EXPECT_FALSE(has(name)) << name << ": " << cpu << " has no SHA3 (ARMv8.0)";
    } else {
      EXPECT_EQ(has(name), has("neon-sha3")) << name << ": the SHA3 kernels come together";
    }
  }
}
#endif

// --- Stand-in parts: right, or wrong in one lane of a batch ---

const TryLinesWriter& PortableWriter() { return TryLinesWriters().front(); }
const NoncePlacer& PortablePlacer() { return NoncePlacers().front(); }

TryLinesWritten WriteLikePortable(const uint8_t* digests, int count,
                                  std::span<const uint8_t> pattern, char* out) {
  return PortableWriter().write(digests, count, pattern, out);
}

// Shows the last digest of a batch of several with its first digit changed.
TryLinesWritten WriteLastTryWrong(const uint8_t* digests, int count,
                                  std::span<const uint8_t> pattern, char* out) {
  const TryLinesWritten written = PortableWriter().write(digests, count, pattern, out);
  if (count > 1 && (written.passed < 0 || written.passed == count - 1)) {
    char& digit = out[written.size - TryLinesSize(pattern.size()) + kProgressStart.size()];
    digit = digit == '0' ? '1' : '0';
  }
  return written;
}

// Takes a try for a success when its digest is right in the first 3 of 4 checked bytes.
TryLinesWritten WriteSuccessOfThreeBytes(const uint8_t* digests, int count,
                                         std::span<const uint8_t> pattern, char* out) {
  for (int i = 0; i < count && pattern.size() == 4; ++i) {
    if (std::equal(pattern.begin(), pattern.begin() + 3, digests + i * kDigestSize)) {
      TryLinesWritten written = PortableWriter().write(digests, i + 1, pattern, out);
      written.passed = i;
      return written;
    }
  }
  return PortableWriter().write(digests, count, pattern, out);
}

void PlaceLikePortable(uint64_t first, const NonceHasher::Place& place) {
  PortablePlacer().place(first, place);
}

// Changes a bit of the last lane's nonce in a batch of several.
void PlaceLastLaneWrong(uint64_t first, const NonceHasher::Place& place) {
  PortablePlacer().place(first, place);
  if (place.lanes > 1) place.words[kNonceWords / 2 * place.lanes + place.lanes - 1] ^= 1;
}

// Right but for one shift of the suffix, which only a block of one length gives.
void PlaceWrongAtOneShift(uint64_t first, const NonceHasher::Place& place) {
  PortablePlacer().place(first, place);
  if (place.shift == 48) place.words[0] ^= 1;
}

void RunThenPlace(NonceHasher& hasher, uint64_t next_first) {
  hasher.RunPlaced();
  PortablePlacer().place(next_first, hasher.SuffixPlace());
}

void RunThenPlaceLastLaneWrong(NonceHasher& hasher, uint64_t next_first) {
  hasher.RunPlaced();
  PlaceLastLaneWrong(next_first, hasher.SuffixPlace());
}

// Right in every nonce, but its 4-lane rounds give the last lane a wrong digest.
void RunLastDigestWrongThenPlace(NonceHasher& hasher, uint64_t next_first) {
  const NonceHasher::Batch batch = hasher.TakePlaced();
  stand_in::Finish<4, 3>(batch.start, batch.words, batch.blocks, batch.digest);
  PortablePlacer().place(next_first, batch.next);
}

using stand_in::Anywhere;
constexpr NoncesBeside kRightBeside{&Anywhere, &RunThenPlace};

TEST(SelfTest, RejectsAWriterPlacerOrNoncesBesideWrongInOneLaneOrCaseOnly) {
  EXPECT_TRUE(PassesSelfTest(TryLinesWriter{"right", &Anywhere, &WriteLikePortable}));
  EXPECT_FALSE(PassesSelfTest(TryLinesWriter{"wrong", &Anywhere, &WriteLastTryWrong}));
  EXPECT_TRUE(PassesSelfTest(NoncePlacer{"right", 4, &Anywhere, &PlaceLikePortable}));
  EXPECT_FALSE(PassesSelfTest(NoncePlacer{"wrong", 4, &Anywhere, &PlaceLastLaneWrong}));
  EXPECT_FALSE(PassesSelfTest(NoncePlacer{"wrong", 8, &Anywhere, &PlaceLastLaneWrong}));
  EXPECT_FALSE(PassesSelfTest(TryLinesWriter{"wrong", &Anywhere, &WriteSuccessOfThreeBytes}))
      << "a success taken from 3 of 4 bytes";
  EXPECT_FALSE(PassesSelfTest(NoncePlacer{"wrong", 8, &Anywhere, &PlaceWrongAtOneShift}))
      << "a placer wrong at one shift";
  const keccak::Kernel kernel = stand_in::Kernel<4>("4 lanes");
  EXPECT_TRUE(PassesSelfTest(kRightBeside, kernel));
  EXPECT_FALSE(PassesSelfTest(NoncesBeside{&Anywhere, &RunThenPlaceLastLaneWrong}, kernel))
      << "a wrong nonce in the last lane";
  EXPECT_FALSE(PassesSelfTest(NoncesBeside{&Anywhere, &RunLastDigestWrongThenPlace}, kernel))
      << "a wrong digest in the last lane";
}

TEST(SelfTest, PassesEveryPartTheCpuRuns) {
  const Parts built = Built();
  for (const TryLinesWriter* writer : built.writers) {
    if (writer->runs_on(platform::Cpu())) {
      EXPECT_TRUE(PassesSelfTest(*writer)) << writer->name;
    }
  }
  for (const NoncePlacer* placer : built.placers) {
    if (placer->runs_on(platform::Cpu())) {
      EXPECT_TRUE(PassesSelfTest(*placer)) << placer->name;
    }
  }
  for (const Parts::Kernel& k : built.kernels) {
    if (k.beside != nullptr && k.beside->runs_on(platform::Cpu())) {
      EXPECT_TRUE(PassesSelfTest(*k.beside, *k.kernel)) << k.kernel->name;
    }
  }
}

// Parts that fail their self-test are left out at start-up, as if the CPU lacked them.
TEST(Usable, LeavesOutEveryPartThatFailsItsSelfTest) {
  const keccak::Kernel kernels[] = {
      keccak::Built().front(),
      stand_in::Kernel<2>("right"),
      stand_in::Kernel<2, 1>("permute wrong in the last lane"),
      stand_in::Kernel<8, stand_in::kNoLane, 7>("finish wrong in the last lane"),
      stand_in::Kernel<2>("nonces beside wrong"),
  };
  const NoncesBeside wrong_beside{&Anywhere, &RunThenPlaceLastLaneWrong};
  const TryLinesWriter writers[] = {PortableWriter(),
                                    {"right", &Anywhere, &WriteLikePortable},
                                    {"wrong", &Anywhere, &WriteLastTryWrong}};
  const NoncePlacer placers[] = {PortablePlacer(),
                                 {"right", 2, &Anywhere, &PlaceLikePortable},
                                 {"wrong", 2, &Anywhere, &PlaceLastLaneWrong}};
  const Parts built{{{&kernels[0], nullptr},
                     {&kernels[1], &kRightBeside},
                     {&kernels[2], &kRightBeside},
                     {&kernels[3], nullptr},
                     {&kernels[4], &wrong_beside}},
                    {&writers[0], &writers[1], &writers[2]},
                    {&placers[0], &placers[1], &placers[2]}};
  const platform::CpuFeatures everything{.avx2 = true,
                                         .avx512f = true,
                                         .avx512dq = true,
                                         .avx512bw = true,
                                         .neon = true,
                                         .sha3 = true};
  const Parts parts = Usable(everything, built);
  using List = std::vector<std::string_view>;
  EXPECT_EQ(Names(parts.kernels), (List{"portable", "right", "nonces beside wrong"}));
  EXPECT_EQ(Names(parts.writers), (List{"portable", "right"}));
  EXPECT_EQ(Names(parts.placers), (List{"portable", "right"}));
  ASSERT_EQ(parts.kernels.size(), 3u);
  EXPECT_EQ(parts.kernels[1].beside, &kRightBeside);
  EXPECT_EQ(parts.kernels[2].beside, nullptr) << "the kernel stays, without its run";

  // What the CPU lacks is left out without being run.
  const Parts plain = Usable(platform::CpuFeatures{}, Built());
  EXPECT_EQ(Names(plain.kernels), (List{"portable"}));
  EXPECT_EQ(Names(plain.writers), (List{"portable"}));
  EXPECT_EQ(Names(plain.placers), (List{"portable"}));
  EXPECT_EQ(KernelsWithNoncesBeside(plain), 0u);
}

// Every other part is checked against the portable ones, so should the portable kernel fail its
// self-test nothing could be trusted: the process ends, with a line that says why.
TEST(UsableDeathTest, AbortsWhenThePortableKernelFailsItsSelfTest) {
  const keccak::Kernel wrong = stand_in::Kernel<1, 0>("portable");
  const Parts built = Built();
  const Parts with_wrong{{{&wrong, nullptr}}, built.writers, built.placers};
  EXPECT_DEATH(Usable(platform::CpuFeatures{}, with_wrong),
               "the portable Keccak kernel fails its known-answer test");
}

// --- The engines ---

std::vector<std::string> EngineNames(const std::vector<Engine>& engines) {
  std::vector<std::string> names;
  for (const Engine& e : engines) names.push_back(e.Name());
  return names;
}

// Stand-in parts of every width, the widest kernel with nonces beside; two vector writers after
// the portable one, as an x86-64 build with AVX-512 has.
class PairingTest : public testing::Test {
 protected:
  const keccak::Kernel k1_ = keccak::Built().front(), k2_ = stand_in::Kernel<2>("two"),
                       k4_ = stand_in::Kernel<4>("four"), k8_ = stand_in::Kernel<8>("eight");
  const TryLinesWriter narrow_{"narrow", &Anywhere, &WriteLikePortable},
      middle_{"middle", &Anywhere, &WriteLikePortable},
      wide_{"wide", &Anywhere, &WriteLikePortable};
  const NoncePlacer p1_{"p1", 1, &Anywhere, &PlaceLikePortable},
      p4_{"p4", 4, &Anywhere, &PlaceLikePortable}, p8_{"p8", 8, &Anywhere, &PlaceLikePortable};
  const Parts parts_{{{&k1_, nullptr}, {&k2_, nullptr}, {&k4_, nullptr}, {&k8_, &kRightBeside}},
                     {&narrow_, &middle_, &wide_},
                     {&p1_, &p4_, &p8_}};
};

TEST_F(PairingTest, EnginesAreEveryWriterWithEveryPlacerThatFitsAndTheNoncesBeside) {
  const std::vector<Engine> engines = Engines(parts_);
  using List = std::vector<std::string>;
  EXPECT_EQ(
      EngineNames(engines),
      (List{"portable/narrow/p1", "portable/middle/p1", "portable/wide/p1", "two/narrow/p1",
            "two/middle/p1",      "two/wide/p1",        "four/narrow/p1",   "four/narrow/p4",
            "four/middle/p1",     "four/middle/p4",     "four/wide/p1",     "four/wide/p4",
            "eight/narrow/p1",    "eight/narrow/p4",    "eight/narrow/p8",  "eight/narrow/beside",
            "eight/middle/p1",    "eight/middle/p4",    "eight/middle/p8",  "eight/middle/beside",
            "eight/wide/p1",      "eight/wide/p4",      "eight/wide/p8",    "eight/wide/beside"}));
  for (const Engine& e : engines) {
    if (e.beside != nullptr) {
      EXPECT_EQ(e.placer, &p8_) << "the first batch's nonces are placed";
    }
  }
}

TEST_F(PairingTest, CandidatesAreTheWidestWriterAndPlacerWithAndWithoutTheNoncesBeside) {
  EXPECT_EQ(EngineNames(Candidates(parts_)),
            (std::vector<std::string>{"portable/wide/p1", "two/wide/p1", "four/wide/p4",
                                      "eight/wide/p8", "eight/wide/beside"}));
}

TEST(Engines, OfTheUsablePartsAreFoundByNameOnceEachAndIncludeTheCandidates) {
  std::set<std::string> names;
  for (const Engine& engine : Engines(Usable())) {
    SCOPED_TRACE(engine.Name());
    EXPECT_TRUE(names.insert(engine.Name()).second) << "listed twice";
    const std::optional<Engine> found = FindEngine(engine.Name());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kernel, engine.kernel);
    EXPECT_EQ(found->writer, engine.writer);
    EXPECT_EQ(found->placer, engine.placer);
    EXPECT_EQ(found->beside, engine.beside);
  }
  for (const Engine& candidate : Candidates(Usable())) {
    EXPECT_EQ(names.count(candidate.Name()), 1u) << candidate.Name();
  }
  EXPECT_FALSE(FindEngine("portable").has_value());
  EXPECT_FALSE(FindEngine("").has_value());
}

// --- The choice by speed, apart from the clock ---

// A clock that stands still until told.
struct StillClock {
  double now = 0;
  Chooser::Clock Read() {
    return [this] { return now; };
  }
};

class ChooserTest : public testing::Test {
 protected:
  const keccak::Kernel a_ = stand_in::Kernel<1>("a"), b_ = stand_in::Kernel<2>("b"),
                       c_ = stand_in::Kernel<4>("c");
  Engine Of(const keccak::Kernel& k) { return {&k, &PortableWriter(), &PortablePlacer(), nullptr}; }
  std::vector<Engine> Three() { return {Of(a_), Of(b_), Of(c_)}; }
  size_t At(const Engine& e) const { return e.kernel == &a_ ? 0 : e.kernel == &b_ ? 1 : 2; }
};

TEST_F(ChooserTest, TakesTheFastestWhereverItIsListed) {
  for (size_t fastest = 0; fastest < 3; ++fastest) {
    SCOPED_TRACE(fastest);
    Chooser chooser(Three(), [&](const Engine& e, size_t) {
      const size_t at = At(e);
      return at == fastest ? 10.0 : 1.0 + static_cast<double>(at);
    });
    EXPECT_EQ(At(chooser.For(0)), fastest);
  }
}

TEST_F(ChooserTest, KeepsEachCandidatesBestRoundAgainstANoisyOne) {
  // b is the fastest, but one of its rounds is interrupted; a is steady and slower.
  std::map<const keccak::Kernel*, int> calls;
  Chooser chooser({Of(a_), Of(b_)}, [&](const Engine& e, size_t) {
    const int call = calls[e.kernel]++;
    if (e.kernel == &a_) return 5.0;
    return call == 0 ? 1.0 : 8.0;
  });
  EXPECT_EQ(chooser.For(0).kernel, &b_);
  EXPECT_GE(calls[&a_], 2);
  EXPECT_EQ(calls[&a_], calls[&b_]) << "every candidate gets as many rounds";
}

TEST_F(ChooserTest, ChoosesOnceForEachCountOfBlocksATryHashes) {
  // a wins on tries of one block, c on tries of two, as a kernel of fewer lanes might.
  int rated = 0;
  Chooser chooser(Three(), [&](const Engine& e, size_t prefix_size) {
    ++rated;
    const bool one_block = NonceHasher::BlocksPerRun(prefix_size) == 1;
    if (e.kernel == &a_) return one_block ? 9.0 : 2.0;
    if (e.kernel == &c_) return one_block ? 3.0 : 9.0;
    return 5.0;
  });
  EXPECT_EQ(chooser.For(7).kernel, &a_);  // 7 + 64 bytes fit in one 72-byte block
  const int after_one = rated;
  EXPECT_EQ(chooser.For(8).kernel, &c_);  // 8 + 64 do not
  const int after_two = rated;
  EXPECT_GT(after_two, after_one);
  EXPECT_EQ(chooser.For(72 + 3).kernel, &a_);
  EXPECT_EQ(chooser.For(71).kernel, &c_);
  EXPECT_EQ(rated, after_two) << "rated again for a block count already chosen";
}

TEST_F(ChooserTest, RatesNothingWhenThereIsNoChoice) {
  int rated = 0;
  StillClock clock;
  Chooser chooser(
      {Of(b_)}, [&](const Engine&, size_t) { return ++rated, 1.0; }, clock.Read());
  EXPECT_EQ(chooser.For(0).kernel, &b_);
  clock.now = 1000;
  EXPECT_EQ(chooser.Recheck(0).kernel, &b_);
  EXPECT_EQ(rated, 0);
}

// During a search: rated again a second after the start, then at intervals a second longer each
// time, up to 16; in between, Recheck only reads the clock.
TEST_F(ChooserTest, ChecksAgainAtIntervalsGrowingToSixteenSeconds) {
  StillClock clock;
  size_t ratings = 0;
  Chooser chooser(
      Three(), [](const Engine&, size_t) { return 1.0; }, clock.Read());
  chooser.watch = [&](std::span<const double>, const Engine&) { ++ratings; };
  chooser.For(0);
  double due = 1;
  for (size_t check = 1; check <= 20; ++check) {
    SCOPED_TRACE(check);
    clock.now = due - 0.001;
    chooser.Recheck(0);
    EXPECT_EQ(ratings, check) << "rated before it was due";
    clock.now = due;
    chooser.Recheck(0);
    ASSERT_EQ(ratings, check + 1) << "not rated when due";
    due += static_cast<double>(std::min<size_t>(check + 1, 16));
  }
  clock.now += 1000;
  chooser.Recheck(8);  // another block count: chosen afresh, not checked
  EXPECT_EQ(ratings, 22u);
}

// A candidate found faster by more than noise is taken at the next check; rates that tie within
// a few percent leave the current engine in place, whichever of them is ahead.
TEST_F(ChooserTest, MovesAtTheCheckToACandidateFasterByMoreThanNoise) {
  struct Case {
    const char* what;
    std::vector<double> later;  // rates of a, b and c at the check; at the start, 10, 9 and 1
    size_t kept;
  };
  const Case cases[] = {
      {"b becomes 10 % faster", {10, 11, 1}, 1},  {"c becomes 50 % faster", {10, 9, 15}, 2},
      {"a slows by half", {5, 9, 1}, 1},          {"b 2 % ahead", {10, 10.2, 1}, 0},
      {"b and c 3 % ahead", {10, 10.3, 10.3}, 0}, {"a 3 % behind", {9.7, 10, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StillClock clock;
    std::vector<double> rates = {10, 9, 1};
    Chooser chooser(
        Three(), [&](const Engine& e, size_t) { return rates[At(e)]; }, clock.Read());
    EXPECT_EQ(At(chooser.For(0)), 0u);
    rates = c.later;
    EXPECT_EQ(At(chooser.Recheck(0)), 0u) << "moved before the check was due";
    clock.now = 1;
    EXPECT_EQ(At(chooser.Recheck(0)), c.kept);
    EXPECT_EQ(At(chooser.For(0)), c.kept) << "For gives what the check kept";
  }
}

// Two candidates equally fast, each rating up to 1.9 % off in opposite directions by turns: the
// engine first chosen stays.
TEST_F(ChooserTest, StaysPutWhileRatesTieWithinNoise) {
  StillClock clock;
  int ratings = 0;
  Chooser chooser(
      {Of(a_), Of(b_)},
      [&](const Engine& e, size_t) {
        const double noise = ratings % 2 == (e.kernel == &a_) ? 1.019 : 0.981;
        return 100 * noise;
      },
      clock.Read());
  chooser.watch = [&](std::span<const double>, const Engine&) { ++ratings; };
  const keccak::Kernel* first = chooser.For(0).kernel;
  for (int check = 0; check < 10; ++check) {
    clock.now += 100;
    EXPECT_EQ(chooser.Recheck(0).kernel, first) << "check " << check;
  }
  EXPECT_EQ(ratings, 11);
}

// A rating in which every round of the current engine was held back, and the rounds run again
// of it and the one that seemed faster are not: the search stays where it is.
TEST_F(ChooserTest, ConfirmsAMoveWithAsManyRoundsAgain) {
  for (bool held_back_again : {false, true}) {
    SCOPED_TRACE(held_back_again ? "held back again" : "once");
    StillClock clock;
    std::map<const keccak::Kernel*, int> calls_at_check;
    Chooser chooser(
        {Of(a_), Of(b_)},
        [&](const Engine& e, size_t) {
          if (clock.now == 0) return e.kernel == &a_ ? 10.0 : 9.0;
          const int call = calls_at_check[e.kernel]++;
          if (e.kernel == &b_) return 9.0;
          return call < 5 || held_back_again ? 5.0 : 10.0;
        },
        clock.Read());
    EXPECT_EQ(chooser.For(0).kernel, &a_);
    clock.now = 1;
    EXPECT_EQ(chooser.Recheck(0).kernel, held_back_again ? &b_ : &a_);
    EXPECT_EQ(calls_at_check[&a_], 10) << "rated again before moving";
  }
}

// The rate the program chooses by, on two real engines of known, different speed: the same
// stand-in kernel, one of them hashing every batch four times over.
void FinishFourTimes(const uint64_t* start, const uint64_t* words, size_t blocks,
                     uint64_t* digest) {
  for (int i = 0; i < 4; ++i) stand_in::Finish<1, stand_in::kNoLane>(start, words, blocks, digest);
}

TEST_F(ChooserTest, TheProgramsRateTakesTheFasterOfTwoRealEngines) {
  keccak::Kernel slow = stand_in::Kernel<1>("slow");
  slow.finish = &FinishFourTimes;
  const keccak::Kernel fast = stand_in::Kernel<1>("fast");
  for (bool fast_first : {false, true}) {
    SCOPED_TRACE(fast_first ? "fast first" : "slow first");
    std::vector<Engine> engines{Of(slow), Of(fast)};
    if (fast_first) std::swap(engines[0], engines[1]);
    Chooser chooser(engines);
    EXPECT_EQ(chooser.For(100).kernel, &fast);
  }
}

// The rate is tries, not batches, over at least the time asked for: bounded by the batches the
// kernel was called for and the time the call took from outside.
std::atomic<uint64_t> finishes{0};
void CountingFinish(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest) {
  ++finishes;
  stand_in::Finish<4, stand_in::kNoLane>(start, words, blocks, digest);
}

TEST(TriesPerSecond, CountsEveryLaneOverTheTimeGiven) {
  keccak::Kernel kernel = stand_in::Kernel<4>("counted");
  kernel.finish = &CountingFinish;
  const Engine engine{&kernel, &PortableWriter(), &PortablePlacer(), nullptr};
  constexpr auto kTime = std::chrono::milliseconds(3);
  finishes = 0;
  const auto before = std::chrono::steady_clock::now();
  const double rate = TriesPerSecond(engine, 300, kTime);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - before;
  const double timed_tries = 4.0 * static_cast<double>(finishes - 1);  // less the warm-up batch
  EXPECT_GE(finishes, 2u);
  EXPECT_LE(rate, timed_tries / std::chrono::duration<double>(kTime).count());
  EXPECT_GE(rate, timed_tries / took.count());
}

TEST(Choice, PicksACandidateOncePerBlockCount) {
  std::set<std::string> candidates;
  for (const Engine& e : Candidates(Usable())) candidates.insert(e.Name());
  EXPECT_EQ(Choice().candidates().size(), candidates.size());
  for (size_t prefix_size : {0, 7, 8, 71, 72 + 7, 3 * 72 + 50}) {
    SCOPED_TRACE(prefix_size);
    const Engine& chosen = Choice().For(prefix_size);
    EXPECT_EQ(candidates.count(chosen.Name()), 1u);
    EXPECT_EQ(&Choice().For(prefix_size), &chosen) << "chosen more than once";
  }
  EXPECT_EQ(&Choice().For(7), &Choice().For(72)) << "one block a try in both";
  EXPECT_EQ(&Choice().For(8), &Choice().For(71)) << "two blocks a try in both";
}

// --- A search that changes engine part way ---

struct Searched {
  std::string printed;
  Bytes digest;
  uint64_t drawn;  // the stream's position after
};

Searched Search(std::span<const uint8_t> prefix, Chooser& chooser) {
  constexpr uint8_t kTarget[] = {'0', 'x'};
  Searched s;
  platform::Output out([&](std::string_view bytes) { s.printed += bytes; });
  SetNoncesDrawn(5);
  s.digest = Run(prefix, kTarget, out, chooser);
  out.Flush();
  s.drawn = NoncesDrawn();
  return s;
}

// Every engine prints the same bytes, so a search that moves to another engine at every look
// prints exactly what one on a single engine does, over kernels of 1 to 8 lanes and tries of one
// block and of two.
TEST(Run, MovingFromEngineToEnginePrintsWhatOneEngineDoes) {
  const keccak::Kernel k1 = stand_in::Kernel<1>("one"), k3 = stand_in::Kernel<3>("three");
  std::vector<Engine> engines = {{&k1, &PortableWriter(), &PortablePlacer(), nullptr},
                                 {&k3, &PortableWriter(), &PortablePlacer(), nullptr}};
  for (const Engine& e : Candidates(Usable())) engines.push_back(e);
  for (size_t prefix_size : {77, 13}) {
    SCOPED_TRACE(prefix_size);
    const Bytes prefix(prefix_size, 0x3c);
    Chooser steady({engines.back()});
    const Searched want = Search(prefix, steady);

    // Each rating puts the next candidate first, and every look finds a check due.
    double now = 0;
    size_t ratings = 0;
    std::set<std::string> kept;
    Chooser moving(
        engines,
        [&](const Engine& e, size_t) {
          return e.Name() == engines[ratings % engines.size()].Name() ? 2.0 : 1.0;
        },
        [&] { return now += 100; });
    moving.watch = [&](std::span<const double>, const Engine& engine) {
      kept.insert(engine.Name());
      ++ratings;
    };
    const Searched got = Search(prefix, moving);
    EXPECT_EQ(kept.size(), engines.size()) << "not every engine took part";
    EXPECT_TRUE(got.printed == want.printed) << "outputs differ";
    EXPECT_EQ(got.digest, want.digest);
    EXPECT_EQ(got.drawn, want.drawn);
  }
}

}  // namespace
}  // namespace search
