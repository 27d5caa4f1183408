#!/usr/bin/env bash
# Writes the metafiles with LibreOffice and their reference pictures with
# LibreOffice's own metafile import, cropped and drawn by rsvg-convert.
# Run once by hand; CI needs none of these tools.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

soffice --headless --convert-to wmf --outdir "$work" shapes.svg small.svg >/dev/null
soffice --headless --convert-to emf --outdir "$work" shapes.svg >/dev/null
python3 strip_wmf_escapes.py "$work/shapes.wmf" shapes.wmf
python3 strip_wmf_escapes.py "$work/small.wmf" plain.wmf --plain
python3 add_mapping_records.py shapes.wmf mapped.wmf
cp "$work/shapes.emf" shapes.emf

reference() {  # metafile [WIDTHxHEIGHT]
  local name=${1/./-}
  soffice --headless --convert-to svg --outdir "$work/ref" "$1" >/dev/null
  python3 crop_reference.py "$work/ref/${1%.*}.svg" "$work/$name.svg" ${2:-}
  rsvg-convert "$work/$name.svg" -o "$name.png"
}
reference shapes.wmf
reference mapped.wmf
reference shapes.emf
# LibreOffice shrinks this one to fit its page; it is drawn at the size its
# window extent gives (1007 x 742 logical units, one pixel each).
reference plain.wmf 1007x742
