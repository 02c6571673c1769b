#!/usr/bin/env python3
"""What the llvm-mca scripts take of a disassembly: a function's loop or its whole body, its calls
to shared rounds written out, and nothing that is not an instruction of the kernel.

    tests/mca_extract_test.py SCRIPTS_MEASURE_DIR
"""

import sys
import unittest

sys.dont_write_bytecode = True  # the test leaves nothing in the source tree
sys.path.insert(0, sys.argv.pop(1))
import mca_extract  # noqa: E402

# A made-up library in objdump -dr's form: in a.o, an AArch64-style kernel that calls shared
# rounds in its own section, then an x86-64 kernel with a loop and a call the linker resolves;
# then b.o. Each section of each object starts again at address 0, so 0x10 is in all three.
DISASSEMBLY = """
In archive libk.a:

a.o:     file format elf64-x86-64

Disassembly of section .text.other:

0000000000000000 <Caller>:
   0:\tstp\tx29, x30, [sp, #-16]!
   4:\tbl\t10 <Shared>
   8:\tldp\tx29, x30, [sp], #16   // a comment
   c:\tret

0000000000000010 <Shared>:
  10:\tbic\tx5, x6, x7
  14:\tb.ne\t10 <Shared>
  18:\tret

Disassembly of section .text:

0000000000000000 <Loop>:
   0:\tendbr64
   4:\tmov    %rdi,%rdx
   7:\tvpxor  0x10(%rip),%ymm0,%ymm1        # 20 <kRound+0x10>
  10:\tvpxor  %ymm1,%ymm2,%ymm3
  13:\tdec    %ecx
  15:\tjne    7 <Loop+0x7>
  17:\tcall   1c <Loop+0x1c>
\t\t\t18: R_X86_64_PLT32\t__stack_chk_fail-0x4
  1c:\tvzeroupper
  1f:\tret
  20:\tnop

0000000000000024 <Rounds>:
  24:\teor\tx1, x1, x2
  28:\tadrp\tx3, 0 <kConstants>
  2c:\tret
  30:\teor\tx9, x9, x9

b.o:     file format elf64-x86-64

Disassembly of section .text.other:

0000000000000000 <Other>:
   0:\tmov    %rax,%rbx
  10:\tmov    %rcx,%rdx
  14:\tret
"""


class Extract(unittest.TestCase):
    def test_takes_what_llvm_mca_should_see(self):
        instructions = mca_extract.parse(DISASSEMBLY.splitlines())
        cases = [
            # The loop's body only: from the backward branch's target to the branch, without it.
            ("Loop", "loop", ["vpxor  0x10(%rip),%ymm0,%ymm1", "vpxor  %ymm1,%ymm2,%ymm3",
                              "dec    %ecx"]),
            # The whole function: no padding, branch, return, nor the call the linker resolves.
            ("Loop", "all", ["mov    %rdi,%rdx", "vpxor  0x10(%rip),%ymm0,%ymm1",
                             "vpxor  %ymm1,%ymm2,%ymm3", "dec    %ecx", "vzeroupper"]),
            # An address operand becomes a label; a return is left out, what follows it is not.
            ("Rounds", "all", ["eor x1, x1, x2", "adrp x3, literal", "eor x9, x9, x9"]),
            # The call to shared rounds, written out up to their return: the code at 0x10 of the
            # caller's section of the caller's object, not of another; comments dropped.
            ("Caller", "all", ["stp x29, x30, [sp, #-16]!", "bic x5, x6, x7",
                               "ldp x29, x30, [sp], #16"]),
        ]
        for symbol, which, expected in cases:
            with self.subTest(symbol=symbol, which=which):
                self.assertEqual(mca_extract.extract(instructions, symbol, which), expected)

    def test_refuses_what_would_give_llvm_mca_nothing(self):
        instructions = mca_extract.parse(DISASSEMBLY.splitlines())
        for symbol, which in [("Missing", "all"), ("Rounds", "loop")]:
            with self.subTest(symbol=symbol, which=which):
                with self.assertRaises(LookupError):
                    mca_extract.extract(instructions, symbol, which)


if __name__ == "__main__":
    unittest.main()
