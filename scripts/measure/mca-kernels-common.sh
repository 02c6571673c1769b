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

# mca_kernels PROCESSOR: the kernels of keccak/kernels.txt, the one list of them, that a build
# for PROCESSOR (x86 or aarch64) holds: those in its folder and those in neither processor's. One
# a line: "NAME LANES NEEDS SYMBOL", the symbol that of its permutation.
mca_kernels() {
  awk -v mine="$1/" '
    /^#/ || NF == 0 { next }
    index($4, mine) == 1 || $4 !~ /^(x86|aarch64)\// {
      symbol = $1; gsub(/-/, "_", symbol)
      print $1, $2, $3, "keccak_permute_" symbol
    }' keccak/kernels.txt
}

# mca_extract FILE SYMBOL WHICH: the instructions of function SYMBOL in the disassembly FILE as
# assembly llvm-mca reads: with WHICH "loop" the body of the function's last loop, with "all" the
# whole function, its calls to shared rounds written out (scripts/measure/mca_extract.py says
# how). Fails when FILE has no function SYMBOL, or WHICH is "loop" and it has no loop.
mca_extract() {
  scripts/measure/mca_extract.py "$2" "$3" <"$1"
}

# mca_kernel_code FILE SYMBOL OUT: writes to OUT the kernel SYMBOL's code from the disassembly
# FILE, the body of its loop where it has one, else the whole function, and prints which ("loop"
# or "all").
mca_kernel_code() {
  if mca_extract "$1" "$2" loop >"$3" 2>/dev/null; then
    echo loop
  else
    mca_extract "$1" "$2" all >"$3" && echo all
  fi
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
