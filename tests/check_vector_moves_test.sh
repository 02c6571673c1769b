#!/usr/bin/env bash
# The check of ISA objects finds each kind of aligned ymm and zmm move on the stack alone in its
# object, lets other moves through, and the assembler option the Windows build uses leaves none.
#
#   tests/check_vector_moves_test.sh CXX OBJDUMP CHECK   (run in the build tree, where it works)
set -euo pipefail
cxx=$1 objdump=$2 check=$3
dir=$(mktemp -d "$PWD/vector-moves.XXXXXX")
trap 'rm -rf "$dir"' EXIT

assemble() {  # assemble NAME [OPTIONS...] < code
  local name=$1
  shift
  "$cxx" -x assembler -c - -o "$dir/$name.o" "$@"
}

# Stores and loads, through %rsp and %rbp, of ymm and zmm, with every aligned mnemonic: one per
# object, so that a check blind to any one of them fails here.
on_stack=(
  'vmovdqa %ymm0, 32(%rsp)'
  'vmovdqa 32(%rsp), %ymm1'
  'vmovaps 64(%rbp), %zmm3'
  'vmovapd %ymm4, -32(%rbp)'
  'vmovdqa64 %zmm1, -128(%rbp)'
  'vmovdqa32 (%rsp), %zmm2'
)
failed=0
for i in "${!on_stack[@]}"; do
  assemble "stack$i" <<<"${on_stack[i]}"
  if "$check" "$objdump" "$dir/stack$i.o" 2>/dev/null; then
    echo "went unnoticed: ${on_stack[i]}"
    failed=1
  fi
done
[ "$failed" = 0 ]

# Other registers, unaligned moves, other memory: fine.
assemble elsewhere <<<'vmovdqa %ymm0, (%rcx)
vmovdqu %ymm0, 32(%rsp)
vmovups 64(%rbp), %zmm3
movaps %xmm6, 16(%rsp)'
"$check" "$objdump" "$dir/elsewhere.o"

for i in "${!on_stack[@]}"; do
  assemble "stack$i" -Wa,-muse-unaligned-vector-move <<<"${on_stack[i]}"
done
"$check" "$objdump" "$dir"/stack*.o
