#!/usr/bin/env bash
# Meets the README's two set-up commands the way a new user would: in a bare
# Debian 12 root made with debootstrap, holding only what this checkout has
# committed. Run it after changing scripts/deps.sh: a package that the
# program or its tests need at run time but that only arrives with another
# package's recommendations shows up here and nowhere else.
#
#   scripts/check_fresh_debian.sh [--again] [ROOT]    (as root; ROOT defaults to /var/tmp/loopsmith-fresh)
#
# A ROOT left from an earlier run is removed first; with --again it is kept
# and only the checkout in it is replaced, to try a fix to what the first
# run found. Each command's output goes to ROOT.<name>.log; the times are
# printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
again=0
if [[ ${1:-} == --again ]]; then again=1; shift; fi
root=${1:-/var/tmp/loopsmith-fresh}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

if ! command -v debootstrap >/dev/null; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends debootstrap
fi

unmount_all() {
  for m in dev/pts dev/shm dev sys proc; do
    mountpoint -q "$root/$m" && umount -l "$root/$m"
  done
  return 0
}
trap unmount_all EXIT

if [[ -d $root ]]; then
  unmount_all
  ((again)) || rm -rf --one-file-system "$root"
fi

timed() {
  local name=$1; shift
  local start=$SECONDS status=0
  "$@" >"$root.$name.log" 2>&1 || status=$?
  printf '%-10s %5d s  exit %d  (%s)\n' "$name" $((SECONDS - start)) "$status" "$root.$name.log" | tee -a "$root.times"
  return "$status"
}

if ((!again)) || [[ ! -d $root ]]; then
  rm -f "$root.times"
  timed debootstrap debootstrap bookworm "$root" "$mirror"
fi
# The fresh root's sources: the main archive, its updates and security.
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount -t devpts devpts "$root/dev/pts"
mount -t tmpfs shm "$root/dev/shm"

rm -rf "$root/root/loopsmith"
mkdir -p "$root/root/loopsmith"
git archive HEAD | tar -x -C "$root/root/loopsmith"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    /bin/bash -c "cd /root/loopsmith && $*"
}
# The first command: without a display it builds and exports the samples.
timed run in_root "bash scripts/run.sh" && status=0 || status=$?
in_root "test -s build/samples.gif" || status=1
timed test in_root "bash scripts/test.sh" || status=1
cat "$root.times"
exit "$status"
