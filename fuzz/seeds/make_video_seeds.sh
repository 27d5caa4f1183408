#!/usr/bin/env bash
# Tiny clips, one per container and codec family, that start the video
# fuzzer past the container headers it would seldom find on its own.
set -euo pipefail
cd "$(dirname "$0")/fuzz_video"
while IFS='|' read -r file options; do
  # shellcheck disable=SC2086
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=16x12:rate=10 -t 0.8 $options "$file"
done <<'LIST'
a.avi|-c:v rawvideo -pix_fmt pal8
b.avi|-c:v mjpeg -q:v 8
c.mp4|-c:v libx264 -g 4 -bf 2
d.mkv|-c:v ffv1
e.mpg|-c:v mpeg2video -g 4 -bf 2
f.webm|-c:v libvpx-vp9 -deadline realtime
g.wmv|-c:v wmv2
h.mov|-c:v mpeg4
LIST
