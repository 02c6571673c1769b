// The search engine's parts: the nonce stream and its placers, the parts each CPU may use, the
// start-up self-tests and the choice by speed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keccak/keccak.h"
#include "keccak/sha3.h"
#include "platform/cpu.h"
#include "search/choice.h"
#include "search/engine.h"
#include "search/nonces.h"
#include "search/selftest.h"
#include "search/trylines.h"
#include "stand_in_kernels.h"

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

// A run with the nonces made beside the kernel against RunPlaced and the placer, for every tail
// length: one and two blocks a try, and every offset of the nonce within a word. Two runs, so that
// the second hashes what the first placed.
TEST(Nonces, RunsBesideHashAndPlaceAsTheKernelAndPlacerDo) {
  int kernels = 0;
  for (const NoncesBeside& beside : NoncesBesides()) {
    const keccak::Kernel* paired = nullptr;
    for (const keccak::Kernel& k : keccak::Built()) {
      if (k.id == beside.kernel) paired = &k;
    }
    ASSERT_NE(paired, nullptr) << "runs beside a kernel this build lacks";
    if (!beside.runs_on(platform::Cpu()) || !paired->runs_on(platform::Cpu())) continue;
    const keccak::Kernel& kernel = *paired;
    ++kernels;
    const NoncePlacer& placer = NoncePlacers().front();
    for (size_t prefix_size = 0; prefix_size < 2 * keccak::kSha3_512Rate; ++prefix_size) {
      SCOPED_TRACE(std::string(kernel.name) + ", prefix " + std::to_string(prefix_size));
      const Bytes prefix(prefix_size, 0xa5);
      keccak::Sha3_512Suffixes fused(prefix, kernel), plain(prefix, kernel);
      uint64_t first = 77;
      placer.place(first, fused.SuffixPlace());
      placer.place(first, plain.SuffixPlace());
      for (int run = 0; run < 2; ++run, first += kernel.lanes) {
        beside.run(fused, first + kernel.lanes);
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

// --- What each CPU may use ---

std::vector<std::string_view> Names(const auto& parts) {
  std::vector<std::string_view> names;
  for (const auto* part : parts) names.push_back(part->name);
  return names;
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
  EXPECT_EQ(parts.besides.size(), avx512dq ? 1u : 0u);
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

void PlaceLikePortable(uint64_t first, const keccak::Sha3_512Suffixes::Place& place) {
  PortablePlacer().place(first, place);
}

// Changes a bit of the last lane's nonce in a batch of several.
void PlaceLastLaneWrong(uint64_t first, const keccak::Sha3_512Suffixes::Place& place) {
  PortablePlacer().place(first, place);
  if (place.lanes > 1) place.words[kNonceWords / 2 * place.lanes + place.lanes - 1] ^= 1;
}

void RunThenPlace(keccak::Sha3_512Suffixes& hasher, uint64_t next_first) {
  hasher.RunPlaced();
  PortablePlacer().place(next_first, hasher.SuffixPlace());
}

void RunThenPlaceLastLaneWrong(keccak::Sha3_512Suffixes& hasher, uint64_t next_first) {
  hasher.RunPlaced();
  PlaceLastLaneWrong(next_first, hasher.SuffixPlace());
}

using stand_in::Anywhere;

TEST(SelfTest, RejectsAWriterPlacerOrBesideWrongInOneLaneOnly) {
  EXPECT_TRUE(PassesSelfTest(TryLinesWriter{"right", &Anywhere, &WriteLikePortable}));
  EXPECT_FALSE(PassesSelfTest(TryLinesWriter{"wrong", &Anywhere, &WriteLastTryWrong}));
  EXPECT_TRUE(PassesSelfTest(NoncePlacer{"right", 4, &Anywhere, &PlaceLikePortable}));
  EXPECT_FALSE(PassesSelfTest(NoncePlacer{"wrong", 4, &Anywhere, &PlaceLastLaneWrong}));
  EXPECT_FALSE(PassesSelfTest(NoncePlacer{"wrong", 8, &Anywhere, &PlaceLastLaneWrong}));
  const keccak::Kernel kernel = stand_in::Kernel<4>("4 lanes");
  EXPECT_TRUE(PassesSelfTest(NoncesBeside{kernel.id, &Anywhere, &RunThenPlace}, kernel));
  EXPECT_FALSE(
      PassesSelfTest(NoncesBeside{kernel.id, &Anywhere, &RunThenPlaceLastLaneWrong}, kernel));
}

TEST(SelfTest, PassesEveryPartTheCpuRuns) {
  for (const TryLinesWriter& writer : TryLinesWriters()) {
    if (writer.runs_on(platform::Cpu())) {
      EXPECT_TRUE(PassesSelfTest(writer)) << writer.name;
    }
  }
  for (const NoncePlacer& placer : NoncePlacers()) {
    if (placer.runs_on(platform::Cpu())) {
      EXPECT_TRUE(PassesSelfTest(placer)) << placer.name;
    }
  }
  for (const NoncesBeside& beside : NoncesBesides()) {
    for (const keccak::Kernel& kernel : keccak::Built()) {
      if (kernel.id == beside.kernel && beside.runs_on(platform::Cpu())) {
        EXPECT_TRUE(PassesSelfTest(beside, kernel)) << kernel.name;
      }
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
  };
  const TryLinesWriter writers[] = {PortableWriter(),
                                    {"right", &Anywhere, &WriteLikePortable},
                                    {"wrong", &Anywhere, &WriteLastTryWrong}};
  const NoncePlacer placers[] = {PortablePlacer(),
                                 {"right", 2, &Anywhere, &PlaceLikePortable},
                                 {"wrong", 2, &Anywhere, &PlaceLastLaneWrong}};
  const NoncesBeside besides[] = {{kernels[1].id, &Anywhere, &RunThenPlace},
                                  {kernels[1].id, &Anywhere, &RunThenPlaceLastLaneWrong}};
  const platform::CpuFeatures everything{.avx2 = true,
                                         .avx512f = true,
                                         .avx512dq = true,
                                         .avx512bw = true,
                                         .neon = true,
                                         .sha3 = true};
  const Parts parts = UsableParts(everything, {kernels, writers, placers, besides});
  using List = std::vector<std::string_view>;
  EXPECT_EQ(Names(parts.kernels), (List{"portable", "right"}));
  EXPECT_EQ(Names(parts.writers), (List{"portable", "right"}));
  EXPECT_EQ(Names(parts.placers), (List{"portable", "right"}));
  ASSERT_EQ(parts.besides.size(), 1u);
  EXPECT_EQ(parts.besides[0], &besides[0]);

  // What the CPU lacks is left out without being run.
  const Parts plain = UsableParts(platform::CpuFeatures{});
  EXPECT_EQ(Names(plain.kernels), (List{"portable"}));
  EXPECT_EQ(Names(plain.writers), (List{"portable"}));
  EXPECT_EQ(Names(plain.placers), (List{"portable"}));
  EXPECT_TRUE(plain.besides.empty());
}

// --- The engines ---

TEST(Candidates, PairEachKernelWithTheWidestWriterAndPlacerAndAgainWithTheNoncesBesideIt) {
  const keccak::Kernel k1 = keccak::Built().front(), k2 = stand_in::Kernel<2>("two"),
                       k4 = stand_in::Kernel<4>("four");
  keccak::Kernel k8 = stand_in::Kernel<8>("eight");
  k8.id = keccak::KernelId::kAvx512;
  const TryLinesWriter narrow{"narrow", &Anywhere, &WriteLikePortable},
      wide{"wide", &Anywhere, &WriteLikePortable};
  const NoncePlacer p1{"p1", 1, &Anywhere, &PlaceLikePortable},
      p4{"p4", 4, &Anywhere, &PlaceLikePortable}, p8{"p8", 8, &Anywhere, &PlaceLikePortable};
  const NoncesBeside beside{keccak::KernelId::kAvx512, &Anywhere, &RunThenPlace};
  const Parts parts{{&k1, &k2, &k4, &k8}, {&narrow, &wide}, {&p1, &p4, &p8}, {&beside}};
  const std::vector<Engine> candidates = Candidates(parts);
  std::vector<std::string> names;
  for (const Engine& e : candidates) names.push_back(e.Name());
  EXPECT_EQ(names, (std::vector<std::string>{"portable/wide/p1", "two/wide/p1", "four/wide/p4",
                                             "eight/wide/p8", "eight/wide/beside"}));
  ASSERT_EQ(candidates.size(), 5u);
  EXPECT_EQ(candidates[4].placer, &p8) << "the first batch's nonces are placed";
}

TEST(Engines, AreEveryCombinationOnceFoundByNameAndIncludeTheCandidates) {
  const std::vector<Engine> engines = Engines();
  const Parts& parts = Usable();
  size_t combinations = 0;
  for (const keccak::Kernel* kernel : parts.kernels) {
    size_t nonces = 0;
    for (const NoncePlacer* placer : parts.placers)
      nonces += placer->width <= size_t(kernel->lanes);
    for (const NoncesBeside* beside : parts.besides) nonces += beside->kernel == kernel->id;
    combinations += parts.writers.size() * nonces;
  }
  EXPECT_EQ(engines.size(), combinations);
  std::set<std::string> names;
  for (const Engine& engine : engines) {
    SCOPED_TRACE(engine.Name());
    EXPECT_TRUE(names.insert(engine.Name()).second) << "listed twice";
    const std::optional<Engine> found = FindEngine(engine.Name());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kernel, engine.kernel);
    EXPECT_EQ(found->writer, engine.writer);
    EXPECT_EQ(found->placer, engine.placer);
    EXPECT_EQ(found->beside, engine.beside);
  }
  for (const Engine& candidate : Candidates(parts)) {
    EXPECT_EQ(names.count(candidate.Name()), 1u) << candidate.Name();
  }
  EXPECT_FALSE(FindEngine("portable").has_value());
  EXPECT_FALSE(FindEngine("").has_value());
}

// --- The choice by speed, apart from the clock ---

class ChooserTest : public testing::Test {
 protected:
  const keccak::Kernel a_ = stand_in::Kernel<1>("a"), b_ = stand_in::Kernel<2>("b"),
                       c_ = stand_in::Kernel<4>("c");
  Engine Of(const keccak::Kernel& k) { return {&k, &PortableWriter(), &PortablePlacer(), nullptr}; }
  std::vector<Engine> Three() { return {Of(a_), Of(b_), Of(c_)}; }
};

TEST_F(ChooserTest, TakesTheFastestWhereverItIsListed) {
  for (size_t fastest = 0; fastest < 3; ++fastest) {
    SCOPED_TRACE(fastest);
    Chooser chooser(Three(), [&](const Engine& e, size_t) {
      const size_t at = e.kernel == &a_ ? 0 : e.kernel == &b_ ? 1 : 2;
      return at == fastest ? 10.0 : 1.0 + static_cast<double>(at);
    });
    EXPECT_EQ(chooser.For(0).kernel, Three()[fastest].kernel);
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
    const bool one_block = keccak::Sha3_512Suffixes::BlocksPerRun(prefix_size) == 1;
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
  Chooser chooser({Of(b_)}, [&](const Engine&, size_t) { return ++rated, 1.0; });
  EXPECT_EQ(chooser.For(0).kernel, &b_);
  EXPECT_EQ(rated, 0);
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

TEST(Choose, PicksACandidateOncePerBlockCount) {
  std::set<std::string> candidates;
  for (const Engine& e : Candidates(Usable())) candidates.insert(e.Name());
  for (size_t prefix_size : {0, 7, 8, 71, 72 + 7, 3 * 72 + 50}) {
    SCOPED_TRACE(prefix_size);
    const Engine& chosen = Choose(prefix_size);
    EXPECT_EQ(candidates.count(chosen.Name()), 1u);
    EXPECT_EQ(&Choose(prefix_size), &chosen) << "chosen more than once";
  }
  EXPECT_EQ(&Choose(7), &Choose(72)) << "one block a try in both";
  EXPECT_EQ(&Choose(8), &Choose(71)) << "two blocks a try in both";
}

}  // namespace
}  // namespace search
