#!/usr/bin/env bash
# Whether a tree fits a file system of a given size the way the installation copies it: the
# partitioning job's mkfs on a loop device, the copy job's rsync onto it, then what is left.
# How the space rule's figures for each kind near full were checked.
#   tools/calibrate_copy.sh [--runs N] [--sector BYTES] TREE FS SIZE_MIB
#     FS: ext4 ext3 xfs btrfs ntfs
#     --runs N       the whole thing (fresh mkfs, one copy) N times; default 1
#     --sector BYTES the loop device's logical sector (losetup --sector-size); default 512
# Prints per run "FS SIZE_MIB OK SECONDS" or "FS SIZE_MIB FAIL SECONDS <rsync's first line on
# space>", then statvfs's free and available blocks after the copy (and for btrfs its chunks).
# Tree the measurements with molvar-make-tree (build/molvar-make-tree). Needs root and a free
# loop device; the image lies in a temporary directory of its own, the loop device is
# detached by name.
set -u
runs=1 sector=512
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:?}; shift 2 ;;
    --sector) sector=${2:?}; shift 2 ;;
    *) break ;;
  esac
done
tree=${1:?tree} fs=${2:?file system} mib=${3:?size in MiB}
work=$(mktemp -d /tmp/molvar-calibrate-XXXXXX)
dev=
release() {
  # ntfs-3g may still be writing back when the copy returns.
  if mountpoint -q "$work/mnt"; then
    umount "$work/mnt" || { sleep 1; umount "$work/mnt"; } || umount -l "$work/mnt"
  fi
  [ -n "$dev" ] && losetup -d "$dev"
  dev=
  rm -f "$work/img"
}
trap 'release; rm -rf "$work"' EXIT
export LC_ALL=C
mkdir "$work/mnt"
for run in $(seq "$runs"); do
  truncate -s "${mib}M" "$work/img"
  dev=$(losetup --find --show --sector-size "$sector" "$work/img") || exit 1
  case $fs in
    ext4) mkfs.ext4 -F -q "$dev" ;;
    ext3) mkfs.ext3 -F -q "$dev" ;;
    xfs) mkfs.xfs -f -q "$dev" ;;
    btrfs) mkfs.btrfs -f -q "$dev" >/dev/null ;;
    ntfs) mkfs.ntfs -f -q "$dev" >/dev/null 2>&1 ;;
    *) echo "unknown file system $fs" >&2; exit 2 ;;
  esac || exit 1
  mount "$dev" "$work/mnt" || exit 1
  start=$(date +%s)
  if rsync -aAXH --exclude=/proc --exclude=/sys --exclude=/dev --exclude=/run "$tree/" "$work/mnt" 2>"$work/err"; then
    echo "$fs $mib OK $(( $(date +%s) - start ))"
  else
    echo "$fs $mib FAIL $(( $(date +%s) - start )) $(grep -m1 -i 'space' "$work/err")"
  fi
  sync -f "$work/mnt"
  stat -f -c 'free blocks %f, available %a, of %S bytes; inodes %c, free %d' "$work/mnt"
  [ -r "/sys/fs/ext4/${dev#/dev/}/reserved_clusters" ] && echo "reserved clusters $(cat "/sys/fs/ext4/${dev#/dev/}/reserved_clusters")"
  [ "$fs" = btrfs ] && btrfs filesystem usage -b "$work/mnt" | grep -E 'unallocated|Global|Data,|Metadata,|System,'
  release
done
exit 0
