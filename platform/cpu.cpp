#include "platform/cpu.h"

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace platform {
namespace {

// CPUID leaf 1, ECX.
constexpr uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28;
// CPUID leaf 7, EBX.
constexpr uint32_t kAvx2 = 1u << 5, kAvx512f = 1u << 16, kAvx512dq = 1u << 17, kAvx512bw = 1u << 30;
// XCR0: SSE and AVX state (xmm, the upper halves of ymm), then AVX-512's opmask, the upper
// halves of zmm0-15 and all of zmm16-31. Instructions on a register file the OS does not save
// fault even where CPUID lists them.
constexpr uint64_t kXmmYmm = 0x6, kXmmYmmOpmaskZmm = 0xE6;
// AT_HWCAP, as Linux numbers it on AArch64.
constexpr uint64_t kHwcapAsimd = 1u << 1, kHwcapSha3 = 1u << 17;
#if defined(__aarch64__) && defined(__linux__)
static_assert(kHwcapAsimd == HWCAP_ASIMD && kHwcapSha3 == HWCAP_SHA3);
#endif

#if defined(__x86_64__)
X86Words ReadX86Words() {
  X86Words words;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx)) return words;
  words.leaf1_ecx = ecx;
  if ((ecx & kOsxsave) != 0) {
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    words.xcr0 = (static_cast<uint64_t>(high) << 32) | low;
  }
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) words.leaf7_ebx = ebx;
  return words;
}

CpuFeatures Detect() { return FromX86Words(ReadX86Words()); }
#elif defined(__aarch64__) && defined(__linux__)
// User space cannot read the ID registers' SHA3 field portably; Linux reports it in AT_HWCAP.
CpuFeatures Detect() { return FromHwcap(getauxval(AT_HWCAP)); }
#else
CpuFeatures Detect() { return {}; }
#endif

}  // namespace

CpuFeatures FromX86Words(const X86Words& words) {
  CpuFeatures cpu;
  if ((words.leaf1_ecx & kOsxsave) == 0 || (words.leaf1_ecx & kAvx) == 0) return cpu;
  const bool ymm = (words.xcr0 & kXmmYmm) == kXmmYmm;
  const bool zmm = (words.xcr0 & kXmmYmmOpmaskZmm) == kXmmYmmOpmaskZmm;
  cpu.avx2 = ymm && (words.leaf7_ebx & kAvx2) != 0;
  cpu.avx512f = zmm && (words.leaf7_ebx & kAvx512f) != 0;
  cpu.avx512dq = cpu.avx512f && (words.leaf7_ebx & kAvx512dq) != 0;
  cpu.avx512bw = cpu.avx512f && (words.leaf7_ebx & kAvx512bw) != 0;
  return cpu;
}

CpuFeatures FromHwcap(uint64_t hwcap) {
  CpuFeatures cpu;
  cpu.neon = (hwcap & kHwcapAsimd) != 0;
  cpu.sha3 = cpu.neon && (hwcap & kHwcapSha3) != 0;
  return cpu;
}

CpuFeatures Capped(CpuFeatures detected, Isa cap) {
  if (cap < Isa::kAvx512) detected.avx512f = detected.avx512dq = detected.avx512bw = false;
  if (cap < Isa::kAvx2) {
    detected.avx2 = false;
    detected.neon = detected.sha3 = false;  // the portable cap means the portable code anywhere
  }
  return detected;
}

Isa MaxIsa() {
  // POWLEDGER_MAX_ISA_LEVEL is set by CMake from POWLEDGER_MAX_ISA: 0 portable, 1 avx2, 2 avx512.
#if !defined(POWLEDGER_MAX_ISA_LEVEL) || POWLEDGER_MAX_ISA_LEVEL >= 2
  return Isa::kAvx512;
#elif POWLEDGER_MAX_ISA_LEVEL == 1
  return Isa::kAvx2;
#else
  return Isa::kPortable;
#endif
}

const CpuFeatures& Cpu() {
  static const CpuFeatures cpu = Capped(Detect(), MaxIsa());
  return cpu;
}

}  // namespace platform
