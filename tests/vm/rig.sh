#!/usr/bin/env bash
# The virtual machine that the LUKS and LVM cases run in: the build machines' kernel has no
# device-mapper, so these cases boot Debian's generic kernel under qemu (software emulation)
# with a hand-made initramfs, share this machine's root read-only over 9p, and give the guest
# sparse disk images of its own (/dev/vda, /dev/vdb, ...). Nothing of this machine's disks is
# reachable from inside the guest.
#
# A case names its disks in lines of its own, one line a disk, in the order the guest sees
# them (/dev/vda, /dev/vdb, ...): "# disk: SIZE" with truncate's size, optionally followed by
# "opt_io_size=BYTES" for a disk that reports that optimal I/O size and "logical_block_size=BYTES"
# with "physical_block_size=BYTES" for one of larger sectors. A case without such a line gets one
# disk of $disk_size.
#
#   rig.sh prepare RUN_DIR              kernel and initramfs, once per test run
#   rig.sh run RUN_DIR CASE DRIVER      one case (tests/vm/cases/CASE.sh) in its own machine
#   rig.sh cleanup RUN_DIR              removes RUN_DIR but for the failed cases' directories
#
# Exit status 77 means skipped: the reason is printed (and kept in RUN_DIR/skip for the cases).
set -u

here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../fixtures" && pwd)

# The modules the guest needs, loaded in this order with their dependencies before them.
modules="virtio_pci virtio_blk 9p 9pnet_virtio overlay dm_mod dm_crypt dm_snapshot ext4 vfat
  nls_cp437 nls_ascii algif_skcipher algif_hash xts aesni_intel xfs btrfs md_mod raid1 loop"

# The UEFI firmware for the cases marked "# firmware: uefi" (the others start through BIOS).
ovmf_code=/usr/share/OVMF/OVMF_CODE_4M.fd
ovmf_vars=/usr/share/OVMF/OVMF_VARS_4M.fd

# How long one machine may run before it is stopped, and the guest's size.
vm_timeout=${MOLVAR_VM_TIMEOUT:-360}
vm_memory_mb=2048
vm_cpus=2
disk_size=12G

say() { printf 'vm rig: %s\n' "$*"; }
die() { say "$*"; exit 1; }

skip_run() {
    say "skipped: $*"
    printf '%s\n' "$*" > "$run_dir/skip"
    exit 77
}

elapsed() { echo $(( $(date +%s) - $1 ))s; }

prepare() {
    local start; start=$(date +%s)
    rm -rf "$run_dir"
    mkdir -p "$run_dir" || die "cannot create $run_dir"

    local tool
    for tool in qemu-system-x86_64 apt-get apt-cache dpkg-deb depmod modprobe cpio gzip busybox \
                cryptsetup lvm parted blkid partx strace rsync; do
        command -v "$tool" >/dev/null ||
            skip_run "$tool is not installed (make test installs the packages of the Makefile's PACKAGES)"
    done
    [ -f "$(command -v busybox)" ] && ! ldd "$(command -v busybox)" >/dev/null 2>&1 ||
        skip_run "busybox is not the static one (busybox-static)"

    # The generic kernel that linux-image-amd64 depends on now; unpacked, not installed, so
    # that no boot-loader hook of this machine runs. Package lists older than the mirror name
    # a kernel it no longer has: as root, they are brought up to date once before giving up.
    local package attempt sandbox=()
    [ "$(id -u)" = 0 ] && sandbox=(-o APT::Sandbox::User=root)
    mkdir -p "$run_dir/pkg"
    for attempt in first again; do
        package=$(LC_ALL=C apt-cache depends linux-image-amd64 2>/dev/null |
                  awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }')
        if [ -n "$package" ] &&
           (cd "$run_dir/pkg" && apt-get -qq "${sandbox[@]}" download "$package") > "$run_dir/download.log" 2>&1; then
            break
        fi
        [ "$attempt" = first ] && [ "$(id -u)" = 0 ] && apt-get update -qq > /dev/null 2>&1 && continue
        [ -n "$package" ] ||
            skip_run "apt knows no linux-image-amd64 package (are the package lists there? apt-get update)"
        skip_run "the kernel package $package cannot be downloaded: $(tail -n 3 "$run_dir/download.log")"
    done
    local tree=$run_dir/pkg/tree
    dpkg-deb -x "$run_dir"/pkg/*.deb "$tree" || die "cannot unpack $package"
    local version
    version=$(ls "$tree/lib/modules")
    [ -n "$version" ] && [ -f "$tree/boot/vmlinuz-$version" ] || die "$package holds no kernel and modules"
    depmod -b "$tree" "$version" || die "depmod failed on $package"

    local init=$run_dir/initramfs
    mkdir -p "$init/bin" "$init/lib/modules"
    cp "$(command -v busybox)" "$init/bin/busybox"
    cp "$here/guest-init" "$init/init"
    chmod 0755 "$init/init"
    : > "$init/modules.list"
    local module cmd path _
    for module in $modules; do
        modprobe -d "$tree" -S "$version" --show-depends "$module" > "$run_dir/deps" ||
            die "module $module is missing from $package"
        while read -r cmd path _; do
            [ "$cmd" = insmod ] || continue  # "builtin NAME": nothing to load
            grep -qxF "$(basename "$path")" "$init/modules.list" && continue
            cp "$path" "$init/lib/modules/" || die "cannot copy $path"
            basename "$path" >> "$init/modules.list"
        done < "$run_dir/deps"
    done
    (cd "$init" && find . | cpio -o -H newc --quiet | gzip -1) > "$run_dir/initrd.gz" || die "cannot pack the initramfs"
    cp "$tree/boot/vmlinuz-$version" "$run_dir/vmlinuz"
    rm -rf "$run_dir/pkg" "$run_dir/deps" "$run_dir/download.log" "$init"
    say "kernel $version and initramfs ($(du -h "$run_dir/initrd.gz" | cut -f1)) ready in $(elapsed "$start")"
}

run_case() {
    local name=$1 driver=$2
    local start; start=$(date +%s)
    if [ -f "$run_dir/skip" ]; then
        say "skipped: $(cat "$run_dir/skip")"
        exit 77
    fi
    [ -f "$run_dir/vmlinuz" ] && [ -f "$run_dir/initrd.gz" ] ||
        die "no kernel in $run_dir: the preparing test (VmRig.Prepare) must run first"
    local script=$here/cases/$name.sh
    [ -f "$script" ] || die "no case $script"
    [ -x "$driver" ] || die "no driver program at $driver"

    local dir=$run_dir/$name
    rm -rf "$dir"
    mkdir -p "$dir"
    # The guest reads its case from the kernel command line, which splits at blanks.
    case "$script$dir" in *[[:space:]]*) die "the paths may hold no blanks: $script, $dir" ;; esac

    cat > "$dir/env" <<EOF
MOLVAR_VM_DRIVER=$driver
MOLVAR_VM_RECORDER=$fixtures/e2e/record-call
EOF
    local firmware=()
    if grep -qx '# firmware: uefi' "$script"; then
        [ -f "$ovmf_code" ] && [ -f "$ovmf_vars" ] ||
            { say "skipped: case $name starts through UEFI and $ovmf_code is missing (package ovmf)"; exit 77; }
        cp "$ovmf_vars" "$dir/efivars.fd"
        firmware=(-drive "if=pflash,format=raw,unit=0,readonly=on,file=$ovmf_code"
                  -drive "if=pflash,format=raw,unit=1,file=$dir/efivars.fd")
    fi
    mkdir -p "$dir/out"
    local disks=() line size options n=0 opt
    while read -r line; do
        set -- $line
        size=$1
        shift
        n=$((n + 1))
        truncate -s "$size" "$dir/disk$n.img" || die "case $name: cannot make a disk of $size"
        options="file=$dir/disk$n.img,if=none,id=disk$n,format=raw,cache=unsafe"
        local device="virtio-blk-pci,drive=disk$n"
        for opt in "$@"; do
            case "$opt" in
                opt_io_size=[0-9]*|logical_block_size=[0-9]*|physical_block_size=[0-9]*) device="$device,$opt" ;;
                *) die "case $name: unknown disk option $opt" ;;
            esac
        done
        disks+=(-drive "$options" -device "$device")
    done < <(sed -n 's/^# disk: //p' "$script"; grep -q '^# disk: ' "$script" || echo "$disk_size")

    timeout --kill-after=10 "$vm_timeout" qemu-system-x86_64 \
        -accel tcg -cpu max -smp "$vm_cpus" -m "$vm_memory_mb" \
        -nodefaults -display none -no-reboot -nic none -monitor none "${firmware[@]}" \
        -serial "file:$dir/console.log" \
        -kernel "$run_dir/vmlinuz" -initrd "$run_dir/initrd.gz" \
        -append "console=ttyS0 quiet loglevel=3 panic=-1 molvar.case=$script molvar.env=$dir/env" \
        -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
        -virtfs "local,path=$dir/out,mount_tag=casedir,security_model=none" \
        "${disks[@]}" \
        > "$dir/qemu.log" 2>&1
    local qemu_status=$?
    rm -f "$dir"/disk*.img

    tr -d '\r' < "$dir/console.log" | sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1bc//g'
    [ -s "$dir/qemu.log" ] && cat "$dir/qemu.log"
    # qemu ends with 0 whatever the guest did: the guest's last line tells.
    local result
    result=$(tr -d '\r' < "$dir/console.log" | sed -n 's/^MOLVAR-VM-RESULT: //p' | tail -n 1)
    if [ -z "$result" ]; then
        if [ "$qemu_status" = 124 ] || [ "$qemu_status" = 137 ]; then
            die "case $name: the machine did not finish within ${vm_timeout}s"
        fi
        die "case $name: the machine ended without a result (qemu status $qemu_status)"
    fi
    say "case $name: guest status $result after $(elapsed "$start")"
    [ "$result" = 0 ] || exit 1
    rm -rf "$dir"
}

# A failed case's directory stays: its answers, log and program trace (out/) and its console.
cleanup() {
    rm -rf "$run_dir/vmlinuz" "$run_dir/initrd.gz" "$run_dir/skip" "$run_dir/pkg" "$run_dir/deps" \
        "$run_dir/download.log" "$run_dir/initramfs"
    rmdir "$run_dir" 2>/dev/null || [ ! -d "$run_dir" ] || say "kept for a look: $run_dir/{$(ls "$run_dir" | paste -sd, -)}"
}

[ $# -ge 2 ] || die "usage: rig.sh prepare|run|cleanup RUN_DIR [CASE DRIVER]"
command=$1
run_dir=$2
case "$command" in
    prepare) prepare ;;
    run) [ $# -eq 4 ] || die "usage: rig.sh run RUN_DIR CASE DRIVER"; run_case "$3" "$4" ;;
    cleanup) cleanup ;;
    *) die "unknown command $command" ;;
esac
