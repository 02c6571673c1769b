#!/usr/bin/env python3
"""Draws the block's byte form as SVG: rows of 72 bytes, the blocks SHA3-512 absorbs, each field
in its place, what each group of blocks costs, and what a try does.

    scripts/measure/draw_block.py docs/images/block-bytes.txt >docs/images/block-bytes.svg

The source holds one field a line, "BYTES KIND LONG LABEL | SHORT LABEL"; lines starting with #
are comments. KIND picks the colour; the long label is drawn where it fits, else the short one.
"""

import html
import sys
from typing import NamedTuple

RATE = 72  # the bytes SHA3-512 absorbs a block
FILL = {
    "src": "#cfe2f3",
    "dst": "#d9ead3",
    "amount": "#ffe599",
    "time": "#fce5cd",
    "nonce": "#ea9999",
    "pad": "#e0e0e0",
}
LEGEND = [("src", "Src"), ("dst", "Dst"), ("amount", "Amount"), ("time", "time text"),
          ("nonce", "nonce"), ("pad", "padding")]
CELL = 10  # px a byte
LEFT = 120  # px of row names left of the rows
TOP = 56
ROW_H = 36
GAP = 6
CHAR_W = 6.63  # px a character of the 11 px monospaced labels


class Field(NamedTuple):
    size: int
    kind: str
    long: str
    short: str


def read_fields(text):
    """The fields of the source, in order. Raises ValueError on a line that is not a field."""
    fields = []
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("#") or not line.strip():
            continue
        head, _, short = line.partition("|")
        words = head.split(None, 2)
        if len(words) < 2 or not words[0].isdigit() or words[1] not in FILL:
            raise ValueError(f"line {number}: not BYTES KIND LABEL | SHORT LABEL: {line}")
        fields.append(Field(int(words[0]), words[1], words[2].strip() if len(words) > 2 else "",
                            short.split("|")[0].strip()))
    return fields


def draw(fields):
    """The SVG, as text."""
    out = []
    starts, total = [], 0
    for f in fields:
        starts.append(total)
        total += f.size
    nonce_start = max((s for s, f in zip(starts, fields) if f.kind == "nonce"), default=0)
    rows = (total + RATE - 1) // RATE
    once = nonce_start // RATE  # blocks before the nonce's: absorbed once
    width = LEFT + RATE * CELL + 320
    bottom = TOP + rows * (ROW_H + GAP)
    height = bottom + 100

    out.append(f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
               f'viewBox="0 0 {width} {height}">')
    out.append('<rect width="100%" height="100%" fill="white"/>')
    out.append('<g font-family="DejaVu Sans, sans-serif" font-size="13" fill="#222">')
    out.append(f'<text x="{LEFT}" y="24" font-size="17" font-weight="bold">The block as SHA3-512 '
               f'reads it: {nonce_start + 64} bytes and padding, {rows} blocks of {RATE} '
               'bytes</text>')
    for r in range(rows):
        y = TOP + r * (ROW_H + GAP)
        out.append(f'<text x="{LEFT - 10}" y="{y + 15}" text-anchor="end" '
                   f'font-weight="bold">block {r + 1}</text>')
        out.append(f'<text x="{LEFT - 10}" y="{y + 30}" text-anchor="end" '
                   f'font-size="11">bytes {r * RATE}–{r * RATE + RATE - 1}</text>')

    for f, start in zip(fields, starts):
        # The field in pieces, one a row; its label goes in the widest piece.
        best, bx, by = 0, 0, 0
        b, end = start, start + f.size
        while b < end:
            r = b // RATE
            e = min((r + 1) * RATE, end)
            x, y, w = LEFT + (b - r * RATE) * CELL, TOP + r * (ROW_H + GAP), (e - b) * CELL
            out.append(f'<rect x="{x}" y="{y}" width="{w}" height="{ROW_H}" '
                       f'fill="{FILL[f.kind]}" stroke="#555"/>')
            if w > best:
                best, bx, by = w, x, y
            b = e
        label = next((t for t in (f.long, f.short) if len(t) * CHAR_W + 8 <= best), "")
        if label:
            out.append(f'<text x="{bx + 4}" y="{by + 22}" '
                       'font-family="DejaVu Sans Mono, monospace" '
                       f'font-size="11">{html.escape(label, quote=False)}</text>')

    # What each group of blocks costs.
    x = LEFT + RATE * CELL + 12
    y0, y1 = TOP, TOP + once * (ROW_H + GAP) - GAP
    mid = (y0 + y1) / 2  # the two lines' y about it, cut to whole pixels
    out.append(f'<path d="M{x} {y0} h8 V{y1} h-8" fill="none" stroke="#333" stroke-width="1.5"/>')
    out.append(f'<text x="{x + 16}" y="{int(mid - 2)}">absorbed once, before the first try:</text>')
    out.append(f'<text x="{x + 16}" y="{int(mid + 15)}">{once} permutations for the whole '
               'search</text>')
    y0, y1 = y1 + GAP, bottom - GAP
    mid = (y0 + y1) / 2
    out.append(f'<path d="M{x} {y0} h8 V{y1} h-8" fill="none" stroke="#c00" stroke-width="1.5"/>')
    out.append(f'<text x="{x + 16}" y="{int(mid - 2)}" fill="#a00">hashed for every try:</text>')
    out.append(f'<text x="{x + 16}" y="{int(mid + 15)}" fill="#a00">{rows - once} permutations of '
               f'Keccak-f[1600]</text>')

    # The colours, then what a try does.
    x, y = LEFT, bottom + 6
    for kind, name in LEGEND:
        out.append(f'<rect x="{x}" y="{y}" width="14" height="14" fill="{FILL[kind]}" '
                   'stroke="#555"/>')
        out.append(f'<text x="{x + 20}" y="{y + 12}">{name}</text>')
        x += 40 + len(name) * 8
    y = bottom + 44
    out.append(f'<text x="{LEFT}" y="{y}">A try puts the next nonce of the stream (SplitMix64, '
               f'seed 0) in its place and runs the last {rows - once} blocks from the state kept '
               f'after block {once}.</text>')
    out.append(f'<text x="{LEFT}" y="{y + 20}">The digest is the first 64 bytes of the state; the '
               'try passes when they begin with the text 0x00 (bytes 30 78 30 30): once in 2^32 '
               'tries.</text>')
    out.append(f'<text x="{LEFT}" y="{y + 40}" font-size="11">Sizes of a run in the zone UTC. '
               "Another zone's name, or a fraction of a second with trailing zeros, shifts the "
               'later fields by a few bytes.</text>')
    out.append("</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_block.py SOURCE >SVG")
    with open(sys.argv[1], encoding="utf-8") as source:
        try:
            fields = read_fields(source.read())
        except ValueError as error:
            sys.exit(f"{sys.argv[1]}: {error}")
    sys.stdout.buffer.write(draw(fields).encode("utf-8"))


if __name__ == "__main__":
    main()
