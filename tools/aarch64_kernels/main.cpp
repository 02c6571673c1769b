// Writes the AArch64 assembly of the scalar and hybrid Keccak-f[1600] kernels, one file each:
//
//   generate_aarch64_kernels hybrid-sha3 > permute_hybrid_sha3.S  (one kernel to standard output)
//   generate_aarch64_kernels --write DIR  (every kernel's file in DIR, only those that change)
//   generate_aarch64_kernels --check DIR  (fails, naming them, if DIR's files are not these)
//   generate_aarch64_kernels hybrid-sha3 --share 6,5,18,16  (with other SHA3 shares)
//
// scripts/generate-aarch64-kernels writes them all, and a test checks that the files in the tree
// are what this program writes. It runs on the build machine; only its output runs on ARM.
//
// Why a generator rather than C++: a scalar Keccak lane needs all 31 general registers, and with
// its rotations kept pending (lanes.h) every round reads each word through another shift. GCC
// spilled such code, and its schedule left the vector and integer pipes taking turns. Here every
// value has a register of its own for its whole life (registers.h), chosen after the
// instructions are put in order, and that order comes from a model of the core that runs them
// (schedule.h, machine.h).
//
// The technique is Becker and Kannwischer's ("Hybrid scalar/vector implementations of Keccak and
// SPHINCS+ on AArch64", 2022):
// - The scalar lane keeps its rotations pending.
// - Two NEON lanes run beside it: a core's vector and integer pipes are separate, so the scalar
//   lane's work fills issue slots that the vector lanes leave empty. Where the integer pipes have
//   room for two scalar rounds a vector round, two scalar lanes run one after the other beside the
//   same vector rounds (the 4-way shape).
// - With the SHA3 instructions, only part of the vector steps use them: on Cortex-X2 and the
//   Neoverse cores they issue on one vector pipe alone, and plain NEON steps keep the other busy.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "kernel.h"

namespace {

using aarch64_kernels::Shape;

constexpr const char* kUsage =
    "usage: generate_aarch64_kernels KERNEL [--share EOR3,RAX1,XAR,BCAX]\n"
    "       generate_aarch64_kernels --write DIR | --check DIR\n";

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return !out.fail();
}

// Writes (or with `check` only compares) every kernel's file in `dir`; a file that is already
// what this program writes is left alone, so that its kernel is not built again.
int Files(const std::string& dir, bool check) {
  int status = 0;
  for (const Shape& k : aarch64_kernels::Shapes()) {
    const std::string path = dir + "/" + aarch64_kernels::FileName(k);
    const std::string text = aarch64_kernels::KernelText(k);
    std::string old;
    if (ReadFile(path, old) && old == text) continue;
    if (check) {
      std::fprintf(stderr,
                   "%s is not what the generator writes: run scripts/generate-aarch64-kernels\n",
                   path.c_str());
      status = 1;
    } else if (!WriteFile(path, text)) {
      std::fprintf(stderr, "generate_aarch64_kernels: cannot write %s\n", path.c_str());
      return 1;
    } else {
      std::fprintf(stderr, "wrote %s\n", path.c_str());
    }
  }
  // A file this program no longer writes would stay in the tree, and in keccak/kernels.txt, unseen.
  if (check) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".S") continue;
      bool written = false;
      for (const Shape& k : aarch64_kernels::Shapes())
        written |= aarch64_kernels::FileName(k) == name;
      if (!written) {
        std::fprintf(stderr, "%s/%s is not a file the generator writes\n", dir.c_str(),
                     name.c_str());
        status = 1;
      }
    }
    if (error) {
      std::fprintf(stderr, "generate_aarch64_kernels: cannot list %s\n", dir.c_str());
      return 1;
    }
  }
  return status;
}

bool ParseShare(std::string_view text, aarch64_kernels::Sha3Share& share) {
  int eor3, rax1, xar, bcax;
  char end;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%d,%d,%d,%d%c", &eor3, &rax1, &xar, &bcax, &end) != 4) return false;
  if (eor3 < 0 || eor3 > 10 || rax1 < 0 || rax1 > 5 || xar < 0 || xar > 24 || bcax < 0 ||
      bcax > 25) {
    return false;
  }
  share = {.eor3 = eor3, .rax1 = rax1, .xar = xar, .bcax = bcax};
  return true;
}

int Run(int argc, char** argv) {
  if (argc == 3 &&
      (std::string_view(argv[1]) == "--write" || std::string_view(argv[1]) == "--check")) {
    return Files(argv[2], std::string_view(argv[1]) == "--check");
  }
  if (argc != 2 && !(argc == 4 && std::string_view(argv[2]) == "--share")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const Shape* found = aarch64_kernels::FindShape(argv[1]);
  if (found == nullptr) {
    std::fprintf(stderr, "generate_aarch64_kernels: no kernel \"%s\"; there are", argv[1]);
    for (const Shape& k : aarch64_kernels::Shapes()) std::fprintf(stderr, " %s", k.name);
    std::fputs("\n", stderr);
    return 2;
  }
  Shape k = *found;
  if (argc == 4 && (k.vector_lanes == 0 || !ParseShare(argv[3], k.share))) {
    std::fprintf(stderr, "generate_aarch64_kernels: \"%s\" takes no share \"%s\"\n", k.name,
                 argv[3]);
    return 2;
  }
  const std::string text = aarch64_kernels::KernelText(k);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "generate_aarch64_kernels: %s\n", e.what());
    return 1;
  }
}
