// What the processor and the operating system let this process run, asked once.
#pragma once

namespace platform {

// Each flag holds only when the CPU has the instructions and the OS saves the registers they
// use (XGETBV): then code built for them may run. All false off x86-64.
struct CpuFeatures {
  bool avx2 = false;
  bool avx512f = false;
  bool avx512bw = false;  // byte and word operations on zmm registers
};

const CpuFeatures& Cpu();

}  // namespace platform
