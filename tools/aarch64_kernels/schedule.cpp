#include "schedule.h"

#include <algorithm>
#include <stdexcept>

namespace aarch64_kernels {
namespace {

constexpr int kNever = 1 << 30;  // the cycle a value not yet written can be read

struct State {
  const std::vector<Insn>* insns;
  std::vector<int> uses;    // reads still to come, for each value (and 1 if live out)
  std::vector<int> ready;   // cycle each value can be read
  std::vector<int> height;  // of each instruction: latencies on its longest chain of readers
  std::vector<bool> done;
  int head = 0;       // the oldest instruction not yet ordered
  int furthest = -1;  // the furthest instruction ordered
  int live = 0, registers = 0, count = 0;
};

State Start(const StreamPlan& plan, const Machine& m) {
  State st;
  st.insns = &plan.stream.insns();
  const std::vector<Insn>& insns = *st.insns;
  const int values = plan.stream.values();
  st.uses.assign(values, 0);
  st.ready.assign(values, kNever);
  std::vector<std::vector<int>> readers(values);
  for (size_t i = 0; i < insns.size(); ++i) {
    ForEachSource(insns[i], [&](int v) {
      ++st.uses[v];
      readers[v].push_back(static_cast<int>(i));
    });
  }
  for (int v : plan.live_out) ++st.uses[v];
  for (int v : plan.live_in) st.ready[v] = 0;
  st.live = static_cast<int>(plan.live_in.size());
  st.registers = plan.registers;
  st.height.assign(insns.size(), 0);
  for (int i = static_cast<int>(insns.size()) - 1; i >= 0; --i) {
    int behind = 0;
    if (insns[i].dest >= 0) {
      for (int r : readers[insns[i].dest]) behind = std::max(behind, st.height[r]);
    }
    st.height[i] = Latency(m, insns[i].unit) + behind;
  }
  st.done.assign(insns.size(), false);
  return st;
}

// The change in live values if instruction i of `st` issued now.
int Effect(const State& st, int i) {
  const Insn& insn = (*st.insns)[i];
  int change = insn.dest >= 0 ? 1 : 0;
  ForEachSource(insn, [&](int v) { change -= st.uses[v] == 1 ? 1 : 0; });
  return change;
}

// Counts instruction i's reads as done, noting each value in `log` if given.
void Take(State& st, int i, std::vector<int>* log = nullptr) {
  ForEachSource((*st.insns)[i], [&](int v) {
    --st.uses[v];
    if (log) log->push_back(v);
  });
}

// Whether i may issue now: the registers it needs, and those of everything before the furthest
// instruction ordered so far, taken in the stream's order afterwards. Tries that on the counts
// of reads to come, and puts them back.
bool Fits(State& st, int i) {
  std::vector<int> touched;
  int live = st.live + Effect(st, i);
  bool ok = live <= st.registers;
  if (ok) Take(st, i, &touched);
  const int last = std::max(st.furthest, i);
  for (int j = st.head; ok && j <= last; ++j) {
    if (st.done[j] || j == i) continue;
    live += Effect(st, j);
    ok = live <= st.registers;
    if (ok) Take(st, j, &touched);
  }
  for (int v : touched) ++st.uses[v];
  return ok;
}

// The pipes taken so far in one cycle.
struct Cycle {
  int issued = 0, alu = 0, loads = 0, stores = 0;
  bool vector0 = false, vector1 = false;

  bool Room(const Machine& m, Unit unit) const {
    switch (unit) {
      case Unit::kAlu:
        return alu < m.integer_pipes;
      case Unit::kAluTwice:
        return alu + 2 <= m.integer_pipes;
      case Unit::kLoad:
      case Unit::kVectorLoad:
        return loads < m.loads && loads + stores < m.memory;
      case Unit::kStore:
        return stores < m.stores && loads + stores < m.memory;
      case Unit::kVector:
        return m.vector_pipes > 0 && (!vector0 || !vector1);
      case Unit::kVectorShift:
        return m.vector_pipes > 0 && !vector1;
      case Unit::kVectorSha3:
        return m.vector_pipes > 0 && !vector0;
    }
    return false;
  }

  void Occupy(Unit unit) {
    switch (unit) {
      case Unit::kAlu:
        ++alu;
        break;
      case Unit::kAluTwice:
        alu += 2;
        break;
      case Unit::kLoad:
      case Unit::kVectorLoad:
        ++loads;
        break;
      case Unit::kStore:
        ++stores;
        break;
      case Unit::kVector:
        (vector1 ? vector0 : vector1) = true;
        break;
      case Unit::kVectorShift:
        vector1 = true;
        break;
      case Unit::kVectorSha3:
        vector0 = true;
        break;
    }
    ++issued;
  }
};

}  // namespace

Order Schedule(const std::vector<StreamPlan>& plans, const Machine& m, const Reach& reach) {
  std::vector<State> states;
  for (const StreamPlan& plan : plans) states.push_back(Start(plan, m));

  // The streams keep pace, each as far through its instructions as the others.
  const auto progress = [&](int s) {
    return static_cast<double>(states[s].count) / states[s].insns->size();
  };
  const auto ahead = [&](int s) {
    for (int o = 0; o < static_cast<int>(states.size()); ++o) {
      if (o != s && progress(s) > progress(o) + reach.pace) return true;
    }
    return false;
  };

  Order order;
  size_t total = 0;
  for (const State& st : states) total += st.insns->size();
  // A cycle in which nothing issues changes nothing but the cycle, so once every value written
  // so far can be read and still nothing issues, nothing ever will.
  const int patience = LongestWait(m);
  int idle = 0;
  for (int cycle = 0; order.size() < total; ++cycle) {
    struct Candidate {
      int stream, index, height;
    };
    std::vector<Candidate> candidates;
    for (int s = 0; s < static_cast<int>(states.size()); ++s) {
      State& st = states[s];
      const int end = std::min<int>(st.head + reach.window, st.insns->size());
      for (int i = st.head; i < end; ++i) {
        if (st.done[i]) continue;
        const Insn& insn = (*st.insns)[i];
        bool ready = true;
        for (size_t k = 0; k < insn.sources.size(); ++k) {
          const int extra = k == 1 && insn.shifted ? m.shifted_delay : 0;
          ready &= st.ready[insn.sources[k]] + extra <= cycle;
        }
        if (ready) candidates.push_back({s, i, st.height[i]});
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.height > b.height; });
    Cycle now;
    // Instructions tied to one vector pipe take it before those that could use either.
    for (int pass = 0; pass < 2; ++pass) {
      for (const Candidate& c : candidates) {
        State& st = states[c.stream];
        if (st.done[c.index] || now.issued == m.issue_width || ahead(c.stream)) continue;
        const Insn& insn = (*st.insns)[c.index];
        if ((pass == 0) == (insn.unit == Unit::kVector)) continue;
        if (!now.Room(m, insn.unit) || !Fits(st, c.index)) continue;
        now.Occupy(insn.unit);
        st.live += Effect(st, c.index);
        Take(st, c.index);
        if (insn.dest >= 0) st.ready[insn.dest] = cycle + Latency(m, insn.unit);
        st.done[c.index] = true;
        ++st.count;
        st.furthest = std::max(st.furthest, c.index);
        while (st.head < static_cast<int>(st.done.size()) && st.done[st.head]) ++st.head;
        order.push_back({c.stream, c.index});
      }
    }
    idle = now.issued > 0 ? 0 : idle + 1;
    if (idle > patience) throw std::logic_error("the scheduler is stuck");
  }
  return order;
}

}  // namespace aarch64_kernels
