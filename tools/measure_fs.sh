#!/usr/bin/env bash
# What each file system the installation makes leaves for files, measured with this machine's
# mkfs on loop images: the source of the capacity table in src/rules/space_rules.cpp.
#   tools/measure_fs.sh [--fill] [--sector BYTES] FS SIZE_MIB...
#     FS: ext4 ext3 xfs btrfs fat32 ntfs luks2 luks2-pbkdf2
#     --sector BYTES  make each file system on a loop device of this logical sector (losetup
#                     --sector-size), as on a disk of 4096-byte sectors; without it mkfs runs on
#                     the image file and the kernel's default of 512 bytes holds
# Prints one tab-separated line per size:
#   ext4/ext3/xfs/btrfs: fs size_mib f_bsize f_blocks f_bfree f_bavail f_files f_ffree reserved_clusters fill_bytes
#   fat32: fs size_mib bytes_per_sector sectors_per_cluster reserved_sectors fat_sectors total_sectors free_clusters
#   ntfs: fs size_mib cluster_bytes volume_clusters free_clusters mft_record_bytes (read offline with ntfsinfo)
#   luks2*: fs size_mib data_offset_bytes encryption_sector_bytes
# --fill writes one file of zeros as root until the file system is full and gives its size
# (ext4, ext3, xfs, btrfs; only worth it on small sizes). Needs root and loop devices; the
# images lie in a temporary directory of their own, each loop device is detached by name.
set -u
fill=0 sector=
while [ $# -gt 0 ]; do
  case $1 in
    --fill) fill=1; shift ;;
    --sector) sector=${2:?}; shift 2 ;;
    *) break ;;
  esac
done
fs=${1:?file system}; shift
work=$(mktemp -d /tmp/molvar-measure-XXXXXX)
dev= mnt=$work/mnt
mkdir -p "$mnt"
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  [ -n "$dev" ] && losetup -d "$dev"
  rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C

le() {  # le FILE OFFSET LENGTH: a little-endian number from a file
  od -An -tu"$3" -j"$2" -N"$3" "$1" | tr -d ' '
}

# The device a file system is made on and read from: the image itself, or with --sector a loop
# device over it.
attach() {
  target=$img
  if [ -n "$sector" ]; then
    dev=$(losetup --find --show --sector-size "$sector" "$img") || { echo "losetup failed" >&2; exit 1; }
    target=$dev
  fi
}
detach() {
  [ -n "$dev" ] && losetup -d "$dev"
  dev=
}

for mib in "$@"; do
  img=$work/img
  rm -f "$img"
  truncate -s "${mib}M" "$img"
  attach
  case $fs in
    fat32)
      mkfs.fat -F32 "$target" >/dev/null || { echo "mkfs.fat failed at $mib MiB" >&2; detach; continue; }
      img=$target
      bps=$(le "$img" 11 2) spc=$(le "$img" 13 1) rsv=$(le "$img" 14 2) nfats=$(le "$img" 16 1)
      tot=$(le "$img" 32 4) fatsz=$(le "$img" 36 4)
      # FSInfo (sector 1) keeps the free cluster count mkfs.fat wrote.
      free=$(le "$img" $((bps + 488)) 4)
      # Below 65,536 sectors the count is in the 16-bit field.
      [ "$tot" = 0 ] && tot=$(le "$img" 19 2)
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$fs" "$mib" "$bps" "$spc" "$rsv" "$((fatsz * nfats))" "$tot" "$free"
      detach
      continue ;;
    ntfs)
      mkfs.ntfs -f -F -q "$target" >/dev/null 2>&1 || { echo "mkfs.ntfs failed at $mib MiB" >&2; detach; continue; }
      info=$(ntfsinfo -m -f "$target" 2>/dev/null)
      cl=$(awk '/Cluster Size:/ { print $3; exit }' <<<"$info")
      vol=$(awk '/Volume Size in Clusters:/ { print $5; exit }' <<<"$info")
      free=$(awk '/Free Clusters:/ { print $3; exit }' <<<"$info")
      rec=$(awk '/MFT Record Size:/ { print $4; exit }' <<<"$info")
      printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$fs" "$mib" "$cl" "$vol" "$free" "$rec"
      detach
      continue ;;
    luks2|luks2-pbkdf2)
      extra=()
      [ "$fs" = luks2-pbkdf2 ] && extra=(--pbkdf pbkdf2)
      printf 'measure' | cryptsetup luksFormat --batch-mode --type luks2 "${extra[@]}" "$target" --key-file=- \
        || { echo "luksFormat failed at $mib MiB" >&2; detach; continue; }
      dump=$(cryptsetup luksDump "$target")
      off=$(awk '/^Data segments:/ { d = 1 } d && /offset:/ { print $2; exit }' <<<"$dump")
      sec=$(awk '/^Data segments:/ { d = 1 } d && /sector:/ { print $2; exit }' <<<"$dump")
      printf '%s\t%s\t%s\t%s\n' "$fs" "$mib" "$off" "$sec"
      detach
      continue ;;
    ext4) mkfs.ext4 -F -q "$target" ;;
    ext3) mkfs.ext3 -F -q "$target" ;;
    xfs) mkfs.xfs -f -q "$target" ;;
    btrfs) mkfs.btrfs -f -q "$target" >/dev/null ;;
    *) echo "unknown file system $fs" >&2; exit 2 ;;
  esac || { echo "mkfs failed for $fs at $mib MiB" >&2; detach; continue; }
  [ -z "$dev" ] && { dev=$(losetup --find --show "$img") || { echo "losetup failed" >&2; exit 1; }; }
  mount "$dev" "$mnt" || { echo "mount failed for $fs at $mib MiB" >&2; losetup -d "$dev"; dev=; continue; }
  read -r bsize blocks bfree bavail files ffree < <(stat -f -c '%S %b %f %a %c %d' "$mnt")
  resv=0
  [ -r "/sys/fs/ext4/${dev#/dev/}/reserved_clusters" ] && resv=$(cat "/sys/fs/ext4/${dev#/dev/}/reserved_clusters")
  filled=-
  if [ "$fill" = 1 ]; then
    dd if=/dev/zero of="$mnt/fill" bs=1M status=none 2>/dev/null
    sync
    filled=$(( $(stat -c %b "$mnt/fill") * 512 ))
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$fs" "$mib" "$bsize" "$blocks" "$bfree" "$bavail" "$files" "$ffree" "$resv" "$filled"
  umount "$mnt"
  losetup -d "$dev"
  dev=
done
