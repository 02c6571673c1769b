#!/usr/bin/env bash
# The check of ISA objects finds aligned ymm and zmm moves on the stack, and the assembler option
# the Windows build uses leaves none.
#
#   tests/check_vector_moves_test.sh CXX OBJDUMP CHECK
set -euo pipefail
cxx=$1 objdump=$2 check=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

assemble() {  # assemble NAME [OPTIONS...] < code
  local name=$1
  shift
  "$cxx" -x assembler -c - -o "$dir/$name.o" "$@"
}
on_stack='vmovdqa %ymm0, 32(%rsp)
vmovaps 64(%rbp), %zmm3
vmovdqa64 %zmm1, -128(%rbp)'
assemble stack <<<"$on_stack"
assemble elsewhere <<<'vmovdqa %ymm0, (%rcx)
vmovdqu %ymm0, 32(%rsp)
movaps %xmm6, 16(%rsp)'

if "$check" "$objdump" "$dir/stack.o" 2>/dev/null; then
  echo "aligned moves on the stack went unnoticed"
  exit 1
fi
"$check" "$objdump" "$dir/elsewhere.o"  # other registers, unaligned moves, other memory: fine
assemble stack -Wa,-muse-unaligned-vector-move <<<"$on_stack"
"$check" "$objdump" "$dir/stack.o"
