/*
 * Gives registers to values by walking an already ordered instruction list twice: the first walk
 * finds each value's last read, the second assigns and frees registers from that. Free registers
 * queue in the order they were released, and a register that an instruction frees can serve that
 * same instruction's result. The resulting table, indexed by value, is what Render uses to turn
 * placeholders into register numbers.
 */
#include "registers.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

namespace aarch64_kernels {

std::vector<int> Allocate(const std::vector<const Insn*>& insns, int values,
                          const std::vector<std::pair<int, int>>& live_in,
                          const std::vector<int>& live_out, const std::vector<int>& pool) {
  constexpr int kForever = 1 << 30;  // after the last instruction
  std::vector<int> last_use(values, -1);
  for (size_t k = 0; k < insns.size(); ++k) {
    for (int s : insns[k]->sources) last_use[s] = static_cast<int>(k);
  }
  // Must follow the loop above: kForever matches no instruction's index, so these registers are
  // not released even when the value is also read.
  for (int v : live_out) last_use[v] = kForever;

  std::vector<int> reg(values, -1);
  std::deque<int> free(pool.begin(), pool.end());  // the longest free first
  const auto take = [&](int r) { free.erase(std::find(free.begin(), free.end(), r)); };
  for (auto [value, r] : live_in) {
    reg[value] = r;
    if (last_use[value] >= 0) take(r);
  }
  for (size_t k = 0; k < insns.size(); ++k) {
    const Insn& insn = *insns[k];
    std::vector<int> dying;
    ForEachSource(insn, [&](int s) {
      if (reg[s] < 0) throw std::logic_error("value read before it is written: " + insn.text);
      if (last_use[s] == static_cast<int>(k)) dying.push_back(reg[s]);
    });
    int r = -1;
    if (insn.dest >= 0) {
      const bool hint_free =
          insn.hint >= 0 && std::find(free.begin(), free.end(), insn.hint) != free.end();
      const bool hint_dying =
          insn.hint >= 0 && std::find(dying.begin(), dying.end(), insn.hint) != dying.end();
      if (insn.tied) {
        r = reg[insn.sources[0]];
        if (std::find(dying.begin(), dying.end(), r) == dying.end()) {
          throw std::logic_error("tied source still needed: " + insn.text);
        }
      } else if (hint_free) {
        r = insn.hint;
        take(r);
      } else if (hint_dying) {
        r = insn.hint;
      } else if (!dying.empty()) {
        r = dying.front();
      } else {
        if (free.empty()) throw std::runtime_error("out of registers at: " + insn.text);
        r = free.front();
        free.pop_front();
      }
      // A register comes back only at a last read, so a value without one would hold its register
      // for good.
      if (last_use[insn.dest] < 0) throw std::logic_error("value never read: " + insn.text);
      reg[insn.dest] = r;
    }
    // r now holds the result, so it stays out of the queue; for a store r is -1 and every dying
    // register is freed.
    for (int d : dying) {
      if (d != r) free.push_back(d);
    }
  }
  return reg;
}

std::string Render(const Insn& insn, const std::vector<int>& reg) {
  std::string out;
  for (size_t i = 0; i < insn.text.size(); ++i) {
    if (insn.text[i] != '{') {
      out += insn.text[i];
      continue;
    }
    const size_t end = insn.text.find('}', i);
    const std::string key = insn.text.substr(i + 1, end - i - 1);
    // A number picks an entry of the instruction's sources, not a value directly.
    out += std::to_string(reg[key == "d" ? insn.dest : insn.sources[std::stoi(key)]]);
    i = end;
  }
  return out;
}

}  // namespace aarch64_kernels
