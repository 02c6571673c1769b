// What the processor and the operating system let this process run, asked once, and what the
// build lets dispatch use of it.
#pragma once

namespace platform {

// Instruction-set levels, each holding the one before: what a kernel or line writer needs, and
// the cap a build puts on dispatch (the CMake option POWLEDGER_MAX_ISA).
enum class Isa {
  kPortable,  // x86-64's baseline (SSE2), or any other processor
  kAvx2,      // AVX2 with BMI1 and BMI2: Intel since Haswell, AMD since Excavator and Zen
  kAvx512,    // AVX-512 as well
};

// Each flag holds only when the CPU has the instructions and the OS saves the registers they
// use (XGETBV): then code built for them may run. All false off x86-64.
struct CpuFeatures {
  bool avx2 = false;
  bool bmi1 = false;  // andn
  bool bmi2 = false;  // rorx
  bool avx512f = false;
  bool avx512dq = false;  // 64-bit multiplies (vpmullq)
  bool avx512bw = false;  // byte and word operations on zmm registers
};

// `detected` less every feature above the level `cap`.
CpuFeatures Capped(CpuFeatures detected, Isa cap);

// The build's cap: a build capped at kAvx2 runs exactly as it would on a CPU without AVX-512.
Isa MaxIsa();

// What this CPU and OS support, capped at MaxIsa(): what dispatch may pick from.
const CpuFeatures& Cpu();

}  // namespace platform
