#!/usr/bin/env python3
"""bench_floor's renaming of the kernels' instructions: each renamed instruction writes only its
own chain and reads only that chain or registers nothing writes, makes no zeroing idiom that the
core would skip, and keeps its stores apart from its loads, aligned.

    tests/floor_code_test.py BENCH_DIR
"""

import re
import sys
import unittest

sys.dont_write_bytecode = True  # the test leaves nothing in the source tree
sys.path.insert(0, sys.argv.pop(1))
import floor_code  # noqa: E402

# The forms the compiled kernels hold, as objdump writes them.
FORMS = [
    "vpxor %ymm1,%ymm2,%ymm3",
    "vpxor %ymm3,%ymm3,%ymm3",  # a zeroing idiom in, none out
    "vpxor 0x40(%rsp),%ymm2,%ymm3",
    "vpandn %ymm5,%ymm5,%ymm6",
    "vpaddq %ymm0,%ymm0,%ymm1",
    "vpsllq $0x1c,%ymm4,%ymm4",
    "vpshufb 0x0(%rip),%ymm7,%ymm8",
    "vpbroadcastq 0x8(%rip),%ymm9",
    "vmovdqa %ymm1,-0x60(%rbp)",
    "vmovdqa -0x60(%rbp),%ymm1",
    "vmovdqa %ymm1,%ymm2",
    "vpternlogq $0x96,%zmm1,%zmm2,%zmm3",
    "vprolq $0x1,%zmm5,%zmm6",
    "vpxord 0x0(%rip),%zmm25,%zmm25",
    "vmovdqu64 0x4c0(%rdi),%zmm10",
    "vmovdqu64 %zmm10,0x4c0(%rdi)",
    "xor %r10,%rax",
    "xor %rax,%rax",
    "xor 0x18(%rsp),%rdx",
    "rol $0x2c,%r11",
    "not %rbx",
    "andn %rcx,%rdx,%rsi",
    "mov 0x98(%rsp),%r10",
    "mov %r9,0x50(%rsp)",
    "mov %edx,%eax",
]
ZEROING = re.compile(r"^(v?pxor\w*|v?pandn\w*|v?psub\w*|xor|sub)$")


def registers(op):
    return re.findall(r"%\w+", op)


class Renaming(unittest.TestCase):
    def check(self, text, chain, in_register):
        renamed, cls = floor_code.rename(text, chain, in_register)
        mnemonic, ops = floor_code.operands(renamed)
        own = {chains[chain % len(chains)] for chains in floor_code.CHAINS.values()}
        never_written = set(floor_code.SOURCES.values()) | {"%rsi"}
        dest = ops[-1]
        if dest.startswith("%"):
            self.assertIn(dest, own, "writes another chain")
        for op in ops:
            for reg in registers(op):
                self.assertIn(reg, own | never_written, f"reads {reg}")
        sources = [op for op in ops[:-1] if op.startswith("%")]
        if ZEROING.match(mnemonic) and len(sources) == 2:
            self.assertNotEqual(sources[0], sources[1], "a zeroing idiom")
        if ZEROING.match(mnemonic) and len(ops) == 2:
            self.assertNotEqual(ops[0], ops[1], "a zeroing idiom")
        size = 64 if cls == "zmm" else 32 if cls == "ymm" else 8
        for i, op in enumerate(ops):
            if "(" not in op:
                continue
            self.assertFalse(in_register and i < len(ops) - 1, "a memory source left in")
            offset = int(op.split("(")[0], 0)
            self.assertEqual(offset % size, 0, "unaligned")
            store = i == len(ops) - 1 and mnemonic != "lea"
            self.assertEqual(offset < 0x800, store, "a load where stores go, or the reverse")
            self.assertLess(offset, 0x1000)

    def test_each_form_stays_in_its_own_chain(self):
        for text in FORMS:
            for chain in (0, 5, 23, 40):
                for in_register in (False, True):
                    with self.subTest(text=text, chain=chain, in_register=in_register):
                        self.check(text, chain, in_register)

    def test_the_step_kinds_too(self):
        for name, _, text, _ in floor_code.KINDS:
            with self.subTest(kind=name):
                self.check(text, 7, False)


if __name__ == "__main__":
    unittest.main()
