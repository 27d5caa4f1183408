#!/usr/bin/env python3
"""Copies a WMF without its escape records (LibreOffice hides an EMF copy of
the drawing in them and reads that back instead of the WMF records), and
optionally without the 22-byte placeable header. The header's file size and
largest record are fixed to match."""
import struct
import sys

source, target = sys.argv[1], sys.argv[2]
plain = "--plain" in sys.argv[3:]
data = open(source, "rb").read()
head = 22 if struct.unpack_from("<I", data, 0)[0] == 0x9AC6CDD7 else 0
out = bytearray(data[head:head + 18])
pos, largest = head + 18, 0
while pos < len(data):
    words, function = struct.unpack_from("<IH", data, pos)
    if function != 0x0626:
        out += data[pos:pos + words * 2]
        largest = max(largest, words)
    pos += words * 2
    if function == 0:
        break
struct.pack_into("<I", out, 6, len(out) // 2)
struct.pack_into("<I", out, 12, largest)
prefix = b"" if plain else data[:head]
open(target, "wb").write(prefix + out)
