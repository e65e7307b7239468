#!/usr/bin/env bash
# The copy onto XFS near full, as the installation makes it (mkfs.xfs -f, then one rsync -aAXH
# pass with the copy's excludes), repeated: where the space rule draws the edge for a tree and
# where the real copy stops succeeding in every run. The figures of the XFS rule's slack.
#   tools/xfs_copy_edge.sh [--runs N] [--sector BYTES] TREE MIB...
#     each size N times (default 5): per run "MIB OK|FAIL SECONDS least-free MIB free-after MIB
#     [held]": the least f_bfree seen while the copy ran (read every millisecond), f_bfree after
#     it, and "held" when the reservations reached the free space on the way (least-free under
#     1 MiB: the kernel had to write back to go on; renames can then fail)
#   tools/xfs_copy_edge.sh [--runs N] [--sector BYTES] --search TREE [LO_MIB]
#     the rule's smallest size (build/molvar-space-edge), then, halving the way down from it to
#     LO_MIB (default 300), the smallest size on which all N runs copied; both and the margin in
#     %. Below the size where nothing is "held" a copy fails by chance, so the second figure is
#     where the luck of N runs held, no bound.
# Build first: cmake --build build --target molvar-space-edge molvar-make-tree. Trees from
# build/molvar-make-tree. Needs root and a free loop device; the image lies in a
# temporary directory of its own, the loop device is detached by name, the image removed.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
runs=5 sector=512 search=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:?}; shift 2 ;;
    --sector) sector=${2:?}; shift 2 ;;
    --search) search=1; shift ;;
    *) break ;;
  esac
done
tree=${1:?tree}; shift
work=$(mktemp -d /tmp/molvar-xfs-edge-XXXXXX)
dev= sampler=
release() {
  [ -n "$sampler" ] && kill "$sampler" 2>/dev/null && wait "$sampler" 2>/dev/null
  sampler=
  if mountpoint -q "$work/mnt"; then umount "$work/mnt" || umount -l "$work/mnt"; fi
  [ -n "$dev" ] && losetup -d "$dev"
  dev=
  rm -f "$work/img"
}
trap 'release; rm -rf "$work"' EXIT
export LC_ALL=C
mkdir "$work/mnt"

# one_copy MIB: prints "MIB OK|FAIL SECONDS least-free free-after [error]"; status 0 on success.
one_copy() {
  local mib=$1 start status line
  truncate -s "${mib}M" "$work/img"
  dev=$(losetup --find --show --sector-size "$sector" "$work/img") || exit 1
  mkfs.xfs -f -q "$dev" || exit 1
  mount "$dev" "$work/mnt" || exit 1
  "$here/build/molvar-space-edge" --watch "$work/mnt" >"$work/free" &
  sampler=$!
  start=$(date +%s)
  rsync -aAXH --exclude=/proc --exclude=/sys --exclude=/dev --exclude=/run "$tree/" "$work/mnt" 2>"$work/err"
  status=$?
  kill "$sampler"; wait "$sampler" 2>/dev/null; sampler=
  sync -f "$work/mnt"
  local least after
  least=$(awk '{print $2}' "$work/free")
  after=$(stat -f -c %f "$work/mnt")
  line="$mib $([ $status = 0 ] && echo OK || echo FAIL) $(( $(date +%s) - start ))s least-free $(( ${least:-0} * 4096 / 1048576 )) free-after $(( after * 4096 / 1048576 ))"
  [ "${least:-0}" -lt 256 ] && line="$line held"
  [ $status = 0 ] || line="$line $(grep -m1 -i 'space' "$work/err")"
  echo "$line"
  release
  return $status
}

# all_copy MIB: N runs, stopping at the first failure.
all_copy() {
  local i
  for i in $(seq "$runs"); do one_copy "$1" || return 1; done
}

if [ $search = 0 ]; then
  for mib in "$@"; do
    for i in $(seq "$runs"); do one_copy "$mib"; done
  done
  exit 0
fi

lo=${1:-300}
read -r _ _ _ _ _ need _ _ _ inodes _ rule _ room _ rinodes < <("$here/build/molvar-space-edge" xfs "$tree" --sector "$sector") || exit 1
echo "rule: smallest $rule MiB (need $need bytes, $inodes inodes; room $room bytes, $rinodes inodes)"
hi=$rule
all_copy "$hi" || { echo "the rule's own size fails"; exit 1; }
while [ "$lo" -lt "$hi" ]; do
  mid=$(( (lo + hi) / 2 ))
  if all_copy "$mid"; then hi=$mid; else lo=$(( mid + 1 )); fi
done
echo "real: smallest $hi MiB with $runs of $runs runs copied; rule $rule MiB; margin $(( (rule - hi) * 1000 / hi / 10 )).$(( (rule - hi) * 1000 / hi % 10 )) %"
