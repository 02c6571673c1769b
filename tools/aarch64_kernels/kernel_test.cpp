#include "kernel.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace aarch64_kernels {
namespace {

// A kernel file's functions: the instructions of each, comments and directives left out.
struct Function {
  bool global = false;
  std::vector<std::string> insns;
};

std::map<std::string, Function> Functions(const std::string& text) {
  std::map<std::string, Function> out;
  std::set<std::string> globals;
  Function* current = nullptr;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (const size_t comment = line.find("//"); comment != std::string::npos) line.resize(comment);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.starts_with("\t.globl ")) globals.insert(line.substr(8));
    if (line.empty() || line.starts_with("\t.")) continue;
    if (line.back() == ':' && !line.starts_with(".L")) {  // a function's label
      current = &out[line.substr(0, line.size() - 1)];
      current->global = globals.contains(line.substr(0, line.size() - 1));
    } else if (current != nullptr && line[0] == '\t') {
      current->insns.push_back(line.substr(1));
    }
  }
  return out;
}

// Register numbers of kind `prefix` ("x", or "d", "q" and "v" for the vector registers) that
// `insn` names.
std::set<int> Named(const std::string& insn, const std::string& prefixes) {
  std::set<int> out;
  static const std::regex kRegister(R"(\b([xwvqd])([0-9]+)\b)");
  for (std::sregex_iterator it(insn.begin(), insn.end(), kRegister), end; it != end; ++it) {
    if (prefixes.find((*it)[1].str()[0]) == std::string::npos) continue;
    out.insert(std::stoi((*it)[2]));
  }
  return out;
}

// A store or load of a register pair or one register at [sp, #offset]: (register, offset) each.
std::vector<std::pair<std::string, int>> StackSlots(const std::string& insn, const char* op) {
  static const std::regex kPair(R"((\w+) ([xd]\d+), ([xd]\d+), \[sp, #(\d+)\])");
  static const std::regex kOne(R"((\w+) ([xdq]\d+), \[sp, #(\d+)\])");
  std::smatch m;
  if (std::regex_match(insn, m, kPair) && m[1] == op) {
    const int at = std::stoi(m[4]);
    return {{m[2], at}, {m[3], at + 8}};
  }
  if (std::regex_match(insn, m, kOne) && m[1] == op) return {{m[2], std::stoi(m[3])}};
  return {};
}

std::string Register(char kind, int n) {
  std::string out(1, kind);
  out += std::to_string(n);
  return out;
}

bool CalleeSaved(const std::string& reg) {
  const int n = std::stoi(reg.substr(1));
  return reg[0] == 'x' ? n >= 19 && n <= 30 : n >= 8 && n <= 15;
}

// Every kernel entry keeps what the calling convention asks a callee to keep: it saves each of
// x19 to x30, and each of d8 to d15 when it touches v8 to v15, to a slot of its frame that
// nothing else writes, and loads each back from that slot, and gives the frame back, before every
// return. Its rounds (the code it calls) count as its own.
TEST(Kernel, EntriesRestoreTheCalleeSavedRegistersBeforeEveryReturn) {
  for (const Shape& k : Shapes()) {
    SCOPED_TRACE(k.name);
    const std::map<std::string, Function> functions = Functions(KernelText(k));
    int entries = 0;
    for (const auto& [name, f] : functions) {
      if (!f.global) continue;
      SCOPED_TRACE(name);
      ++entries;
      // Which callee-saved registers the entry, or what it calls, names.
      std::set<std::string> needed;
      std::vector<const Function*> code = {&f};
      for (const std::string& insn : f.insns) {
        if (insn.starts_with("bl ")) code.push_back(&functions.at(insn.substr(3)));
      }
      for (const Function* c : code) {
        for (const std::string& insn : c->insns) {
          for (int r : Named(insn, "xw")) {
            if (r >= 19 && r <= 30) needed.insert(Register('x', r));
          }
          for (int r : Named(insn, "vqd")) {
            if (r >= 8 && r <= 15) needed.insert(Register('d', r));
          }
          if (insn.starts_with("bl ")) needed.insert("x30");
        }
      }
      // The prologue: sub sp, then the saves (then, in Finish, its arguments).
      ASSERT_FALSE(f.insns.empty());
      size_t i = f.insns[0] == "hint #25" ? 1 : 0;
      ASSERT_TRUE(f.insns[i].starts_with("sub sp, sp, #")) << f.insns[i];
      const std::string frame = f.insns[i].substr(13);
      std::map<std::string, int> saved;
      std::set<int> slots;
      for (++i; i < f.insns.size(); ++i) {
        const auto stored = StackSlots(f.insns[i], "stp");
        if (stored.empty() || !CalleeSaved(stored[0].first)) break;
        for (const auto& [r, at] : stored) {
          saved[r] = at;
          slots.insert(at);
        }
      }
      for (const std::string& r : needed) EXPECT_TRUE(saved.contains(r)) << r << " not saved";
      // Nothing after the prologue writes a save slot, or moves sp but the epilogue's add.
      for (const Function* c : code) {
        for (size_t j = c == &f ? i : 0; j < c->insns.size(); ++j) {
          for (const char* op : {"stp", "str"}) {
            for (const auto& [r, at] : StackSlots(c->insns[j], op)) {
              EXPECT_FALSE(slots.contains(at)) << "a save slot overwritten: " << c->insns[j];
            }
          }
          if (Named(c->insns[j], "x").empty() && c->insns[j].find(" sp, ") != std::string::npos &&
              !c->insns[j].starts_with("add x") && !c->insns[j].starts_with("ldr ") &&
              !c->insns[j].starts_with("str ")) {
            EXPECT_EQ(c->insns[j], "add sp, sp, #" + frame);
          }
        }
      }
      // Before every return: the restores from the same slots, then the frame given back.
      int returns = 0;
      for (size_t r = i; r < f.insns.size(); ++r) {
        if (f.insns[r] != "ret") continue;
        ++returns;
        size_t j = r - 1;
        if (f.insns[j] == "hint #29") --j;
        EXPECT_EQ(f.insns[j], "add sp, sp, #" + frame);
        std::map<std::string, int> restored;
        while (j-- > i) {
          const auto loaded = StackSlots(f.insns[j], "ldp");
          if (loaded.empty()) break;
          for (const auto& [reg, at] : loaded) restored.emplace(reg, at);
        }
        EXPECT_EQ(restored, saved);
      }
      EXPECT_GE(returns, 1);
    }
    EXPECT_EQ(entries, 2);  // Permute and Finish
  }
}

TEST(Kernel, FileNamesAndLookUp) {
  EXPECT_EQ(FileName(*FindShape("hybrid4-sha3")), "permute_hybrid4_sha3.S");
  EXPECT_EQ(FileName(*FindShape("scalar")), "permute_scalar.S");
  EXPECT_EQ(FindShape("neon"), nullptr);  // C++, not written here
  std::set<std::string> files;
  for (const Shape& k : Shapes()) files.insert(FileName(k));
  EXPECT_EQ(files.size(), Shapes().size());
}

// A kernel's file depends on its own shape alone: another kernel's reach or shares may change
// without rewriting it.
TEST(Kernel, AKernelsOwnReachOrdersItAndNoOther) {
  Shape changed = *FindShape("hybrid");
  changed.reach.window = 48;
  EXPECT_NE(KernelText(changed), KernelText(*FindShape("hybrid")));
}

}  // namespace
}  // namespace aarch64_kernels
