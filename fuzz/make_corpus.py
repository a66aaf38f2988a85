#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: a few small palette PNGs of the kind the
programs carry, and a few that are slightly broken. Usage: make_corpus.py [DIR]"""
import os
import struct
import sys
import zlib

GAMA = struct.pack(">I", 45455)
CHRM = struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def ihdr(w, h, depth, colour_type=3, interlace=0):
    return struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, interlace)


def palette(depth):
    n = 1 << depth
    return bytes(c for i in range(n) for c in (i * 255 // (n - 1), 128 ^ (i * 255 // (n - 1)), 255 - i * 255 // (n - 1)))


def rows(w, h, depth, filt=0):
    n = (w * depth + 7) // 8
    out = bytearray()
    for y in range(h):
        row = bytearray(n)
        for x in range(w):
            v = (x * 7 + y * 3 + x * y) % (1 << depth)
            bit = x * depth
            row[bit // 8] |= v << (8 - depth - bit % 8)
        out += bytes([filt]) + row
    return bytes(out)


def png(w, h, depth, idat_pieces=1, extra=(), header=None, filt=0, plte=None, end=True):
    z = zlib.compress(rows(w, h, depth, filt), 9)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header or ihdr(w, h, depth))
    out += chunk(b"gAMA", GAMA) + chunk(b"cHRM", CHRM)
    out += chunk(b"PLTE", palette(depth) if plte is None else plte)
    step = -(-len(z) // idat_pieces)
    for i in range(0, len(z), step):
        out += chunk(b"IDAT", z[i:i + step])
    for kind, data in extra:
        out += chunk(kind, data)
    if end:
        out += chunk(b"IEND", b"")
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "png")
    os.makedirs(folder, exist_ok=True)
    files = {
        # the kind the programs carry
        "depth8_7x3.png": png(7, 3, 8),
        "depth8_6x2_split.png": png(6, 2, 8, idat_pieces=3, extra=[(b"tEXt", b"Comment\0seed")]),
        "depth4_9x4.png": png(9, 4, 4),
        "depth1_13x5.png": png(13, 5, 1),
        "depth1_3x2_split.png": png(3, 2, 1, idat_pieces=2),
        # slightly broken
        "filter1.png": png(5, 2, 4, filt=1),
        "short_plte.png": png(4, 4, 4, plte=palette(4)[:-3]),
        "no_iend.png": png(4, 2, 1, end=False),
        "interlaced.png": png(4, 2, 1, header=ihdr(4, 2, 1, interlace=1)),
        "depth2.png": png(4, 2, 1, header=ihdr(4, 2, 2)),
        "truncated.png": png(8, 3, 4)[:-20],
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
