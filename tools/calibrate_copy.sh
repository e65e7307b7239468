#!/usr/bin/env bash
# Whether a tree fits a file system of a given size the way the installation copies it: the
# partitioning job's mkfs on a loop image, the copy job's rsync onto it, then what is left.
# How the space rule's figures for btrfs metadata and the slack near full were checked.
#   tools/calibrate_copy.sh TREE FS SIZE_MIB     FS: ext4 ext3 xfs btrfs ntfs
# Prints "FS SIZE_MIB OK" or "FS SIZE_MIB FAIL <rsync's first word on space>", then statvfs's
# free and available blocks after the copy (and for btrfs its chunks). Needs root and a free loop
# device; the image lies in a temporary directory of its own, the loop device is detached by name.
set -u
tree=${1:?tree} fs=${2:?file system} mib=${3:?size in MiB}
work=$(mktemp -d /tmp/molvar-calibrate-XXXXXX)
dev=
cleanup() {
  # ntfs-3g may still be writing back when the copy returns.
  if mountpoint -q "$work/mnt"; then
    umount "$work/mnt" || { sleep 1; umount "$work/mnt"; } || umount -l "$work/mnt"
  fi
  [ -n "$dev" ] && losetup -d "$dev"
  rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C
truncate -s "${mib}M" "$work/img"
dev=$(losetup --find --show "$work/img") || exit 1
case $fs in
  ext4) mkfs.ext4 -F -q "$dev" ;;
  ext3) mkfs.ext3 -F -q "$dev" ;;
  xfs) mkfs.xfs -f -q "$dev" ;;
  btrfs) mkfs.btrfs -f -q "$dev" >/dev/null ;;
  ntfs) mkfs.ntfs -f -q "$dev" >/dev/null 2>&1 ;;
  *) echo "unknown file system $fs" >&2; exit 2 ;;
esac || exit 1
mkdir "$work/mnt"
mount "$dev" "$work/mnt" || exit 1
if rsync -aAXH --exclude=/proc --exclude=/sys --exclude=/dev --exclude=/run "$tree/" "$work/mnt" 2>"$work/err"; then
  echo "$fs $mib OK"
else
  echo "$fs $mib FAIL $(grep -m1 -i 'space' "$work/err")"
fi
sync -f "$work/mnt"
stat -f -c 'free blocks %f, available %a, of %S bytes' "$work/mnt"
[ -r "/sys/fs/ext4/${dev#/dev/}/reserved_clusters" ] && echo "reserved clusters $(cat "/sys/fs/ext4/${dev#/dev/}/reserved_clusters")"
[ "$fs" = btrfs ] && btrfs filesystem usage -b "$work/mnt" | grep -E 'unallocated|Global|Data,|Metadata,|System,'
exit 0
