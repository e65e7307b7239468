#!/usr/bin/env bash
# How the btrfs space rule holds near full, measured the way the installation copies: trees of
# many small files whose large files the copy meets first (build/molvar-make-tree), the smallest
# btrfs root the rule accepts for each (build/molvar-space-edge), copies onto it with the
# partitioning job's mkfs.btrfs and the copy job's rsync, and with --search the smallest root the
# copy really succeeds on in every run. Run by hand as root; the whole set takes hours.
#   tools/measure_btrfs_edge.sh [--runs N] [--search] [--timeout SECONDS] [--keep-trees] WORKDIR [NAME=TREE...]
#     NAME=TREE      a tree to measure: molvar-make-tree's arguments ("t30k=--small 30000
#                    --large 1 --large-mib 100") or an existing directory ("share=/usr/share");
#                    default the set below, from 400 MiB to 40 GiB
#     --runs N       copies per size, at once, each on a loop device of its own; default 3
#     --search       also bisect for the smallest root all N copies succeed on (to 1 %)
#     --timeout S    a copy still running after S seconds crawls, and counts as failed; default 1200
#     --keep-trees   leave the made trees in WORKDIR/trees (else they go at the end)
# Prints a line per copy, "NAME MIB OK|FAIL|TIMEOUT SECONDS data ALLOC/USED meta ALLOC/USED
# global RESERVE unallocated FREE" (MiB, `btrfs filesystem usage -b` after the copy), and one per
# tree: "NAME: E entries, D MiB of data; rule MIB OK/N; real minimum MIB (the rule P % above)".
# The images lie on a btrfs of WORKDIR's own, over a sparse file, mounted with compress-force:
# the zeros the copy writes for sparse large files take next to no room on the disk under it.
# Loop devices are detached by name; nothing of this machine's disks is touched.
set -u
runs=3 search=0 limit=1200 keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:?}; shift 2 ;;
    --search) search=1; shift ;;
    --timeout) limit=${2:?}; shift 2 ;;
    --keep-trees) keep=1; shift ;;
    *) break ;;
  esac
done
work=${1:?work directory}; shift
here=$(cd "$(dirname "$0")/.." && pwd)
make_tree=$here/build/molvar-make-tree edge=$here/build/molvar-space-edge
for tool in "$make_tree" "$edge"; do
  [ -x "$tool" ] || { echo "build it first: cmake --build build --target $(basename "$tool")" >&2; exit 2; }
done
[ "$(id -u)" = 0 ] || { echo "needs root for loop devices and mounts" >&2; exit 2; }
if [ $# -eq 0 ]; then
  set -- "t30k=--small 30000 --small-max 8192 --large 1 --large-mib 100" \
         "t100k=--small 100000 --small-max 8192 --large 1 --large-mib 300" \
         "t300k-4k=--small 300000 --small-max 4096 --large 2 --large-mib 512 --per-dir 1000" \
         "t300k-inline=--small 300000 --small-max 2048 --large 4 --large-mib 768" \
         "t300k-8k=--small 300000 --small-max 8192 --large 4 --large-mib 768" \
         "t300k-16k=--small 300000 --small-max 16384 --large 3 --large-mib 4096" \
         "t300k-36g=--small 300000 --small-max 8192 --large 8 --large-mib 4096 --per-dir 50"
fi
export LC_ALL=C
mkdir -p "$work/trees" "$work/host" || exit 1
host_dev=
cleanup() {
  local d
  # Copies cut short: each directory names its own loop device.
  for d in "$work"/host/copy-*; do
    [ -f "$d/dev" ] || continue
    mountpoint -q "$d/mnt" && { umount "$d/mnt" || umount -l "$d/mnt"; }
    losetup -d "$(cat "$d/dev")" 2>/dev/null
    rm -rf "$d"
  done
  if [ -n "$host_dev" ]; then
    umount "$work/host" || umount -l "$work/host"
    losetup -d "$host_dev"
  fi
  rm -f "$work/host.img"
  [ "$keep" = 1 ] || rm -rf "$work/trees"
}
trap cleanup EXIT
truncate -s 1T "$work/host.img" && host_dev=$(losetup --find --show "$work/host.img") || exit 1
mkfs.btrfs -f -q "$host_dev" >/dev/null 2>&1 && mount -o compress-force=zstd:1,discard=async "$host_dev" "$work/host" || exit 1

mib_of() { echo $(( $1 / 1048576 )); }
# chunk_figure USAGE PROFILE: "ALLOC/USED" of one profile's chunks in MiB.
chunk_figure() {
  local line
  line=$(printf '%s\n' "$1" | grep -m1 "^$2,") || { echo "-"; return; }
  local size=${line#*Size:} used=${line#*Used:}
  echo "$(mib_of "${size%%,*}")/$(mib_of "${used%% *}")"
}

# copy_once NAME TREE MIB RESULT: one fresh file system and one copy; the line goes to RESULT.
copy_once() {
  local name=$1 tree=$2 mib=$3 result=$4 d dev start rc state usage
  d=$(mktemp -d "$work/host/copy-XXXXXX")
  mkdir "$d/mnt" && truncate -s "${mib}M" "$d/img" || { echo "$name $mib NOIMAGE" > "$result"; return; }
  dev=$(losetup --find --show "$d/img") || { echo "$name $mib NOLOOP" > "$result"; rm -rf "$d"; return; }
  echo "$dev" > "$d/dev"
  mkfs.btrfs -f -q "$dev" >/dev/null 2>&1 && mount "$dev" "$d/mnt" || { echo "$name $mib NOMKFS" > "$result"; return; }
  start=$(date +%s)
  timeout "$limit" rsync -aAXH --exclude=/proc --exclude=/sys --exclude=/dev --exclude=/run "$tree/" "$d/mnt" 2>"$d/err"
  rc=$?
  state=OK; [ $rc -ne 0 ] && state=FAIL; [ $rc -eq 124 ] && state=TIMEOUT
  sync -f "$d/mnt"
  usage=$(btrfs filesystem usage -b "$d/mnt")
  printf '%s %s %s %ss data %s meta %s global %s unallocated %s %s\n' "$name" "$mib" "$state" \
    "$(( $(date +%s) - start ))" "$(chunk_figure "$usage" Data)" "$(chunk_figure "$usage" Metadata)" \
    "$(mib_of "$(printf '%s\n' "$usage" | awk '/Global reserve/ {print $3}')")" \
    "$(mib_of "$(printf '%s\n' "$usage" | awk '/Device unallocated/ {print $3}')")" \
    "$(grep -m1 -i 'space' "$d/err" | cut -c1-120)" > "$result"
  umount "$d/mnt" || umount -l "$d/mnt"
  losetup -d "$dev" && rm -rf "$d"
}

# copies_succeed NAME TREE MIB: N copies at once; true when all succeed. Prints their lines.
copies_succeed() {
  local i ok=0 pids=()
  for i in $(seq "$runs"); do
    copy_once "$1" "$2" "$3" "$work/result-$i" &
    pids+=($!)
  done
  wait "${pids[@]}"
  for i in $(seq "$runs"); do
    cat "$work/result-$i"
    grep -q "^$1 $3 OK " "$work/result-$i" && ok=$((ok + 1))
    rm -f "$work/result-$i"
  done
  passed=$ok
  [ "$ok" = "$runs" ]
}

for spec in "$@"; do
  name=${spec%%=*} what=${spec#*=}
  if [ -d "$what" ]; then
    tree=$what
  else
    tree=$work/trees/$name
    [ -d "$tree" ] || "$make_tree" "$tree" $what >/dev/null || exit 1
  fi
  figures=$("$edge" btrfs "$tree") || exit 1
  read -r _ entries _ bytes _ need _ _ _ _ _ rule <<< "$figures"
  copies_succeed "$name" "$tree" "$rule"
  at_rule=$passed
  summary="$name: $entries entries, $(mib_of "$bytes") MiB of data; rule $rule MiB, $at_rule/$runs copied"
  if [ "$search" = 1 ]; then
    # The smallest root all copies succeed on: below the rule's the copy fails somewhere
    # between the data alone and the rule's figure.
    lo=$(mib_of "$need") hi=$rule
    [ "$at_rule" = "$runs" ] || hi=$(( rule * 3 / 2 ))
    while [ $(( hi - lo )) -gt $(( hi / 100 )) ]; do
      mid=$(( (lo + hi) / 2 ))
      if copies_succeed "$name" "$tree" "$mid"; then hi=$mid; else lo=$mid; fi
    done
    summary="$summary; real minimum $hi MiB (the rule $(( (rule - hi) * 100 / hi )) % above)"
  fi
  echo "$summary"
  [ -d "$what" ] || [ "$keep" = 1 ] || rm -rf "$tree"
  fstrim "$work/host" >/dev/null 2>&1
done
