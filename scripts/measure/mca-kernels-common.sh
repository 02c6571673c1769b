# What scripts/measure/mca-kernels and scripts/measure/mca-kernels-aarch64 share: a kernel's
# instructions taken from the build's own library, and llvm-mca-19's count of cycles for them.
# Sourced, not run, from the repository's top.
. scripts/lib.sh

# mca_disassemble PRESET OBJDUMP FILE [SET]: installs llvm-19, python3 and install-deps' SET of
# packages where missing, builds PRESET's keccak library, and writes its disassembly to FILE.
mca_disassemble() {
  install_missing llvm-19 python3 &&  # llvm-mca-19, and mca_extract.py
    scripts/install-deps ${4:+"$4"} >&2 &&
    cmake --preset "$1" >/dev/null &&
    cmake --build --preset "$1" --target keccak >/dev/null &&
    "$2" -dr --no-show-raw-insn "build/$1/keccak/libkeccak.a" >"$3"
}

# mca_extract FILE SYMBOL WHICH: the instructions of function SYMBOL in the disassembly FILE as
# assembly llvm-mca reads: with WHICH "loop" the body of the function's last loop, with "all" the
# whole function, its calls to shared rounds written out (scripts/measure/mca_extract.py says
# how). Fails when FILE has no function SYMBOL.
mca_extract() {
  scripts/measure/mca_extract.py "$2" "$3" <"$1"
}

# mca_cycles TRIPLE CPU FILE [OPTION...]
# llvm-mca-19's cycles for one pass over the instructions in FILE on CPU, in steady state (the
# mean over 20 passes).
mca_cycles() {
  local triple=$1 cpu=$2 file=$3
  shift 3
  llvm-mca-19 -mtriple="$triple" -mcpu="$cpu" "$@" -iterations=20 "$file" 2>/dev/null |
    awk '/^Iterations:/ { it = $2 } /^Total Cycles:/ { c = $3 } END { if (it) print c / it; else exit 1 }'
}
