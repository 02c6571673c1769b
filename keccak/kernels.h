// Internal to the keccak module: the kernels' functions, which kernel_list.cpp lists. Each kernel
// file includes this, so that its functions are checked against these declarations. C names, as
// the assembly kernels spell them and as the llvm-mca scripts find them: keccak_permute_<name>
// and keccak_finish_<name> for each kernel of this build in kernels.txt, the one list of them
// (keccak/kernel_functions.h is written from it). Each runs only where its Kernel::runs_on holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string_view>

#include "keccak/constants.h"
#include "keccak/keccak.h"
// keccak_permute_<name>(uint64_t* state) and keccak_finish_<name>(start, words, blocks, digest):
// Kernel::permute and Kernel::finish.
#include "keccak/kernel_functions.h"

namespace keccak {

// The built kernel of that name, or nullptr: for tests, which reach this header by name.
const Kernel* Find(std::string_view name);

}  // namespace keccak
