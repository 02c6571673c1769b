// Writes the AArch64 assembly of the scalar and hybrid Keccak-f[1600] kernels, one file each:
//
//   keccak_generate_aarch64 hybrid-sha3 > keccak/aarch64/generated/permute_hybrid_sha3.S
//
// scripts/generate-aarch64-kernels writes them all, and a test checks that the files in the tree
// are what this program writes. It runs on the build machine; only its output runs on ARM.
//
// Why a generator rather than C++: a scalar Keccak lane needs all 31 general registers, and with
// its rotations kept pending (below) every round reads each word through another shift. GCC
// spilled such code, and its schedule left the vector and integer pipes taking turns. Here every
// value has a register of its own for its whole life, chosen after the instructions are put in
// order, and that order comes from a model of the core that runs them.
//
// The technique is Becker and Kannwischer's ("Hybrid scalar/vector implementations of Keccak and
// SPHINCS+ on AArch64", 2022):
// - The scalar lane keeps its rotations pending: a register holds its word rotated right by an
//   amount known here, and every instruction that reads it lines it up through the rotation that
//   AArch64 offers on the second operand of EOR and BIC. Rho costs nothing, pi is a renaming, and
//   a round is 20 + 5 + 25 + 50 instructions and a load and an EOR for iota.
// - Two NEON lanes run beside it: a core's vector and integer pipes are separate, so the scalar
//   lane's work fills issue slots that the vector lanes leave empty. Where the integer pipes have
//   room for two scalar rounds a vector round, two scalar lanes run one after the other beside the
//   same vector rounds (the 4-way shape).
// - With the SHA3 instructions, only part of the vector steps use them: on Cortex-X2 and the
//   Neoverse cores they issue on one vector pipe alone, and plain NEON steps keep the other busy.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keccak/constants.h"

namespace {

using keccak::kPiSource;
using keccak::kRhoOffsets;
using keccak::kRoundConstants;

constexpr int kRounds = 24;
constexpr int kWords = keccak::kStateWords;
constexpr int kRateWords = keccak::kSha3_512RateWords;
constexpr int kSha3_512DigestWords = keccak::kSha3_512DigestWords;

int Mod64(int n) { return (n % 64 + 64) % 64; }

uint64_t RotateRight(uint64_t x, int n) {
  n = Mod64(n);
  return n == 0 ? x : (x >> n) | (x << (64 - n));
}

std::string Format(const char* format, auto... args) {
  std::string out(std::snprintf(nullptr, 0, format, args...), '\0');
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

// --- Instruction streams over values, before they are ordered and given registers ---

// What an instruction occupies when it issues.
enum class Unit {
  kAlu,       // integer logic, with or without a shifted operand
  kAluTwice,  // ROR (EXTR), two integer micro-operations on the wide cores
  kLoad,      // into a general register
  kStore,
  kVector,       // NEON logic and ADD: either vector pipe
  kVectorShift,  // SHL and SRI: the second vector pipe only
  kVectorSha3,   // EOR3, RAX1, XAR and BCAX: the first vector pipe only
  kVectorLoad,
};

// One instruction. Its text names registers by placeholders: {d} for the value it writes, {0},
// {1}, {2} for those it reads; each becomes the register's number.
struct Insn {
  std::string text;
  int dest = -1;
  std::vector<int> sources;
  Unit unit = Unit::kAlu;
  bool shifted = false;  // sources[1] is read through a rotation
  bool tied = false;     // dest takes sources[0]'s register, which dies here (SRI)
  int hint = -1;         // a register the dest would rather have
  std::string part;      // which part of the work it belongs to, for a comment
};

// The instructions of one register file, in an order in which every value is written before it
// is read and no more values are live at once than there are registers.
class Stream {
 public:
  const std::vector<Insn>& insns() const { return insns_; }
  int values() const { return values_; }
  int NewValue() { return values_++; }

  int Emit(std::string text, std::vector<int> sources, Unit unit) {
    Add(std::move(text), NewValue(), std::move(sources), unit);
    return insns_.back().dest;
  }
  void EmitStore(std::string text, std::vector<int> sources) {
    Add(std::move(text), -1, std::move(sources), Unit::kStore);
  }
  Insn& last() { return insns_.back(); }
  void Part(std::string part) { part_ = std::move(part); }  // of the instructions from here

 private:
  void Add(std::string text, int dest, std::vector<int> sources, Unit unit) {
    Insn insn;
    insn.text = std::move(text);
    insn.dest = dest;
    insn.sources = std::move(sources);
    insn.unit = unit;
    insn.part = part_;
    insns_.push_back(std::move(insn));
  }

  std::vector<Insn> insns_;
  int values_ = 0;
  std::string part_;
};

// --- Ordering: a list scheduler over a model of the core ---

// A core as the scheduler sees it: what issues in a cycle, and when results are there.
struct Machine {
  int width;                  // instructions a cycle
  int alu;                    // integer pipes
  int loads, stores, memory;  // a cycle; memory bounds the two together
  int vector;                 // vector pipes: 0 or 2
  int shifted;                // extra cycles for a result read through a shifted operand
  int alu_latency, load_latency, vector_latency, vector_load_latency;
};

// Cortex-X2 and Neoverse N2 as llvm-mca models them (four integer pipes, two vector pipes),
// close to Neoverse V1.
constexpr Machine kWideCore = {8, 4, 3, 2, 5, 2, 0, 1, 4, 2, 6};
// Cortex-A55: in order, two instructions a cycle, one of them a load or store; a result read
// through a shifted operand a cycle later than through the first.
constexpr Machine kLittleCore = {2, 2, 1, 1, 1, 0, 1, 1, 3, 4, 4};

int Latency(const Machine& m, Unit unit) {
  switch (unit) {
    case Unit::kAlu:
      return m.alu_latency;
    case Unit::kAluTwice:
      return m.alu_latency + 1;
    case Unit::kLoad:
      return m.load_latency;
    case Unit::kStore:
      return 1;
    case Unit::kVectorLoad:
      return m.vector_load_latency;
    default:
      return m.vector_latency;
  }
}

// What a stream brings to the scheduler: values live before it and values that must outlive it.
struct StreamPlan {
  const Stream* stream;
  std::vector<int> live_in, live_out;
  int registers;
};

// An order for the instructions of all streams, for `m`: cycle by cycle, the ready instructions
// with the longest chain of latencies still behind them issue first, as pipes allow. A stream
// looks ahead at most kWindow instructions past its oldest one not yet ordered, and takes an
// instruction early only if the rest, in the stream's own order, still fit in its registers: so
// the order can always be completed, and needs no more registers than there are.
std::vector<std::pair<int, int>> Schedule(const std::vector<StreamPlan>& plans, const Machine& m) {
  constexpr int kWindow = 96;
  constexpr double kPace = 0.01;
  struct State {
    const std::vector<Insn>* insns;
    std::vector<int> uses;    // reads still to come, for each value (and 1 if live out)
    std::vector<int> ready;   // cycle each value can be read
    std::vector<int> height;  // of each instruction
    std::vector<bool> done;
    int head = 0, furthest = -1, live = 0, registers = 0, count = 0;
  };
  std::vector<State> states;
  for (const StreamPlan& plan : plans) {
    State st;
    st.insns = &plan.stream->insns();
    const std::vector<Insn>& insns = *st.insns;
    const int values = plan.stream->values();
    st.uses.assign(values, 0);
    st.ready.assign(values, 1 << 30);
    std::vector<std::vector<int>> readers(values);
    for (size_t i = 0; i < insns.size(); ++i) {
      for (size_t k = 0; k < insns[i].sources.size(); ++k) {
        const int v = insns[i].sources[k];
        if (std::find(insns[i].sources.begin(), insns[i].sources.begin() + k, v) !=
            insns[i].sources.begin() + k) {
          continue;  // read twice by one instruction
        }
        ++st.uses[v];
        readers[v].push_back(static_cast<int>(i));
      }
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
    states.push_back(std::move(st));
  }

  // The change in live values if instruction i of `st` issued now.
  const auto effect = [](const State& st, int i, const std::vector<int>& uses) {
    const Insn& insn = (*st.insns)[i];
    int change = insn.dest >= 0 ? 1 : 0;
    for (size_t k = 0; k < insn.sources.size(); ++k) {
      const int v = insn.sources[k];
      if (std::find(insn.sources.begin(), insn.sources.begin() + k, v) ==
              insn.sources.begin() + k &&
          uses[v] == 1) {
        --change;
      }
    }
    return change;
  };
  const auto apply = [](const State& st, int i, std::vector<int>& uses,
                        std::vector<int>* log = nullptr) {
    const Insn& insn = (*st.insns)[i];
    for (size_t k = 0; k < insn.sources.size(); ++k) {
      const int v = insn.sources[k];
      if (std::find(insn.sources.begin(), insn.sources.begin() + k, v) ==
          insn.sources.begin() + k) {
        --uses[v];
        if (log) log->push_back(v);
      }
    }
  };
  // Whether i may issue now: the registers it needs, and those of everything before the furthest
  // instruction ordered so far, taken in the stream's order afterwards. Tries that on the counts
  // of reads to come, and puts them back.
  const auto fits = [&](State& st, int i) {
    std::vector<int> touched;
    const auto take = [&](int j) { apply(st, j, st.uses, &touched); };
    int live = st.live + effect(st, i, st.uses);
    bool ok = live <= st.registers;
    if (ok) take(i);
    const int last = std::max(st.furthest, i);
    for (int j = st.head; ok && j <= last; ++j) {
      if (st.done[j] || j == i) continue;
      live += effect(st, j, st.uses);
      ok = live <= st.registers;
      if (ok) take(j);
    }
    for (int v : touched) ++st.uses[v];
    return ok;
  };

  // The streams keep pace, each as far through its instructions as the others: a core with a
  // smaller window or other pipes than the model's still finds both kinds of work at hand.
  const auto progress = [&](int s) {
    return static_cast<double>(states[s].count) / states[s].insns->size();
  };
  const auto ahead = [&](int s) {
    for (int o = 0; o < static_cast<int>(states.size()); ++o) {
      if (o != s && progress(s) > progress(o) + kPace) return true;
    }
    return false;
  };

  std::vector<std::pair<int, int>> order;
  size_t total = 0;
  for (const State& st : states) total += st.insns->size();
  int idle = 0;
  for (int cycle = 0; order.size() < total; ++cycle) {
    struct Candidate {
      int stream, index, height;
    };
    std::vector<Candidate> candidates;
    for (int s = 0; s < static_cast<int>(states.size()); ++s) {
      State& st = states[s];
      const int end = std::min<int>(st.head + kWindow, st.insns->size());
      for (int i = st.head; i < end; ++i) {
        if (st.done[i]) continue;
        const Insn& insn = (*st.insns)[i];
        bool ready = true;
        for (size_t k = 0; k < insn.sources.size(); ++k) {
          const int extra = k == 1 && insn.shifted ? m.shifted : 0;
          ready &= st.ready[insn.sources[k]] + extra <= cycle;
        }
        if (ready) candidates.push_back({s, i, st.height[i]});
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.height > b.height; });
    int issued = 0, alu = 0, loads = 0, stores = 0;
    bool vector0 = false, vector1 = false;
    // Instructions tied to one vector pipe take it before those that could use either.
    for (int pass = 0; pass < 2; ++pass) {
      for (const Candidate& c : candidates) {
        State& st = states[c.stream];
        if (st.done[c.index] || issued == m.width || ahead(c.stream)) continue;
        const Unit unit = (*st.insns)[c.index].unit;
        const bool any_pipe = unit == Unit::kVector;
        if ((pass == 0) == any_pipe) continue;
        bool room = false;
        switch (unit) {
          case Unit::kAlu:
            room = alu < m.alu;
            break;
          case Unit::kAluTwice:
            room = alu + 2 <= m.alu;
            break;
          case Unit::kLoad:
          case Unit::kVectorLoad:
            room = loads < m.loads && loads + stores < m.memory;
            break;
          case Unit::kStore:
            room = stores < m.stores && loads + stores < m.memory;
            break;
          case Unit::kVector:
            room = m.vector > 0 && (!vector0 || !vector1);
            break;
          case Unit::kVectorShift:
            room = m.vector > 0 && !vector1;
            break;
          case Unit::kVectorSha3:
            room = m.vector > 0 && !vector0;
            break;
        }
        if (!room || !fits(st, c.index)) continue;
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
        const Insn& insn = (*st.insns)[c.index];
        st.live += effect(st, c.index, st.uses);
        apply(st, c.index, st.uses);
        if (insn.dest >= 0) st.ready[insn.dest] = cycle + Latency(m, unit);
        st.done[c.index] = true;
        ++st.count;
        st.furthest = std::max(st.furthest, c.index);
        while (st.head < static_cast<int>(st.done.size()) && st.done[st.head]) ++st.head;
        order.push_back({c.stream, c.index});
        ++issued;
      }
    }
    idle = issued > 0 ? 0 : idle + 1;
    if (idle > 100) throw std::logic_error("the scheduler is stuck");
  }
  return order;
}

// --- Registers: given in the order the instructions run ---

// The register of each value. `live_in` values already sit in the registers given; `live_out`
// values must survive to the end. Fails loudly when the order needs more registers than `pool`
// holds: the kernels must not spill.
std::vector<int> Allocate(const std::vector<const Insn*>& insns, int values,
                          const std::vector<std::pair<int, int>>& live_in,
                          const std::vector<int>& live_out, const std::vector<int>& pool) {
  constexpr int kForever = 1 << 30;
  std::vector<int> last_use(values, -1);
  for (size_t k = 0; k < insns.size(); ++k) {
    for (int s : insns[k]->sources) last_use[s] = static_cast<int>(k);
  }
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
    for (int s : insn.sources) {
      if (reg[s] < 0) throw std::logic_error("value read before it is written: " + insn.text);
      if (last_use[s] == static_cast<int>(k) &&
          std::find(dying.begin(), dying.end(), reg[s]) == dying.end()) {
        dying.push_back(reg[s]);
      }
    }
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
      if (last_use[insn.dest] < 0) throw std::logic_error("value never read: " + insn.text);
      reg[insn.dest] = r;
    }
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
    out += std::to_string(reg[key == "d" ? insn.dest : insn.sources[std::stoi(key)]]);
    i = end;
  }
  return out;
}

// --- Constants, placed after the code and loaded PC-relative: no register holds an address ---

class Literals {
 public:
  explicit Literals(std::string prefix) : prefix_(std::move(prefix)) {}

  // A label for the 64-bit `value`, or for it twice as a 128-bit literal.
  std::string Word(uint64_t value) { return Label(value, false); }
  std::string Pair(uint64_t value) { return Label(value, true); }

  std::string Text() const {
    std::string out = "\t.p2align 4\n";
    for (const auto& [key, label] : labels_) {  // the 128-bit ones first, so all stay aligned
      const auto [word, value] = key;
      out += label + ":\n";
      out += Format("\t.quad 0x%016llx\n", static_cast<unsigned long long>(value));
      if (!word) out += Format("\t.quad 0x%016llx\n", static_cast<unsigned long long>(value));
    }
    return out;
  }

 private:
  std::string Label(uint64_t value, bool pair) {
    auto [it, inserted] = labels_.try_emplace({!pair, value});
    if (inserted) it->second = Format(".L%s_%s%zu", prefix_.c_str(), pair ? "q" : "x", count_++);
    return it->second;
  }
  std::string prefix_;
  std::map<std::pair<bool, uint64_t>, std::string> labels_;  // by (64-bit, value)
  size_t count_ = 0;
};

// --- The scalar lane ---

// A word of the scalar lane: the register holds the word rotated right by `rot`.
struct Word {
  int value;
  int rot;
};

class ScalarLane {
 public:
  ScalarLane(Stream& s, Literals& literals) : s_(s), literals_(literals) {}

  // Loads the lane's words from word `first` of the state whose address the frame slot
  // `base_slot` holds, `stride` words apart.
  void Load(int base_slot, int stride, int first) {
    lane_ = first;
    s_.Part(Format("lane %d: load", lane_));
    const int base = s_.Emit(Format("ldr x{d}, [sp, #%d]", base_slot), {}, Unit::kLoad);
    for (int i = 0; i < kWords; ++i) {
      const std::string text = Format("ldr x{d}, [x{0}, #%d]", 8 * (first + i * stride));
      a_[i] = {s_.Emit(text, {base}, Unit::kLoad), 0};
    }
  }

  // Carries out the pending rotations and stores the words where Load found them.
  void Store(int base_slot, int stride, int first) {
    s_.Part(Format("lane %d: store", lane_));
    const int base = s_.Emit(Format("ldr x{d}, [sp, #%d]", base_slot), {}, Unit::kLoad);
    for (int i = 0; i < kWords; ++i) {
      Word w = a_[i];
      if (w.rot != 0) {
        const std::string text = Format("ror x{d}, x{0}, #%d", Mod64(-w.rot));
        w = {s_.Emit(text, {w.value}, Unit::kAluTwice), 0};
      }
      s_.EmitStore(Format("str x{0}, [x{1}, #%d]", 8 * (first + i * stride)), {w.value, base});
    }
  }

  void Round(int r) {
    s_.Part(Format("lane %d: round %d", lane_, r));
    // Theta's parities: five chains, each through the first operand, which the in-order cores
    // forward a cycle sooner than a shifted one.
    std::array<Word, 5> c;
    for (int x = 0; x < 5; ++x) c[x] = Eor(a_[x], a_[x + 5]);
    for (int y = 2; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) c[x] = Eor(c[x], a_[x + 5 * y]);
    }
    // D[x] = C[x - 1] ^ rol(C[x + 1], 1), each applied to its column as soon as it is made. In
    // this order each D after the first replaces a parity that is no longer needed: 25 words, 5
    // parities and one register more.
    std::array<Word, 5> d;
    for (int x : {0, 2, 4, 1, 3}) {
      const Word next = c[(x + 1) % 5];
      d[x] = Eor(c[(x + 4) % 5], {next.value, next.rot + 1});
      for (int y = 0; y < 5; ++y) a_[x + 5 * y] = Eor(a_[x + 5 * y], d[x]);
    }

    // Rho and pi: no instructions, only where each word is and how it is rotated.
    std::array<Word, 25> b;
    for (int j = 0; j < kWords; ++j) {
      const int i = kPiSource[j];
      b[j] = {a_[i].value, Mod64(a_[i].rot + kRhoOffsets[i])};
    }

    // Chi, row by row; each output takes the rotation of the word its BIC reads unshifted. Iota's
    // constant comes rotated as the word it meets.
    for (int y = 0; y < 5; ++y) {
      const Word* row = &b[5 * y];
      for (int x = 0; x < 5; ++x) {
        a_[5 * y + x] = Eor(Bic(row[(x + 2) % 5], row[(x + 1) % 5]), row[x]);
      }
    }
    const uint64_t constant = RotateRight(kRoundConstants[r], a_[0].rot);
    const int k = s_.Emit("ldr x{d}, " + literals_.Word(constant), {}, Unit::kLoad);
    a_[0] = Eor(a_[0], {k, a_[0].rot});
  }

 private:
  // a ^ b, rotated as a.
  Word Eor(Word a, Word b) { return Logic("eor", a, b); }
  // c & ~b, rotated as c.
  Word Bic(Word c, Word b) { return Logic("bic", c, b); }
  Word Logic(const char* op, Word a, Word b) {
    const int shift = Mod64(a.rot - b.rot);
    if (shift == 0) {
      return {s_.Emit(Format("%s x{d}, x{0}, x{1}", op), {a.value, b.value}, Unit::kAlu), a.rot};
    }
    const std::string text = Format("%s x{d}, x{0}, x{1}, ror #%d", op, shift);
    const int value = s_.Emit(text, {a.value, b.value}, Unit::kAlu);
    s_.last().shifted = true;
    return {value, a.rot};
  }

  Stream& s_;
  Literals& literals_;
  std::array<Word, 25> a_{};
  int lane_ = 0;
};

// --- The two NEON lanes ---

// How many of a round's steps use the SHA3 instructions: EOR3 for 0 to 10 of the parities' 10
// pairs of EORs, RAX1 for 0 to 5 of the D, XAR for 0 to 24 of the rotations, BCAX for 0 to 25 of
// chi's BIC and EOR. The rest are plain NEON.
struct Sha3Share {
  int eor3 = 0, rax1 = 0, xar = 0, bcax = 0;
};

// Whether slot k of `slots` is one of `n` spread evenly over them.
bool Takes(int k, int n, int slots) { return (k + 1) * n / slots > k * n / slots; }

class VectorLanes {
 public:
  // The state is in v0 to v24 before the first round and goes back there after the last.
  VectorLanes(Stream& v, Literals& literals, Sha3Share share)
      : v_(v), literals_(literals), share_(share) {
    for (int i = 0; i < kWords; ++i) a_[i] = v_.NewValue();
  }
  std::vector<int> words() const { return {a_.begin(), a_.end()}; }

  void Round(int r, bool last) {
    v_.Part(Format("lanes 0 and 1: round %d", r));
    std::array<int, 5> c;
    for (int x = 0; x < 5; ++x) {
      c[x] = Xor3(x, a_[x], a_[x + 5], a_[x + 10]);
      c[x] = Xor3(x + 5, c[x], a_[x + 15], a_[x + 20]);
    }
    // D and theta in the scalar lane's order, and rho with them: the five D are dead before chi.
    std::array<int, 5> d;
    int slot = 0;
    for (int x : {0, 2, 4, 1, 3}) {
      const int prev = c[(x + 4) % 5], next = c[(x + 1) % 5];
      if (Takes(x, share_.rax1, 5)) {
        d[x] = v_.Emit("rax1 v{d}.2d, v{0}.2d, v{1}.2d", {prev, next}, Unit::kVectorSha3);
      } else {
        const int twice = v_.Emit("add v{d}.2d, v{0}.2d, v{0}.2d", {next}, Unit::kVector);
        d[x] = Eor(prev, Tied("sri v{d}.2d, v{1}.2d, #63", twice, next));
      }
      for (int y = 0; y < 5; ++y) {
        const int i = x + 5 * y;
        const int n = kRhoOffsets[i];
        if (n == 0) {
          a_[i] = Eor(a_[i], d[x]);
        } else if (Takes(slot++, share_.xar, 24)) {  // XAR rotates right
          a_[i] = v_.Emit(Format("xar v{d}.2d, v{0}.2d, v{1}.2d, #%d", 64 - n), {a_[i], d[x]},
                          Unit::kVectorSha3);
        } else {
          const int t = Eor(a_[i], d[x]);
          const int left = v_.Emit(Format("shl v{d}.2d, v{0}.2d, #%d", n), {t}, Unit::kVectorShift);
          a_[i] = Tied(Format("sri v{d}.2d, v{1}.2d, #%d", 64 - n), left, t);
        }
      }
    }

    std::array<int, 25> b;
    for (int j = 0; j < kWords; ++j) b[j] = a_[kPiSource[j]];
    for (int j = 0; j < kWords; ++j) {
      const int* row = &b[j / 5 * 5];
      const int x = j % 5;
      if (Takes(j, share_.bcax, 25)) {
        a_[j] = v_.Emit("bcax v{d}.16b, v{0}.16b, v{1}.16b, v{2}.16b",
                        {row[x], row[(x + 2) % 5], row[(x + 1) % 5]}, Unit::kVectorSha3);
      } else {
        const int t = v_.Emit("bic v{d}.16b, v{0}.16b, v{1}.16b",
                              {row[(x + 2) % 5], row[(x + 1) % 5]}, Unit::kVector);
        a_[j] = Eor(row[x], t);
      }
      if (last) v_.last().hint = j;  // saves moves after the last round
    }
    const int k = v_.Emit("ldr q{d}, " + literals_.Pair(kRoundConstants[r]), {}, Unit::kVectorLoad);
    a_[0] = Eor(a_[0], k);
    if (last) v_.last().hint = 0;
  }

 private:
  int Eor(int a, int b) {
    return v_.Emit("eor v{d}.16b, v{0}.16b, v{1}.16b", {a, b}, Unit::kVector);
  }
  // a ^ b ^ c, as EOR3 if this is one of the pairs that take it.
  int Xor3(int pair, int a, int b, int c) {
    if (Takes(pair, share_.eor3, 10)) {
      return v_.Emit("eor3 v{d}.16b, v{0}.16b, v{1}.16b, v{2}.16b", {a, b, c}, Unit::kVectorSha3);
    }
    return Eor(Eor(a, b), c);
  }
  // SRI inserts into its destination: `into` is read and replaced.
  int Tied(std::string text, int into, int from) {
    const int value = v_.Emit(std::move(text), {into, from}, Unit::kVectorShift);
    v_.last().tied = true;
    return value;
  }

  Stream& v_;
  Literals& literals_;
  Sha3Share share_;
  std::array<int, 25> a_;
};

// --- Kernels ---

struct Shape {
  const char* name;      // as dispatch lists it
  const char* symbol;    // of keccak::PermuteX and keccak::FinishX
  const char* summary;   // for the file's first lines
  int vector_lanes;      // 0, or 2: lanes 0 and 1
  int scalar_lanes;      // the lanes after them, one after another beside the vector rounds
  Sha3Share share = {};  // with any, the file needs the SHA3 instructions
  bool sha3() const { return share.eor3 + share.rax1 + share.xar + share.bcax > 0; }
};

// The SHA3 shares are those with the fewest cycles on llvm-mca's Cortex-X2, searched around the
// split that keeps both vector pipes equally busy: a SHA3 step saves instructions, but they all
// queue for one pipe.
constexpr Shape kShapes[] = {
    {"scalar", "Scalar", "one lane in general registers", 0, 1},
    {"hybrid", "Hybrid", "two NEON lanes beside one scalar lane", 2, 1},
    {"hybrid4", "Hybrid4", "two NEON lanes beside two scalar lanes, one after the other", 2, 2},
    {"hybrid-sha3",
     "HybridSha3",
     "two NEON lanes, partly on the SHA3 instructions, beside one scalar lane",
     2,
     1,
     {.eor3 = 6, .rax1 = 5, .xar = 18, .bcax = 16}},
    {"hybrid4-sha3",
     "Hybrid4Sha3",
     "two NEON lanes, partly on the SHA3 instructions, beside two scalar lanes",
     2,
     2,
     {.eor3 = 6, .rax1 = 5, .xar = 20, .bcax = 18}},
};

// The frame that Permute and Finish set up and their rounds share.
struct Frame {
  static constexpr int kSavedGeneral = 0;  // x19 to x30
  static constexpr int kSavedVector = 96;  // d8 to d15
  static constexpr int kScalarBase = 160;  // the state the scalar lanes are loaded from
  static constexpr int kReturn = 168;      // the rounds' return address
  static constexpr int kStartArg = 176;    // Finish's arguments
  static constexpr int kWordsArg = 184;
  static constexpr int kBlocksArg = 192;
  static constexpr int kDigestArg = 200;
  static constexpr int kHome = 208;  // Finish's scalar lanes, as a state of all lanes
  static int Size(int lanes) { return (kHome + 8 * ::kWords * lanes + 15) / 16 * 16; }
};

void Line(std::string& out, const std::string& text) { out += "\t" + text + "\n"; }

// Signs the return address before it is saved and checks it before returning, as GCC's
// -mbranch-protection=standard does. Written as hints, which are no-ops on processors without
// pointer authentication; PACIASP is also the landing pad that BTI asks of an indirect call.
void SignReturn(std::string& out) { out += "\thint #25\t// paciasp\n\t.cfi_negate_ra_state\n"; }
void CheckReturn(std::string& out) { out += "\thint #29\t// autiasp\n\t.cfi_negate_ra_state\n"; }

// Moves each vector word to its register, all at once: cycles go through a free register (25
// words in 32 registers leave some).
void ParallelMoves(std::string& out, std::vector<int> from, const std::vector<int>& to) {
  for (;;) {
    bool moved = false, pending = false;
    for (size_t w = 0; w < from.size(); ++w) {
      if (from[w] == to[w]) continue;
      pending = true;
      if (std::find(from.begin(), from.end(), to[w]) != from.end()) continue;
      Line(out, Format("mov v%d.16b, v%d.16b", to[w], from[w]));
      from[w] = to[w];
      moved = true;
    }
    if (!pending) return;
    if (!moved) {  // only cycles are left: break one
      int spare = 0;
      while (std::find(from.begin(), from.end(), spare) != from.end()) ++spare;
      size_t w = 0;
      while (from[w] == to[w]) ++w;
      Line(out, Format("mov v%d.16b, v%d.16b", spare, from[w]));
      from[w] = spare;
    }
  }
}

// The rounds: 24 of every lane. The vector words in v0 to v24 before and after; each scalar lane
// loaded from and stored to the state at the address in the frame (Frame::kScalarBase), laid out
// as the kernel's (word i of lane l at 8 * (i * lanes + l)). Called with BL from Permute and
// Finish, whose frame it shares; every register but sp is its to use.
std::string Rounds(const Shape& k, const std::string& label, Literals& literals) {
  const int lanes = k.vector_lanes + k.scalar_lanes;
  Stream scalar, vector;
  ScalarLane lane(scalar, literals);
  for (int s = 0; s < k.scalar_lanes; ++s) {
    const int first = k.vector_lanes + s;
    lane.Load(Frame::kScalarBase, lanes, first);
    for (int r = 0; r < kRounds; ++r) lane.Round(r);
    lane.Store(Frame::kScalarBase, lanes, first);
  }
  std::vector<StreamPlan> plans = {{&scalar, {}, {}, 31}};
  std::vector<std::pair<int, int>> vector_in;
  if (k.vector_lanes > 0) {
    VectorLanes v(vector, literals, k.share);
    const std::vector<int> words = v.words();
    for (int i = 0; i < kWords; ++i) vector_in.push_back({words[i], i});
    for (int r = 0; r < kRounds; ++r) v.Round(r, r == kRounds - 1);
    plans.push_back({&vector, words, v.words(), 32});
  }
  const std::vector<std::pair<int, int>> order =
      Schedule(plans, k.vector_lanes > 0 ? kWideCore : kLittleCore);

  // Registers for each stream in the order its instructions run.
  std::vector<std::vector<const Insn*>> ordered(plans.size());
  for (auto [s, i] : order) ordered[s].push_back(&plans[s].stream->insns()[i]);
  // x0 to x30: x18, the platform register, is an ordinary temporary on Linux, and x29 and x30
  // are saved by the callers' prologue and the first instruction below.
  std::vector<int> general(31), vectors(32);
  for (int r = 0; r < 31; ++r) general[r] = r;
  for (int r = 0; r < 32; ++r) vectors[r] = r;
  std::vector<std::vector<int>> regs = {Allocate(ordered[0], scalar.values(), {}, {}, general)};
  if (k.vector_lanes > 0) {
    regs.push_back(Allocate(ordered[1], vector.values(), vector_in, plans[1].live_out, vectors));
  }

  std::string out;
  out += "\t.p2align 6\n\t.type " + label + ", %function\n" + label + ":\n\t.cfi_startproc\n";
  SignReturn(out);
  Line(out, Format("str x30, [sp, #%d]", Frame::kReturn));
  out += Format("\t.cfi_offset x30, %d\n", Frame::kReturn);
  std::set<std::string> begun;  // the parts whose first instruction is out
  for (auto [s, i] : order) {
    const Insn& insn = plans[s].stream->insns()[i];
    if (!insn.part.empty() && begun.insert(insn.part).second) out += "\t// " + insn.part + "\n";
    Line(out, Render(insn, regs[s]));
  }
  if (k.vector_lanes > 0) {
    std::vector<int> from, to;
    for (int i = 0; i < kWords; ++i) {
      from.push_back(regs[1][plans[1].live_out[i]]);
      to.push_back(i);
    }
    ParallelMoves(out, from, to);
  }
  Line(out, Format("ldr x30, [sp, #%d]", Frame::kReturn));
  CheckReturn(out);
  Line(out, "ret");
  out += "\t.cfi_endproc\n\t.size " + label + ", .-" + label + "\n\n";
  return out;
}

// Itanium C++ names of keccak::PermuteX(uint64_t*) and keccak::FinishX(const uint64_t*,
// const uint64_t*, size_t, uint64_t*), as GCC and Clang give them on Linux.
std::string PermuteSymbol(const Shape& k) {
  const std::string name = std::string("Permute") + k.symbol;
  return "_ZN6keccak" + std::to_string(name.size()) + name + "EPm";
}
std::string FinishSymbol(const Shape& k) {
  const std::string name = std::string("Finish") + k.symbol;
  return "_ZN6keccak" + std::to_string(name.size()) + name + "EPKmS1_mPm";
}

// Saves what the calling convention asks to keep (x19 to x30, and d8 to d15 where the vector
// lanes use v8 to v15).
void Prologue(std::string& out, const Shape& k, const std::string& symbol, int frame) {
  out += "\t.p2align 4\n\t.globl " + symbol + "\n\t.type " + symbol + ", %function\n";
  out += symbol + ":\n\t.cfi_startproc\n";
  SignReturn(out);
  Line(out, Format("sub sp, sp, #%d", frame));
  out += Format("\t.cfi_def_cfa_offset %d\n", frame);
  for (int r = 19; r < 31; r += 2) {
    const int at = Frame::kSavedGeneral + 8 * (r - 19);
    Line(out, Format("stp x%d, x%d, [sp, #%d]", r, r + 1, at));
    out += Format("\t.cfi_offset x%d, %d\n\t.cfi_offset x%d, %d\n", r, at - frame, r + 1,
                  at + 8 - frame);
  }
  for (int r = 8; k.vector_lanes > 0 && r < 16; r += 2) {
    const int at = Frame::kSavedVector + 8 * (r - 8);
    Line(out, Format("stp d%d, d%d, [sp, #%d]", r, r + 1, at));
    // DWARF numbers v0 to v31 from 64
    out += Format("\t.cfi_offset %d, %d\n\t.cfi_offset %d, %d\n", 64 + r, at - frame, 65 + r,
                  at + 8 - frame);
  }
}

void Epilogue(std::string& out, const Shape& k, const std::string& symbol, int frame) {
  for (int r = 8; k.vector_lanes > 0 && r < 16; r += 2) {
    Line(out, Format("ldp d%d, d%d, [sp, #%d]", r, r + 1, Frame::kSavedVector + 8 * (r - 8)));
  }
  for (int r = 19; r < 31; r += 2) {
    Line(out, Format("ldp x%d, x%d, [sp, #%d]", r, r + 1, Frame::kSavedGeneral + 8 * (r - 19)));
  }
  Line(out, Format("add sp, sp, #%d", frame));
  CheckReturn(out);
  Line(out, "ret");
  out += "\t.cfi_endproc\n\t.size " + symbol + ", .-" + symbol + "\n\n";
}

// Vector word i of a state of `lanes` lanes, at [x + 8 * i * lanes]. LDR and STR of a Q register
// take offsets in multiples of 16, so the odd words of an odd width go through `odd`, 8 bytes on
// from `even`.
std::string VectorAddress(int i, int lanes, const char* even, const char* odd) {
  const int offset = 8 * i * lanes;
  return offset % 16 == 0 ? Format("[%s, #%d]", even, offset)
                          : Format("[%s, #%d]", odd, offset - 8);
}

std::string Permute(const Shape& k, const std::string& rounds) {
  const int lanes = k.vector_lanes + k.scalar_lanes;
  const int frame = Frame::Size(lanes);
  const std::string symbol = PermuteSymbol(k);
  std::string out;
  Prologue(out, k, symbol, frame);
  Line(out, Format("str x0, [sp, #%d]", Frame::kScalarBase));
  if (k.vector_lanes > 0) {
    Line(out, "add x1, x0, #8");
    for (int i = 0; i < kWords; ++i) {
      Line(out, Format("ldr q%d, %s", i, VectorAddress(i, lanes, "x0", "x1").c_str()));
    }
  }
  Line(out, "bl " + rounds);
  if (k.vector_lanes > 0) {
    Line(out, Format("ldr x0, [sp, #%d]", Frame::kScalarBase));
    Line(out, "add x1, x0, #8");
    for (int i = 0; i < kWords; ++i) {
      Line(out, Format("str q%d, %s", i, VectorAddress(i, lanes, "x0", "x1").c_str()));
    }
  }
  Epilogue(out, k, symbol, frame);
  return out;
}

// A word copied from one address to another, XORed on the way with a third unless that is empty.
struct Copy {
  std::string from, with, to;
};

// The copies six at a time, loads first, so that an in-order core does not wait on each load. Uses
// x5 to x16.
void CopyWords(std::string& out, const std::vector<Copy>& copies) {
  constexpr size_t kGroup = 6;
  for (size_t first = 0; first < copies.size(); first += kGroup) {
    const size_t end = std::min(copies.size(), first + kGroup);
    const auto reg = [&](size_t c) { return 5 + 2 * static_cast<int>(c - first); };
    for (size_t c = first; c < end; ++c) {
      Line(out, Format("ldr x%d, %s", reg(c), copies[c].from.c_str()));
      if (!copies[c].with.empty()) {
        Line(out, Format("ldr x%d, %s", reg(c) + 1, copies[c].with.c_str()));
      }
    }
    for (size_t c = first; c < end; ++c) {
      if (!copies[c].with.empty())
        Line(out, Format("eor x%d, x%d, x%d", reg(c), reg(c), reg(c) + 1));
    }
    for (size_t c = first; c < end; ++c) {
      Line(out, Format("str x%d, %s", reg(c), copies[c].to.c_str()));
    }
  }
}

// The scalar lanes' words go through Frame::kHome between blocks; the vector lanes' stay in
// v0 to v24.
std::string Finish(const Shape& k, const std::string& rounds) {
  const int lanes = k.vector_lanes + k.scalar_lanes;
  const int frame = Frame::Size(lanes);
  const std::string symbol = FinishSymbol(k);
  const std::string loop = Format(".L%s_blocks", k.symbol), done = Format(".L%s_done", k.symbol);
  std::string out;
  Prologue(out, k, symbol, frame);
  Line(out, Format("stp x0, x1, [sp, #%d]", Frame::kStartArg));
  Line(out, Format("stp x2, x3, [sp, #%d]", Frame::kBlocksArg));
  Line(out, Format("add x4, sp, #%d", Frame::kHome));
  Line(out, Format("str x4, [sp, #%d]", Frame::kScalarBase));
  // Every lane starts from `start` and absorbs its first block.
  std::vector<Copy> copies;
  for (int l = k.vector_lanes; l < lanes; ++l) {
    for (int i = 0; i < kWords; ++i) {
      const std::string home = Format("[x4, #%d]", 8 * (i * lanes + l));
      copies.push_back({Format("[x0, #%d]", 8 * i),
                        i < kRateWords ? Format("[x1, #%d]", 8 * (i * lanes + l)) : "", home});
    }
  }
  CopyWords(out, copies);
  if (k.vector_lanes > 0) {
    Line(out, "mov x5, x0");
    Line(out, "add x6, x1, #8");
    for (int i = 0; i < kWords; ++i) {
      Line(out, Format("ld1r {v%d.2d}, [x5], #8", i));
      if (i < kRateWords) {
        const int t = 25 + i % 7;
        Line(out, Format("ldr q%d, %s", t, VectorAddress(i, lanes, "x1", "x6").c_str()));
        Line(out, Format("eor v%d.16b, v%d.16b, v%d.16b", i, i, t));
      }
    }
  }
  out += loop + ":\n";
  Line(out, "bl " + rounds);
  Line(out, Format("ldr x2, [sp, #%d]", Frame::kBlocksArg));
  Line(out, "subs x2, x2, #1");
  Line(out, "b.eq " + done);
  // The next block.
  Line(out, Format("str x2, [sp, #%d]", Frame::kBlocksArg));
  Line(out, Format("ldr x1, [sp, #%d]", Frame::kWordsArg));
  Line(out, Format("add x1, x1, #%d", 8 * kRateWords * lanes));
  Line(out, Format("str x1, [sp, #%d]", Frame::kWordsArg));
  if (k.vector_lanes > 0) {
    Line(out, "add x6, x1, #8");
    for (int i = 0; i < kRateWords; ++i) {
      const int t = 25 + i % 7;
      Line(out, Format("ldr q%d, %s", t, VectorAddress(i, lanes, "x1", "x6").c_str()));
      Line(out, Format("eor v%d.16b, v%d.16b, v%d.16b", i, i, t));
    }
  }
  Line(out, Format("add x4, sp, #%d", Frame::kHome));
  copies.clear();
  for (int l = k.vector_lanes; l < lanes; ++l) {
    for (int i = 0; i < kRateWords; ++i) {
      const std::string home = Format("[x4, #%d]", 8 * (i * lanes + l));
      copies.push_back({home, Format("[x1, #%d]", 8 * (i * lanes + l)), home});
    }
  }
  CopyWords(out, copies);
  Line(out, "b " + loop);
  // The digests: the first eight words of each lane, lane after lane.
  out += done + ":\n";
  Line(out, Format("ldr x3, [sp, #%d]", Frame::kDigestArg));
  for (int p = 0; k.vector_lanes > 0 && p < 4; ++p) {
    Line(out, Format("zip1 v26.2d, v%d.2d, v%d.2d", 2 * p, 2 * p + 1));
    Line(out, Format("zip2 v27.2d, v%d.2d, v%d.2d", 2 * p, 2 * p + 1));
    Line(out, Format("str q26, [x3, #%d]", 16 * p));
    Line(out, Format("str q27, [x3, #%d]", 64 + 16 * p));
  }
  Line(out, Format("add x4, sp, #%d", Frame::kHome));
  copies.clear();
  for (int l = k.vector_lanes; l < lanes; ++l) {
    for (int i = 0; i < kSha3_512DigestWords; ++i) {
      copies.push_back(
          {Format("[x4, #%d]", 8 * (i * lanes + l)), "", Format("[x3, #%d]", 64 * l + 8 * i)});
    }
  }
  CopyWords(out, copies);
  Epilogue(out, k, symbol, frame);
  return out;
}

std::string Kernel(const Shape& k) {
  const int lanes = k.vector_lanes + k.scalar_lanes;
  std::string out = Format(
      "// Generated by keccak/generate_aarch64.cpp (scripts/generate-aarch64-kernels): edit that, "
      "not this.\n"
      "// The \"%s\" Keccak-f[1600] kernel, %d lane%s: %s.\n"
      "// Word i of lane l at state[i * %d + l].\n",
      k.name, lanes, lanes > 1 ? "s" : "", k.summary, lanes);
  if (k.sha3()) {
    out +=
        Format("// SHA3 steps a round: EOR3 %d of 10, RAX1 %d of 5, XAR %d of 24, BCAX %d of 25.\n",
               k.share.eor3, k.share.rax1, k.share.xar, k.share.bcax);
  }
  out += k.sha3() ? "\t.arch armv8.2-a+sha3\n" : "\t.arch armv8-a\n";
  out += "\t.text\n\n";
  Literals literals(k.symbol);
  const std::string rounds = Format("keccak_rounds_%s", k.symbol);
  out += Permute(k, rounds);
  out += Finish(k, rounds);
  out += Rounds(k, rounds, literals);
  out += literals.Text();
  out += "\t.section .note.GNU-stack, \"\", %progbits\n";
  // The linker marks a program as using BTI and PAC only if every object says it does.
  out +=
      "\t.section .note.gnu.property, \"a\"\n\t.p2align 3\n"
      "\t.word 4, 16, 5\t// name size, description size, NT_GNU_PROPERTY_TYPE_0\n"
      "\t.asciz \"GNU\"\n"
      "\t.word 0xc0000000, 4, 3, 0\t// GNU_PROPERTY_AARCH64_FEATURE_1_AND: BTI and PAC\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: keccak_generate_aarch64 KERNEL\n", stderr);
    return 2;
  }
  for (const Shape& k : kShapes) {
    if (std::string_view(argv[1]) != k.name) continue;
    try {
      const std::string text = Kernel(k);
      std::fwrite(text.data(), 1, text.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "keccak_generate_aarch64: %s\n", e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "keccak_generate_aarch64: no kernel \"%s\"; there are", argv[1]);
  for (const Shape& k : kShapes) std::fprintf(stderr, " %s", k.name);
  std::fputs("\n", stderr);
  return 2;
}
