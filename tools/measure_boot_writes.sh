#!/usr/bin/env bash
# What GRUB's installer writes into /boot and the EFI partition, measured with this machine's
# grub-install (Debian's grub-efi-amd64-bin and grub-pc-bin) on loop file systems of our own,
# never on this machine's disks or its /boot: --boot-directory and --efi-directory point into
# a temporary directory, --no-nvram leaves the firmware's boot entries alone, and the BIOS case
# writes its boot sector and core image into the loop image's own first MiB.
#   tools/measure_boot_writes.sh [FS...]        FS: ext4 xfs btrfs (default: all three)
# Per case: the files written below the boot and EFI directories with their sizes, the core
# image and the EFI loader. Where device-mapper is there (the VM rig's guest, not this
# machine's kernel), also a /boot inside LUKS2, and inside LVM on LUKS2, for the modules the
# probe then adds. The EFI partition needs vfat, which this machine's kernel lacks: there the
# UEFI cases are skipped. Needs root and a free loop device.
# To run it in the VM rig's guest (vfat, dm-crypt, LVM), a throw-away case file there does it:
#   tests/vm/cases/measure_boot.sh: `# disk: 1G`, then
#     "$(dirname "$0")/../../../tools/measure_boot_writes.sh" > /run/molvar-vm/measure.txt 2>&1; cat /run/molvar-vm/measure.txt
#   tests/vm/rig.sh prepare DIR && MOLVAR_VM_TIMEOUT=1200 tests/vm/rig.sh run DIR measure_boot /bin/true
set -u
export LC_ALL=C
[ "$(id -u)" = 0 ] || { echo "needs root" >&2; exit 77; }
command -v grub-install >/dev/null || { echo "grub-install missing (grub2-common, grub-efi-amd64-bin, grub-pc-bin)" >&2; exit 77; }
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(ext4 xfs btrfs)
work=$(mktemp -d /tmp/molvar-boot-writes-XXXXXX)
boot=$work/m/boot
dev= mapped= vg=
vfat=$(grep -qw vfat /proc/filesystems || modprobe -q vfat 2>/dev/null; grep -qw vfat /proc/filesystems && echo yes)
crypt=$(command -v cryptsetup >/dev/null && dmsetup targets 2>/dev/null | grep -qw crypt && echo yes)

release() {
  for m in "$boot/efi" "$boot"; do mountpoint -q "$m" && umount "$m"; done
  [ -n "$vg" ] && vgchange -an -q "$vg" >/dev/null 2>&1
  [ -n "$mapped" ] && cryptsetup close "$mapped"
  [ -n "$dev" ] && losetup -d "$dev"
  dev= mapped= vg=
  rm -f "$work/disk.img"
}
trap 'release; rm -rf "$work"' EXIT

# The kernel does not always read the new table when the loop device is made: partx adds it.
attach() {
  dev=$(losetup --find --show --partscan "$work/disk.img") || exit 1
  [ -b "${dev}p1" ] || partx -a "$dev" 2>/dev/null
  for _ in $(seq 50); do [ -b "${dev}p1" ] && return; sleep 0.1; done
  echo "no partitions on $dev" >&2; exit 1
}

make_fs() {  # FS DEVICE
  case $1 in
    ext4) mkfs.ext4 -F -q "$2" ;;
    xfs) mkfs.xfs -f -q "$2" ;;
    btrfs) mkfs.btrfs -f -q "$2" >/dev/null ;;
  esac
}

written() {  # what landed below the boot and EFI directories
  (cd "$boot" && find . -type f -printf '%s %p\n' | sort -k2) >"$work/list"
  awk '{n++; s+=$1} END {printf "  files %d, bytes %d\n", n, s}' "$work/list"
  for d in grub/x86_64-efi grub/i386-pc grub/locale grub/fonts grub/themes efi/EFI; do
    grep -q " ./$d/" "$work/list" &&
      awk -v d="./$d/" 'index($2, d) == 1 {n++; s+=$1} END {printf "  %-16s files %4d, bytes %9d\n", d, n, s}' "$work/list"
  done
  # Beside the modules and their lists: the core image, the environment block, the EFI files.
  grep -E ' \./(grub/(grubenv|[^/]+/[^/]+)|efi/EFI/.*)$' "$work/list" | grep -vE '\.(mod|lst|mo)$' | sed 's/^/  /'
  # The modules the core image holds: what grub-mkimage was handed.
  grep -o -- "--format.*" "$work/log" | head -1 | sed "s/^--format '[^']*' --compression '[^']*' */  modules: /"
}

# One case: FIRMWARE (uefi, bios), the file system of /boot, what it lies in (plain, luks,
# luks-lvm), and for UEFI the secure-boot flag. GPT with a 256 MiB EFI partition for UEFI,
# MBR with its 1 MiB gap for BIOS; /boot 768 MiB.
run_case() {  # FIRMWARE FS CONTAINER [FLAG]
  local firmware=$1 fs=$2 container=$3 flag=${4:-}
  truncate -s 1100M "$work/disk.img"
  if [ "$firmware" = uefi ]; then
    parted -s "$work/disk.img" mklabel gpt mkpart esp fat32 1MiB 257MiB set 1 esp on mkpart boot 257MiB 1025MiB
  else
    parted -s "$work/disk.img" mklabel msdos mkpart primary 1MiB 1025MiB
  fi
  attach
  local part=${dev}p1 device
  [ "$firmware" = uefi ] && { part=${dev}p2; mkfs.fat -F 32 "${dev}p1" >/dev/null || exit 1; }
  device=$part
  if [ "$container" != plain ]; then
    # GRUB 2.06 opens LUKS2 only with a PBKDF2 key slot.
    printf 'measure' | cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 --pbkdf-force-iterations 1000 \
      "$part" - || exit 1
    mapped=molvar-boot-writes-$$
    printf 'measure' | cryptsetup open --key-file - "$part" "$mapped" || exit 1
    device=/dev/mapper/$mapped
    if [ "$container" = luks-lvm ]; then
      vg=molvarbw$$
      pvcreate -q "$device" >/dev/null && vgcreate -q "$vg" "$device" >/dev/null &&
        lvcreate -q -l 100%FREE -n boot "$vg" >/dev/null || exit 1
      vgscan --mknodes -q >/dev/null 2>&1
      device=/dev/$vg/boot
    fi
  fi
  make_fs "$fs" "$device" || exit 1
  mkdir -p "$boot" && mount "$device" "$boot" || exit 1
  local args=(--boot-directory="$boot" --recheck)
  if [ "$firmware" = uefi ]; then
    mkdir -p "$boot/efi" && mount "${dev}p1" "$boot/efi" || exit 1
    args=(--target=x86_64-efi --efi-directory="$boot/efi" --bootloader-id=VornaLinux --no-nvram "$flag" "${args[@]}")
  else
    args=(--target=i386-pc "${args[@]}" "$dev")
  fi
  echo "== $firmware, /boot on $fs ($container) $flag"
  if GRUB_ENABLE_CRYPTODISK=y grub-install -v "${args[@]}" >"$work/log" 2>&1; then
    written
  else
    grep -m3 'error' "$work/log"
  fi
  release
}

for fs in "${kinds[@]}"; do
  containers=(plain)
  [ -n "$crypt" ] && containers+=(luks luks-lvm)
  for c in "${containers[@]}"; do
    if [ -n "$vfat" ]; then
      run_case uefi "$fs" "$c" --no-uefi-secure-boot
      run_case uefi "$fs" "$c" --uefi-secure-boot
    else
      echo "== uefi, /boot on $fs ($c): skipped, no vfat in this kernel"
    fi
    run_case bios "$fs" "$c"
  done
done
