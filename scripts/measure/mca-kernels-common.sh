# What scripts/measure/mca-kernels and scripts/measure/mca-kernels-aarch64 share: a kernel's
# instructions taken from the build's own object file, and llvm-mca-19's count of cycles for them.
# Sourced, not run, from the repository's top.
. scripts/lib.sh

# mca_extract OBJDUMP OBJECT SYMBOL WHICH
# The instructions of function SYMBOL in OBJECT as assembly llvm-mca reads, from OBJDUMP's
# disassembly (x86-64 or AArch64): with WHICH "loop" the body of the function's last loop (from
# the target of its last backward branch to that branch), with "all" the whole function. A call to
# code in the same object (a kernel's shared rounds) is replaced by that code up to its return, a
# call that the linker resolves is left out;
# branches, returns and padding are left out, and an operand that names an address (a literal, a
# page) becomes the label "literal".
mca_extract() {
  local objdump=$1 object=$2 symbol=$3 which=$4
  "$objdump" -dr --no-show-raw-insn "$object" |
    awk -v symbol="$symbol" -v which="$which" '
      function hex(s,   v, i) {
        v = 0
        for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return v
      }
      function target(text,   m) {  # the address a branch or call names
        match(text, /[0-9a-f]+ </)
        return hex(substr(text, RSTART, RLENGTH - 2))
      }
      /^[0-9a-f]+ <.*>:$/ { current = $0; sub(/^[0-9a-f]+ </, "", current); sub(/>:$/, "", current) }
      /^ +[0-9a-f]+:\t/ {
        split($0, f, "\t"); sub(/^ +/, "", f[1])
        text = substr($0, index($0, "\t") + 1); gsub(/\t/, " ", text)
        sub(/[ ]+(\/\/|# ).*$/, "", text); sub(/[ ]+$/, "", text)
        n++; at[n] = hex(substr(f[1], 1, length(f[1]) - 1)); ins[n] = text; fn[n] = current
        index_of[at[n]] = n
      }
      /^\t+[0-9a-f]+: R_/ { relocated[n] = 1 }
      function kind(text) {
        if (text ~ /^(ret|retq)( |$)/) return "ret"
        if (text ~ /^(call|callq|bl) +[0-9a-f]+ </) return "call"
        if (text ~ /^(j[a-z]+|b|b\.[a-z]+|cbn?z|tbn?z) .*[0-9a-f]+ </) return "branch"
        if (text ~ /^(nop|xchg +%ax,%ax|data16|cs nop|endbr64)/) return "pad"
        return "op"
      }
      function emit(i,   t) {
        t = ins[i]
        gsub(/[0-9a-f]+ <[^>]*>/, "literal", t)
        print t
      }
      function body_from(i,   k) {  # a called routine, up to its return
        for (; i <= n && (k = kind(ins[i])) != "ret"; i++) if (k == "op") emit(i)
      }
      END {
        first = 0; last = 0
        for (i = 1; i <= n; i++) {
          if (fn[i] != symbol) continue
          if (!first) first = i
          last = i
          if (kind(ins[i]) == "branch" && target(ins[i]) < at[i]) { loop_start = target(ins[i]); loop_end = at[i] }
        }
        if (!first) exit 1
        for (i = first; i <= last; i++) {
          if (which == "loop" && (at[i] < loop_start || at[i] >= loop_end)) continue
          k = kind(ins[i])
          if (k == "op") emit(i)
          else if (k == "call" && !relocated[i]) body_from(index_of[target(ins[i])])
        }
      }'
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
