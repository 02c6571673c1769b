# What scripts/measure/mca-kernels and scripts/measure/mca-kernels-aarch64 share: a kernel's
# instructions taken from the build's own object file, and llvm-mca-19's count of cycles for them.
# Sourced, not run, from the repository's top.
. scripts/lib.sh

# mca_build PRESET [SET]: installs llvm-19, python3 and install-deps' SET of packages where
# missing, builds PRESET's keccak library, and prints the folder of its objects.
mca_build() {
  install_missing llvm-19 python3 &&  # llvm-mca-19, and mca_extract.py
    scripts/install-deps ${2:+"$2"} >&2 &&
    cmake --preset "$1" >/dev/null &&
    cmake --build --preset "$1" --target keccak >/dev/null &&
    echo "build/$1/keccak/CMakeFiles/keccak.dir"
}

# mca_extract OBJDUMP OBJECT SYMBOL WHICH
# The instructions of function SYMBOL in OBJECT as assembly llvm-mca reads: with WHICH "loop" the
# body of the function's last loop, with "all" the whole function, its calls to shared rounds
# written out (scripts/measure/mca_extract.py says how).
mca_extract() {
  "$1" -dr --no-show-raw-insn "$2" | scripts/measure/mca_extract.py "$3" "$4"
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
