// Internal to the keccak module: the kernels' functions, which kernel_list.cpp lists. Each kernel
// file includes this, so that its functions are checked against these declarations. C names, as
// the assembly kernels spell them and as the llvm-mca scripts find them: keccak_permute_<name>
// and keccak_finish_<name> for each kernel of this build in kernels.txt, the one list of them
// (its kernel_functions.h is written from it). Each runs only where its Kernel::runs_on holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keccak/constants.h"

namespace keccak {

// keccak_permute_<name>(uint64_t* state) and keccak_finish_<name>(start, words, blocks, digest):
// Kernel::permute and Kernel::finish.
#include "kernel_functions.h"

}  // namespace keccak
