// What the processor and the operating system let this process run, asked once, and what the
// build lets the search's engine use of it.
#pragma once

#include <cstdint>

namespace platform {

// Instruction-set levels, each holding the one before: the cap a build puts on the engine's
// choice (the CMake option POWLEDGER_MAX_ISA). What a part itself needs, it says as a test of
// CpuFeatures (its runs_on).
enum class Isa {
  kPortable,  // x86-64's baseline (SSE2), or any other processor
  kAvx2,      // AVX2: Intel since Haswell, AMD since Excavator and Zen
  kAvx512,    // AVX-512 as well
};

// Each flag holds only when the CPU has the instructions and the OS lets programs use them
// (x86-64: XGETBV; AArch64: the hardware capabilities that Linux reports). Then code built
// for them may run. Each is false off its own processor family.
struct CpuFeatures {
  // x86-64
  bool avx2 = false;
  bool avx512f = false;
  bool avx512dq = false;  // 64-bit multiplies (vpmullq)
  bool avx512bw = false;  // byte and word operations on zmm registers
  // AArch64
  bool neon = false;  // Advanced SIMD, in every ARMv8-A CPU that Linux runs on
  bool sha3 = false;  // EOR3, RAX1, XAR and BCAX (ARMv8.2-A's optional SHA3 extension)
};

// The probe's decision, apart from the instructions that read its inputs, so that any CPU's
// words can be put to it. x86-64: CPUID leaf 1's ECX, leaf 7's EBX (0 where the CPU has no leaf
// 7) and XCR0, the register state the OS saves (0 where OSXSAVE is clear: XGETBV would fault).
struct X86Words {
  uint32_t leaf1_ecx = 0;
  uint32_t leaf7_ebx = 0;
  uint64_t xcr0 = 0;
};
CpuFeatures FromX86Words(const X86Words& words);

// AArch64: the hardware capabilities that Linux reports in AT_HWCAP.
CpuFeatures FromHwcap(uint64_t hwcap);

// `detected` less every feature above the level `cap`.
CpuFeatures Capped(CpuFeatures detected, Isa cap);

// The build's cap: a build capped at kAvx2 runs exactly as it would on a CPU without AVX-512.
Isa MaxIsa();

// What this CPU and OS support, capped at MaxIsa(): what the engine's choice may pick from.
const CpuFeatures& Cpu();

}  // namespace platform
