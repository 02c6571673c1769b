#!/usr/bin/env python3
"""A kernel's instructions, from the build's own object file, as assembly that llvm-mca reads.

    OBJDUMP -dr --no-show-raw-insn LIBRARY | scripts/measure/mca_extract.py SYMBOL WHICH

Reads the disassembly (x86-64 or AArch64) of a library or an object, and prints the instructions
of the function SYMBOL, one a line: with WHICH "loop" the body of the function's last loop (from
the target of its last backward branch to that branch), with "all" the whole function. A call to
code in the same section of the same object (a kernel's shared rounds) is replaced by that code
up to its return; a call that the linker resolves (a relocation follows it) is left out.
Branches, returns and padding are left out, and an operand that names an address (a literal, a
page) becomes the label "literal".
"""

import re
import sys
from typing import NamedTuple

OBJECT = re.compile(r"^(\S+): +file format ")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
SECTION = re.compile(r"^Disassembly of section (.*):$")
INSTRUCTION = re.compile(r"^ +([0-9a-f]+):\t(.*)$")
RELOCATION = re.compile(r"^\t+[0-9a-f]+: R_")
COMMENT = re.compile(r" +(//|# ).*$")
ADDRESS = re.compile(r"([0-9a-f]+) <[^>]*>")  # an operand that names an address: "1c0 <f+0x10>"

RET = re.compile(r"^(ret|retq)( |$)")
CALL = re.compile(r"^(call|callq|bl) +[0-9a-f]+ <")
BRANCH = re.compile(r"^(j[a-z]+|b|b\.[a-z]+|cbn?z|tbn?z) .*[0-9a-f]+ <")
PAD = re.compile(r"^(nop|xchg +%ax,%ax|data16|cs nop|endbr64)")


class Instruction(NamedTuple):
    place: tuple  # the object and the section: each section of each object starts at address 0
    function: str
    address: int
    text: str
    relocated: bool


def kind(text):
    for name, pattern in (("ret", RET), ("call", CALL), ("branch", BRANCH), ("pad", PAD)):
        if pattern.match(text):
            return name
    return "op"


def target(text):
    """The address a branch or call names."""
    return int(ADDRESS.search(text).group(1), 16)


def parse(lines):
    """The instructions of a disassembly, in order."""
    found, obj, section, function = [], "", "", ""
    for line in lines:
        line = line.rstrip("\n")
        if m := OBJECT.match(line):
            obj, section, function = m.group(1), "", ""
        elif m := SECTION.match(line):
            section = m.group(1)
        elif m := FUNCTION.match(line):
            function = m.group(1)
        elif m := INSTRUCTION.match(line):
            text = COMMENT.sub("", m.group(2).replace("\t", " ")).rstrip(" ")
            found.append(Instruction((obj, section), function, int(m.group(1), 16), text, False))
        elif RELOCATION.match(line) and found:
            found[-1] = found[-1]._replace(relocated=True)
    return found


def extract(instructions, symbol, which):
    """The lines for llvm-mca. Raises LookupError when there is nothing to give it."""
    mine = [i for i, ins in enumerate(instructions) if ins.function == symbol]
    if not mine:
        raise LookupError(f"no function {symbol}")
    mine = [i for i in mine if instructions[i].place == instructions[mine[0]].place]
    at = {(ins.place, ins.address): i for i, ins in enumerate(instructions)}
    first, last = mine[0], mine[-1]
    start, end = 0, None  # the last loop: the target of the last backward branch, that branch
    for ins in instructions[first:last + 1]:
        if kind(ins.text) == "branch" and target(ins.text) < ins.address:
            start, end = target(ins.text), ins.address
    if which == "loop" and end is None:
        raise LookupError(f"no loop in {symbol}")

    out = []

    def emit(ins):
        out.append(ADDRESS.sub("literal", ins.text))

    for ins in instructions[first:last + 1]:
        if which == "loop" and not start <= ins.address < end:
            continue
        k = kind(ins.text)
        if k == "op":
            emit(ins)
        elif k == "call" and not ins.relocated:
            called = at.get((ins.place, target(ins.text)))
            if called is None:
                raise LookupError(f"{symbol} calls {ins.text}, which is no instruction here")
            for body in instructions[called:]:  # the called code, up to its return
                k = kind(body.text)
                if k == "ret":
                    break
                if k == "op":
                    emit(body)
    return out


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("loop", "all"):
        sys.exit("usage: OBJDUMP -dr --no-show-raw-insn LIBRARY | mca_extract.py SYMBOL loop|all")
    try:
        lines = extract(parse(sys.stdin), sys.argv[1], sys.argv[2])
    except LookupError as error:
        sys.exit(f"mca_extract.py: {error}")
    sys.stdout.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()
