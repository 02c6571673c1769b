#!/usr/bin/env python3
"""The timing loops of bench_floor, written from the kernels' compiled code.

    floor_code.py OBJDUMP LIBRARY KERNELS_TXT OUT.S OUT.inc

Each x86-64 kernel of KERNELS_TXT (those in x86/ and those in no processor's folder) is taken from
LIBRARY's disassembly as scripts/measure/mca-kernels takes it: the body of its permutation's loop
where it has one, else the whole function. Its instructions are then written out again, in their
order, with their registers renamed so that no instruction waits for another's result beyond a
dozen or two independent chains: what is left is the floor that the core's pipes, not the round's
dependencies, set on that code. Two loops a kernel: its steps alone (logic and rotations; moves,
loads, stores and the loop's own counting left out, a step's memory operand made a register) and
all its code. The step kinds the kernels use are timed the same way, one kind at a time, over
many chains (throughput) and over one (latency).

OUT.S holds the loops, each `void floor_NAME(uint64_t iterations, void* scratch)` (System V),
scratch 4 KiB aligned to 64 bytes; OUT.inc the table that bench/floor.cpp reads.
"""

import re
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # the build leaves nothing in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "scripts" / "measure"))
import mca_extract  # noqa: E402

# Register classes: the chains each class rotates through, and the registers that stand for every
# other source, never written. The loop counter is %rdi, the scratch memory at %rsi.
CHAINS = {
    "zmm": [f"%zmm{i}" for i in range(24)],
    "ymm": [f"%ymm{i}" for i in range(14)],
    "xmm": [f"%xmm{i}" for i in range(14)],
    "r64": ["%rax", "%rbx", "%rcx", "%rdx", "%rbp", "%r8", "%r9", "%r10", "%r11", "%r12", "%r13"],
    "r32": ["%eax", "%ebx", "%ecx", "%edx", "%ebp", "%r8d", "%r9d", "%r10d", "%r11d", "%r12d",
            "%r13d"],
}
SOURCES = {"zmm": "%zmm31", "ymm": "%ymm15", "xmm": "%xmm15", "r64": "%r14", "r32": "%r14d"}
LANES = {"zmm": 8, "ymm": 4, "xmm": 2, "r64": 1, "r32": 1}

# Keccak rotates 29 words a round (24 by rho, 5 of theta's parities by one), whatever the kernel:
# a rotation by shifts has one right shift, a whole-byte one a shuffle. So the rounds in a piece of
# code are its rotations over 29.
ROTATIONS = re.compile(r"^(vpsrlq|vpshufb|vprolq|vprorq|rol|ror|rorx)$")
# Data that only moves, and the loop's counting: Keccak itself has no add, compare or address.
MOVES = re.compile(r"^(v?mov\w*|vpbroadcast\w*|vbroadcast\w*|lea|push|pop)$")
COUNTING = re.compile(r"^(add|sub|inc|dec|cmp|test)[lq]?$")

# The step kinds, each as one instruction: (name, what the CPU needs, instruction, has a latency).
# A load or store, or a move from a register never written, starts no chain.
KINDS = [
    ("add", "-", "add $0x1,%rax", True),
    ("xor", "-", "xor %rdx,%rax", True),
    ("and", "-", "and %rdx,%rax", True),
    ("not", "-", "not %rax", True),
    ("rol", "-", "rol $0x1,%rax", True),
    ("mov", "-", "mov %rdx,%rax", False),
    ("mov load", "-", "mov 0x8(%rsp),%rax", False),
    ("mov store", "-", "mov %rax,0x8(%rsp)", False),
    ("vpxor", "avx2", "vpxor %ymm1,%ymm2,%ymm3", True),
    ("vpandn", "avx2", "vpandn %ymm1,%ymm2,%ymm3", True),
    ("vpor", "avx2", "vpor %ymm1,%ymm2,%ymm3", True),
    ("vpaddq", "avx2", "vpaddq %ymm1,%ymm2,%ymm3", True),
    ("vpsllq", "avx2", "vpsllq $0x1,%ymm2,%ymm3", True),
    ("vpsrlq", "avx2", "vpsrlq $0x3f,%ymm2,%ymm3", True),
    ("vpshufb", "avx2", "vpshufb %ymm1,%ymm2,%ymm3", True),
    ("vmovdqa", "avx2", "vmovdqa %ymm1,%ymm3", False),
    ("vmovdqa load", "avx2", "vmovdqa 0x20(%rsp),%ymm3", False),
    ("vmovdqa store", "avx2", "vmovdqa %ymm3,0x20(%rsp)", False),
    ("vpternlogq", "avx512f", "vpternlogq $0x96,%zmm1,%zmm2,%zmm3", True),
    ("vprolq", "avx512f", "vprolq $0x1,%zmm2,%zmm3", True),
    ("vpxorq", "avx512f", "vpxorq %zmm1,%zmm2,%zmm3", True),
    ("vpandnq", "avx512f", "vpandnq %zmm1,%zmm2,%zmm3", True),
    ("vmovdqa64", "avx512f", "vmovdqa64 %zmm1,%zmm3", False),
    ("vmovdqa64 load", "avx512f", "vmovdqa64 0x40(%rsp),%zmm3", False),
    ("vmovdqa64 store", "avx512f", "vmovdqa64 %zmm3,0x40(%rsp)", False),
]
KIND_STEPS = 96  # a kind's instructions a loop pass: the loop's own counting adds about 1 %


def operands(text):
    """An instruction's mnemonic and its operands, split at the commas outside brackets."""
    mnemonic, _, rest = text.partition(" ")
    found, depth, current = [], 0, ""
    for ch in rest.strip():
        if ch == "," and depth == 0:
            found.append(current.strip())
            current = ""
            continue
        depth += ch in "({"
        depth -= ch in ")}"
        current += ch
    if current.strip():
        found.append(current.strip())
    return mnemonic, found


def register_class(operand):
    name = operand[1:]
    if re.fullmatch(r"[xyz]mm\d+", name):
        return name[:3]
    if re.fullmatch(r"r\w+d|e\w\w", name):
        return "r32"
    if re.fullmatch(r"r\w+", name):
        return "r64"
    raise ValueError(f"no register class for {operand}")


def memory(operand, store, size):
    """A memory operand in the scratch: stores in its first half, loads in its second, so that
    no load waits for a store; aligned to the widest access."""
    if operand == "literal":  # an address mca_extract.py named
        operand = "0x0(%rip)"
    match = re.fullmatch(r"(-?(?:0x)?[0-9a-f]*)\(.*\)(\{1to\d+\})?", operand)
    if not match:
        raise ValueError(f"not a memory operand: {operand}")
    displacement = int(match.group(1) or "0", 0)
    offset = (displacement & 0x7C0) + (0 if store else 0x800)
    return f"{offset:#x}(%rsi)" + (match.group(2) or "")


def rename(text, chain, in_register=False):
    """`text` with its destination made chain `chain` of its class, the source that a three-operand
    form writes over made the same chain, and every other source a register never written: no
    instruction then waits for anything but its own chain's last step. With `in_register`, a
    memory source becomes that register."""
    mnemonic, ops = operands(text)
    if not ops:
        return text, None  # vzeroupper
    registers = [op for op in ops if op.startswith("%")]
    cls = register_class(registers[-1]) if registers else "r64"
    size = 8 * LANES[cls] if cls in ("zmm", "ymm", "xmm") else 8
    dest = len(ops) - 1
    store = not ops[dest].startswith("%")
    out = []
    for i, op in enumerate(ops):
        if op.startswith("$"):
            out.append(op)
        elif op.startswith("%"):
            c = register_class(op)
            if store or i == dest:
                out.append(CHAINS[c][chain % len(CHAINS[c])])
            elif i == dest - 1 and len(ops) >= 3 and mnemonic.startswith("v") and c == cls:
                out.append(CHAINS[c][chain % len(CHAINS[c])])  # VEX's first source
            else:
                out.append(SOURCES[c])
        elif in_register and not (store and i == dest):
            out.append(SOURCES[cls])
        else:
            out.append(memory(op, store and i == dest, size))
    return f"{mnemonic} {','.join(out)}", cls


def function(name, body, vector):
    """A loop over `body`, `iterations` times, saving what System V has the callee save."""
    saved = ["%rbx", "%rbp", "%r12", "%r13", "%r14", "%r15"]
    lines = [f"\t.globl {name}", f"\t.type {name}, @function", f"{name}:"]
    lines += [f"\tpush {r}" for r in saved]
    lines += ["\t.p2align 6", "1:"]
    lines += [f"\t{ins}" for ins in body]
    lines += ["\tdec %rdi", "\tjnz 1b"]
    lines += [f"\tpop {r}" for r in reversed(saved)]
    if vector:
        lines.append("\tvzeroupper")
    lines += ["\tret", f"\t.size {name}, .-{name}", ""]
    return lines


def kernels(kernels_txt):
    """(name, lanes, needs) of each kernel an x86-64 build holds, in the list's order."""
    for line in Path(kernels_txt).read_text().splitlines():
        fields = line.split()
        if not fields or fields[0].startswith("#"):
            continue
        name, lanes, needs, source = fields[:4]
        if source.startswith("x86/") or not re.match(r"(x86|aarch64)/", source):
            yield name, int(lanes), needs


def runs_on(needs):
    if needs == "-":
        return "[](const platform::CpuFeatures&) { return true; }"
    return f"[](const platform::CpuFeatures& cpu) {{ return cpu.{needs}; }}"


def main():
    if len(sys.argv) != 6:
        sys.exit("usage: floor_code.py OBJDUMP LIBRARY KERNELS_TXT OUT.S OUT.inc")
    objdump, library, kernels_txt, out_s, out_inc = sys.argv[1:]
    disassembly = subprocess.run([objdump, "-dr", "--no-show-raw-insn", library], check=True,
                                 capture_output=True, text=True).stdout
    instructions = mca_extract.parse(disassembly.splitlines())

    asm = ["# Written by bench/floor_code.py from the compiled kernels: edit that script.",
           "\t.text", ""]
    kinds, rows = [], []
    for index, (name, needs, text, has_latency) in enumerate(KINDS):
        _, cls = rename(text, 0)
        chains = len(CHAINS[cls])
        many = [rename(text, i % chains)[0] for i in range(KIND_STEPS)]
        asm += function(f"floor_kind{index}_many", many, cls in ("zmm", "ymm", "xmm"))
        one = "nullptr"
        if has_latency:
            asm += function(f"floor_kind{index}_one", [rename(text, 0)[0]] * KIND_STEPS,
                            cls in ("zmm", "ymm", "xmm"))
            one = f"&floor_kind{index}_one"
        kinds.append(f'{{"{name}", {runs_on(needs)}, {KIND_STEPS}, &floor_kind{index}_many, '
                     f"{one}}},")

    for name, _, _ in kernels(kernels_txt):
        symbol = "keccak_permute_" + name.replace("-", "_")
        try:
            code = mca_extract.extract(instructions, symbol, "loop")
        except LookupError:
            code = mca_extract.extract(instructions, symbol, "all")
        steps, everything, rotations, classes = [], [], 0, set()
        for i, text in enumerate(code):
            mnemonic, _ = operands(text)
            renamed, cls = rename(text, i)
            everything.append(renamed)
            if cls is None or MOVES.match(mnemonic) or COUNTING.match(mnemonic):
                continue
            classes.add(cls)
            steps.append(rename(text, i, in_register=True)[0])
            rotations += bool(ROTATIONS.match(mnemonic))
        if rotations == 0 or rotations % 29:
            sys.exit(f"floor_code.py: {symbol}'s code has {rotations} rotations, not 29 a round")
        widest = max(classes, key=lambda c: LANES[c])
        vector = widest in ("zmm", "ymm", "xmm")
        id_ = name.replace("-", "_")
        asm += function(f"floor_{id_}_steps", steps, vector)
        asm += function(f"floor_{id_}_code", everything, vector)
        rows.append(f'{{"{name}", {rotations // 29}, {LANES[widest]}, '
                    f"{len(steps)}, {len(everything)}, &floor_{id_}_steps, &floor_{id_}_code}},")

    asm.append('\t.section .note.GNU-stack,"",@progbits')
    Path(out_s).write_text("\n".join(asm) + "\n")
    declarations = [f"void floor_kind{i}_many(uint64_t, void*);" for i in range(len(KINDS))]
    declarations += [f"void floor_kind{i}_one(uint64_t, void*);"
                     for i, kind in enumerate(KINDS) if kind[3]]
    for name, _, _ in kernels(kernels_txt):
        id_ = name.replace("-", "_")
        declarations += [f"void floor_{id_}_steps(uint64_t, void*);",
                         f"void floor_{id_}_code(uint64_t, void*);"]
    Path(out_inc).write_text(
        "// Written by bench/floor_code.py from the compiled kernels: edit that script.\n"
        'extern "C" {\n' + "\n".join(declarations) + "\n}\n\n"
        "constexpr Kind kKinds[] = {\n" + "\n".join(kinds) + "\n};\n\n"
        "constexpr KernelCode kKernelCode[] = {\n" + "\n".join(rows) + "\n};\n")


if __name__ == "__main__":
    main()
