#!/usr/bin/env python3
"""Crops LibreOffice's SVG of a page holding one imported metafile to that
graphic's bounding box, sized at 96 dpi (the box is in 0.01 mm) or at the
size given as a third argument, WIDTHxHEIGHT."""
import re
import sys

source, target = sys.argv[1], sys.argv[2]
svg = open(source, encoding="utf-8").read()
box = re.search(r'<g class="Graphic">\s*<g[^>]*>\s*<rect class="BoundingBox"[^>]*'
                r'x="(-?\d+)" y="(-?\d+)" width="(\d+)" height="(\d+)"', svg)
x, y, w, h = (int(v) for v in box.groups())
pixels = lambda hundredths_mm: round(hundredths_mm * 96 / 2540)
size = (pixels(w), pixels(h))
if len(sys.argv) > 3:
    size = tuple(int(v) for v in sys.argv[3].split("x"))
root = re.search(r"<svg [^>]*>", svg).group(0)
cropped = re.sub(r'width="[^"]*"', f'width="{size[0]}"', root, count=1)
cropped = re.sub(r'height="[^"]*"', f'height="{size[1]}"', cropped, count=1)
cropped = re.sub(r'viewBox="[^"]*"', f'viewBox="{x} {y} {w} {h}"', cropped, count=1)
cropped = cropped.replace('preserveAspectRatio="xMidYMid"', 'preserveAspectRatio="none"')
body = svg.replace(root, cropped, 1)
open(target, "w", encoding="utf-8").write(body)
print(f"{source}: {size[0]} x {size[1]}")
