#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora: a few small palette PNGs of the kind the
programs carry, and a few that are slightly broken (corpus/png); desktop pictures
of every colour type and depth, and a few that lie about their size
(corpus/desktop). Usage: make_corpus.py [PNG-DIR [DESKTOP-DIR]]"""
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


def picture(w, h, colour_type, depth, interlace=0, claim=None, extra=()):
    """A desktop picture: any colour type and depth, plain rows of a pattern."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    bits = channels * depth
    n = (w * bits + 7) // 8
    raw = bytearray()
    for y in range(h):
        raw += bytes([0]) + bytes((x * 31 + y * 17) % (1 << min(depth, 8)) for x in range(n))
    cw, ch = claim or (w, h)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", cw, ch, depth, colour_type, 0, 0, interlace))
    if colour_type == 3:
        out += chunk(b"PLTE", palette(depth)) + chunk(b"tRNS", b"\x00\x80")
    for kind, data in extra:
        out += chunk(kind, data)
    out += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    return out


def desktop_files():
    return {
        "rgb8_6x4.png": picture(6, 4, 2, 8),
        "rgb16_3x2.png": picture(3, 2, 2, 16),
        "rgba8_4x3.png": picture(4, 3, 6, 8),
        "gray1_9x2.png": picture(9, 2, 0, 1),
        "gray16_2x2.png": picture(2, 2, 0, 16),
        "graya8_3x3.png": picture(3, 3, 4, 8),
        "palette4_trns_5x2.png": picture(5, 2, 3, 4),
        "rgb8_interlaced_9x9.png": picture(9, 9, 2, 8, interlace=1),
        "rgb8_text_4x2.png": picture(4, 2, 2, 8, extra=[(b"zTXt", b"Comment\0\0" + zlib.compress(b"x" * 4096))]),
        "claims_30000x30000.png": picture(4, 4, 2, 8, claim=(30000, 30000)),
        "claims_32769x1.png": picture(4, 1, 2, 8, claim=(32769, 1)),
    }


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
    desktop = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(folder)), "desktop")
    os.makedirs(desktop, exist_ok=True)
    for name, data in desktop_files().items():
        with open(os.path.join(desktop, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
