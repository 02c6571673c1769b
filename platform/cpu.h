// What the processor and the operating system let this process run, asked once.
#pragma once

namespace platform {

// Each flag holds only when the CPU has the instructions and the OS lets programs use them
// (x86-64: XGETBV; AArch64: the hardware capabilities that Linux reports). Then code built
// for them may run. Each is false off its own processor family.
struct CpuFeatures {
  // x86-64
  bool avx2 = false;
  bool avx512f = false;
  bool avx512bw = false;  // byte and word operations on zmm registers
  // AArch64
  bool neon = false;  // Advanced SIMD, in every ARMv8-A CPU that Linux runs on
  bool sha3 = false;  // EOR3, RAX1, XAR and BCAX (ARMv8.2-A's optional SHA3 extension)
};

const CpuFeatures& Cpu();

}  // namespace platform
