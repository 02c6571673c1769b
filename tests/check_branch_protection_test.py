#!/usr/bin/env python3
"""scripts/check-branch-protection passes a function that signs and checks its return address,
and fails each way of not doing so: assembled here, in a folder under the working directory that
is removed after.

  check_branch_protection_test.py CHECKER ASSEMBLER OBJDUMP READELF
"""
import os
import subprocess
import sys
import tempfile

NOTE = """
	.section .note.gnu.property, "a"
	.p2align 3
	.word 4, 16, 5
	.asciz "GNU"
	.word 0xc0000000, 4, 3, 0
"""

# name, the function's body, whether the object has the note, whether the check must pass
CASES = [
    ("signed and checked", "hint #25\n\thint #29\n\tret", True, True),
    ("a landing pad before signing", "hint #34\n\thint #25\n\thint #29\n\tret", True, True),
    ("two returns, both checked",
     "hint #25\n\tcbz x0, 1f\n\thint #29\n\tret\n1:\n\thint #29\n\tret", True, True),
    ("not signed on entry", "nop\n\thint #29\n\tret", True, False),
    ("one of two returns not checked",
     "hint #25\n\tcbz x0, 1f\n\thint #29\n\tret\n1:\n\tret", True, False),
    ("checked, but not just before returning", "hint #25\n\thint #29\n\tnop\n\tret", True, False),
    ("no property note", "hint #25\n\thint #29\n\tret", False, False),
]


def main(checker, assembler, objdump, readelf):
    failed = False
    with tempfile.TemporaryDirectory(dir=os.getcwd()) as work:
        for name, body, note, passes in CASES:
            source = os.path.join(work, "f.S")
            with open(source, "w") as f:
                f.write(f"\t.text\n\t.globl f\n\t.type f, %function\nf:\n\t{body}\n")
                f.write(NOTE if note else "")
            obj = os.path.join(work, "f.o")
            subprocess.run([assembler, "-c", source, "-o", obj], check=True)
            result = subprocess.run([checker, objdump, readelf, obj], capture_output=True,
                                    text=True)
            if (result.returncode == 0) != passes:
                print(f"{name}: the check {'failed' if passes else 'passed'}: {result.stderr}",
                      file=sys.stderr)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
