#include "schedule.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "kernel.h"
#include "test_checks.h"

namespace aarch64_kernels {
namespace {

TEST(Schedule, EveryKernelsOrderKeepsItsDependenciesRegistersAndPace) {
  for (const Shape& k : Shapes()) {
    SCOPED_TRACE(k.name);
    Literals literals("t");
    const RoundsPlan plan = PlanRounds(k, literals);
    ExpectValidOrder(plan.plans, plan.order, k.reach.pace);
  }
}

// Four loads summed as (a ^ b) ^ (c ^ d): in its own order it needs three registers, but the
// loads' latency makes the scheduler want all four first.
Stream TwoPairs() {
  Stream s;
  const int a = s.Emit("ldr x{d}, a", {}, Unit::kLoad);
  const int b = s.Emit("ldr x{d}, b", {}, Unit::kLoad);
  const int ab = s.Emit("eor x{d}, x{0}, x{1}", {a, b}, Unit::kAlu);
  const int c = s.Emit("ldr x{d}, c", {}, Unit::kLoad);
  const int d = s.Emit("ldr x{d}, d", {}, Unit::kLoad);
  const int cd = s.Emit("eor x{d}, x{0}, x{1}", {c, d}, Unit::kAlu);
  const int all = s.Emit("eor x{d}, x{0}, x{1}", {ab, cd}, Unit::kAlu);
  s.EmitStore("str x{0}, e", {all});
  return s;
}

// A chain of ALU steps from one load, each reading the one before, and the value twice.
Stream Chain(int steps) {
  Stream s;
  int v = s.Emit("ldr x{d}, a", {}, Unit::kLoad);
  for (int i = 0; i < steps; ++i) v = s.Emit("eor x{d}, x{0}, x{0}", {v, v}, Unit::kAlu);
  s.EmitStore("str x{0}, b", {v});
  return s;
}

int LoadsBeforeFirstEor(const Order& order, const StreamPlan& plan) {
  int loads = 0;
  for (auto [s, i] : order) {
    if (plan.stream.insns()[i].unit != Unit::kLoad) break;
    ++loads;
  }
  return loads;
}

TEST(Schedule, HoistsLoadsOnlyAsFarAsTheRegistersAllow) {
  struct Case {
    int registers, loads_first;
  } cases[] = {{3, 3}, {4, 4}, {31, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registers);
    const std::vector<StreamPlan> plans = {{TwoPairs(), {}, {}, c.registers}};
    const Order order = Schedule(plans, kWideCore, kModelReach);
    ExpectValidOrder(plans, order, kModelReach.pace);
    EXPECT_EQ(LoadsBeforeFirstEor(order, plans[0]), c.loads_first);
  }
}

TEST(Schedule, LooksNoFurtherAheadThanTheWindow) {
  // Once the first two loads are out, the oldest instruction not ordered is the first EOR, which
  // waits for them; the second pair's loads are one and two on from it.
  struct Case {
    int window, loads_first;
  } cases[] = {{1, 2}, {2, 3}, {3, 4}, {96, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    const std::vector<StreamPlan> plans = {{TwoPairs(), {}, {}, 31}};
    const Reach reach = {.window = c.window, .pace = 0.01};
    const Order order = Schedule(plans, kWideCore, reach);
    ExpectValidOrder(plans, order, reach.pace);
    EXPECT_EQ(LoadsBeforeFirstEor(order, plans[0]), c.loads_first);
  }
}

TEST(Schedule, StreamsOfUnequalLengthKeepPaceOnEitherCore) {
  for (const Machine& m : {kWideCore, kLittleCore}) {
    for (double pace : {0.0, 0.01, 0.25}) {
      SCOPED_TRACE(pace);
      const std::vector<StreamPlan> plans = {{Chain(40), {}, {}, 31}, {Chain(400), {}, {}, 31}};
      ExpectValidOrder(plans, Schedule(plans, m, {.window = 96, .pace = pace}), pace);
    }
  }
}

TEST(Schedule, ReportsAStreamThatCannotFitItsRegisters) {
  // Two values live at once, in one register.
  Stream s;
  const int a = s.Emit("ldr x{d}, a", {}, Unit::kLoad);
  const int b = s.Emit("ldr x{d}, b", {}, Unit::kLoad);
  s.EmitStore("str x{0}, x{1}", {a, b});
  EXPECT_THROW(Schedule({{std::move(s), {}, {}, 1}}, kWideCore, kModelReach), std::logic_error);
}

}  // namespace
}  // namespace aarch64_kernels
