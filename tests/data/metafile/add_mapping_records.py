#!/usr/bin/env python3
"""Copies a placeable WMF with SetMapMode(MM_ANISOTROPIC) and a
SetViewportExt of its own put first, as Windows programs record them; a
reader must still fit the window to the placeable box."""
import struct
import sys

source, target = sys.argv[1], sys.argv[2]
data = bytearray(open(source, "rb").read())
head = 22 + 18
records = struct.pack("<IHH", 4, 0x0103, 8) + struct.pack("<IHhh", 5, 0x020E, 137, 187)
out = data[:head] + records + data[head:]
struct.pack_into("<I", out, 22 + 6, (len(out) - 22) // 2)
open(target, "wb").write(out)
