/*
 * Checks register allocation in two ways: small hand-made streams are compared with exact register
 * tables, and both these and the kernels' planned streams are replayed to see that each read finds
 * its own value. Streams that cannot be allocated must throw, with the exception type telling a
 * shortage of registers from a malformed stream. Rendering is checked apart, on one instruction
 * and a given table.
 */
#include "registers.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "kernel.h"
#include "test_checks.h"

namespace aarch64_kernels {
namespace {

TEST(Allocate, EveryKernelsValuesStayInTheirRegistersUntilRead) {
  for (const Shape& k : Shapes()) {
    SCOPED_TRACE(k.name);
    Literals literals("t");
    const RoundsPlan plan = PlanRounds(k, literals);
    for (size_t s = 0; s < plan.plans.size(); ++s) {
      SCOPED_TRACE(s);
      // Stream 0 starts with no live-in values; the others start with the plan's vector_in.
      const std::vector<std::pair<int, int>> live_in =
          s == 0 ? std::vector<std::pair<int, int>>{} : plan.vector_in;
      ExpectRegistersHoldValues(Ordered(plan.plans, plan.order, static_cast<int>(s)),
                                plan.registers[s], live_in, plan.plans[s].live_out, plan.pools[s]);
    }
  }
}

// The pointers refer into the stream's own vector, so it must outlive them and gain no
// instructions meanwhile.
std::vector<const Insn*> All(const Stream& s) {
  std::vector<const Insn*> out;
  for (const Insn& insn : s.insns()) out.push_back(&insn);
  return out;
}

// Streams in their own order, each with the registers it may use.
struct Case {
  const char* name;
  std::function<void(Stream&)> build;
  std::vector<int> pool;
  std::vector<std::pair<int, int>> live_in;  // on values made by build with NewValue
  std::vector<int> live_out;
  std::vector<int> expected;  // register of each value; empty if Allocate must throw
};

TEST(Allocate, GivesTheRegisterPreferredAndKeepsLiveValuesApart) {
  const Case cases[] = {
      {"a register freed by the last read is taken at once",
       [](Stream& s) {
         const int a = s.Emit("ldr {d}", {}, Unit::kLoad);
         // The load takes 4, the front of the pool. This is its last read, so 4 is dying and goes
         // to b, though 5 and 6 are free.
         const int b = s.Emit("eor {d}, {0}", {a}, Unit::kAlu);
         s.EmitStore("str {0}", {b});
       },
       {4, 5, 6},
       {},
       {},
       {4, 4}},
      {"values live together take the longest free registers",
       [](Stream& s) {
         const int a = s.Emit("ldr {d}", {}, Unit::kLoad);
         const int b = s.Emit("ldr {d}", {}, Unit::kLoad);
         s.EmitStore("str {0}, {1}", {a, b});
         // The store put 4 and 5 back behind 6, so the queue is 6, 4, 5 and c gets 6.
         const int c = s.Emit("ldr {d}", {}, Unit::kLoad);
         s.EmitStore("str {0}", {c});
       },
       {4, 5, 6},
       {},
       {},
       {4, 5, 6}},
      {"a hint that is free is taken",
       [](Stream& s) {
         const int a = s.Emit("ldr {d}", {}, Unit::kLoad);
         // Without the hint the value would take 4, the front of the queue.
         s.last().hint = 6;
         s.EmitStore("str {0}", {a});
       },
       {4, 5, 6},
       {},
       {},
       {6}},
      {"a tied value takes its source's register",
       [](Stream& s) {
         const int a = s.Emit("ldr {d}", {}, Unit::kLoad);
         const int b = s.Emit("ldr {d}", {}, Unit::kLoad);
         // The text has no {0}, because the instruction also reads the register it writes; a is
         // still listed as a source so that its last read falls here.
         const int c = s.Emit("sri {d}, {1}", {a, b}, Unit::kVectorShift);
         s.last().tied = true;
         s.EmitStore("str {0}", {c});
       },
       {4, 5, 6},
       {},
       {},
       {4, 5, 4}},
      {"live-in values keep their registers and live-out values survive",
       [](Stream& s) {
         const int a = s.NewValue();  // 0, in register 5
         const int b = s.NewValue();  // 1, in register 4, read last
         // This is a's last read, so c reuses register 5. As value 2, c is live out, and the store
         // below does not release it.
         const int c = s.Emit("eor {d}, {0}", {a}, Unit::kAlu);
         s.EmitStore("str {0}, {1}", {c, b});
       },
       {4, 5, 6},
       {{0, 5}, {1, 4}},
       {2},
       {5, 4, 5}},
      {"more values live than registers",
       [](Stream& s) {
         const int a = s.Emit("ldr {d}", {}, Unit::kLoad);
         const int b = s.Emit("ldr {d}", {}, Unit::kLoad);
         // Registers 4 and 5 hold a and b, which the store still needs, and a load has no source
         // whose register could be reused.
         const int c = s.Emit("ldr {d}", {}, Unit::kLoad);
         s.EmitStore("str {0}, {1}, {2}", {a, b, c});
       },
       {4, 5},
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s;
    c.build(s);
    if (c.expected.empty()) {
      EXPECT_THROW(Allocate(All(s), s.values(), c.live_in, c.live_out, c.pool), std::runtime_error);
      continue;
    }
    const std::vector<int> reg = Allocate(All(s), s.values(), c.live_in, c.live_out, c.pool);
    EXPECT_EQ(reg, c.expected);
    // Replays the allocation as well, so the expected table itself is held to the rule that no
    // live value is overwritten.
    ExpectRegistersHoldValues(All(s), reg, c.live_in, c.live_out, c.pool);
  }
}

TEST(Allocate, RefusesAStreamThatIsNotValid) {
  const std::function<void(Stream&)> streams[] = {
      [](Stream& s) {  // a value read before it is written
        // NewValue only numbers the value; with no instruction writing it and no live-in entry,
        // its register is still -1 at the store.
        const int a = s.NewValue();
        s.EmitStore("str {0}", {a});
      },
      [](Stream& s) { s.Emit("ldr {d}", {}, Unit::kLoad); },  // a value never read
      [](Stream& s) {                                         // a tied source read again after
        const int a = s.Emit("ldr {d}", {}, Unit::kLoad);
        const int b = s.Emit("ldr {d}", {}, Unit::kLoad);
        const int c = s.Emit("sri {d}, {1}", {a, b}, Unit::kVectorShift);
        s.last().tied = true;
        // Reading a here moves its last use past the tied instruction, whose result would
        // overwrite it.
        s.EmitStore("str {0}, {1}", {c, a});
      },
  };
  for (const auto& build : streams) {
    Stream s;
    build(s);
    // Four registers are enough for each of these streams, so the throw comes from the stream's
    // form and not from a shortage.
    EXPECT_THROW(Allocate(All(s), s.values(), {}, {}, {0, 1, 2, 3}), std::logic_error);
  }
}

TEST(Render, PutsEachValuesRegisterInItsPlace) {
  Insn insn;
  insn.text = "bcax v{d}.16b, v{0}.16b, v{1}.16b, v{2}.16b";
  insn.dest = 3;
  // The sources are out of numerical order to show the two steps: {1} is sources[1], which is
  // value 2, whose register is 12.
  insn.sources = {0, 2, 1};
  EXPECT_EQ(Render(insn, {10, 11, 12, 13}), "bcax v13.16b, v10.16b, v12.16b, v11.16b");
}

}  // namespace
}  // namespace aarch64_kernels
