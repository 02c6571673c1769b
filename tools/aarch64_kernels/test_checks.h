// What the tests hold every order and every allocation to, for hand-made streams and for the
// kernels' own alike.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "schedule.h"
#include "stream.h"

namespace aarch64_kernels {

// The instructions of stream `s` of `order`, in the order they run.
inline std::vector<const Insn*> Ordered(const std::vector<StreamPlan>& plans, const Order& order,
                                        int s) {
  std::vector<const Insn*> out;
  for (auto [stream, i] : order) {
    if (stream == s) out.push_back(&plans[s].stream.insns()[i]);
  }
  return out;
}

// `order` holds every instruction once; each after those that write what it reads; each stream
// within its registers throughout; and no stream ever more than `pace` (and the one instruction
// that crossed it) further through its instructions than another.
inline void ExpectValidOrder(const std::vector<StreamPlan>& plans, const Order& order,
                             double pace) {
  size_t total = 0;
  std::vector<std::vector<int>> position(plans.size());
  for (size_t s = 0; s < plans.size(); ++s) {
    total += plans[s].stream.insns().size();
    position[s].assign(plans[s].stream.insns().size(), -1);
  }
  ASSERT_EQ(order.size(), total);
  for (size_t n = 0; n < order.size(); ++n) {
    auto [s, i] = order[n];
    ASSERT_EQ(position[s][i], -1) << "ordered twice: stream " << s << ", instruction " << i;
    position[s][i] = static_cast<int>(n);
  }
  for (size_t s = 0; s < plans.size(); ++s) {
    const StreamPlan& plan = plans[s];
    const std::vector<Insn>& insns = plan.stream.insns();
    // Where each value is written, and how many reads it has still to come (live out: one more).
    std::vector<int> written(plan.stream.values(), -1), uses(plan.stream.values(), 0);
    for (int v : plan.live_in) written[v] = -2;
    for (size_t i = 0; i < insns.size(); ++i) {
      if (insns[i].dest >= 0) written[insns[i].dest] = position[s][i];
      ForEachSource(insns[i], [&](int v) { ++uses[v]; });
    }
    for (int v : plan.live_out) ++uses[v];
    for (size_t i = 0; i < insns.size(); ++i) {
      for (int v : insns[i].sources) {
        ASSERT_NE(written[v], -1) << "never written: value " << v;
        EXPECT_LT(written[v], position[s][i]) << "read before it is written: " << insns[i].text;
      }
    }
    int live = static_cast<int>(plan.live_in.size()), most = live;
    for (const Insn* insn : Ordered(plans, order, static_cast<int>(s))) {
      ForEachSource(*insn, [&](int v) { live -= --uses[v] == 0 ? 1 : 0; });
      live += insn->dest >= 0 ? 1 : 0;
      most = std::max(most, live);
    }
    EXPECT_LE(most, plan.registers) << "stream " << s << " needs more registers than it has";
  }
  std::vector<int> count(plans.size(), 0);
  for (auto [s, i] : order) {
    ++count[s];
    const double mine = static_cast<double>(count[s]) / plans[s].stream.insns().size();
    for (size_t o = 0; o < plans.size(); ++o) {
      const double theirs = static_cast<double>(count[o]) / plans[o].stream.insns().size();
      ASSERT_LE(mine, theirs + pace + 1.0 / plans[s].stream.insns().size() + 1e-9)
          << "stream " << s << " ran ahead of stream " << o;
    }
  }
}

// Running `insns` in order with the registers `reg` gives, every value read is the one that
// instruction means: written before, in a register of `pool`, and no other value has been
// written to that register since. So no register holds two live values at once; a tied value
// shares its source's register; `live_out` values are still there at the end.
inline void ExpectRegistersHoldValues(const std::vector<const Insn*>& insns,
                                      const std::vector<int>& reg,
                                      const std::vector<std::pair<int, int>>& live_in,
                                      const std::vector<int>& live_out,
                                      const std::vector<int>& pool) {
  std::map<int, int> holds;  // register: value
  for (auto [v, r] : live_in) holds[r] = v;
  const auto in_pool = [&](int r) { return std::find(pool.begin(), pool.end(), r) != pool.end(); };
  for (const Insn* insn : insns) {
    for (int s : insn->sources) {
      ASSERT_TRUE(in_pool(reg[s])) << insn->text;
      ASSERT_TRUE(holds.contains(reg[s]) && holds[reg[s]] == s)
          << "value " << s << " is not in its register " << reg[s] << " at: " << insn->text;
    }
    if (insn->dest >= 0) {
      ASSERT_TRUE(in_pool(reg[insn->dest])) << insn->text;
      if (insn->tied) {
        EXPECT_EQ(reg[insn->dest], reg[insn->sources[0]]) << insn->text;
      }
      holds[reg[insn->dest]] = insn->dest;
    }
  }
  for (int v : live_out) {
    EXPECT_TRUE(holds.contains(reg[v]) && holds[reg[v]] == v) << "live-out value " << v << " lost";
  }
}

}  // namespace aarch64_kernels
