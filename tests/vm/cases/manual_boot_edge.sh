# A manual layout whose bounds lie where parted, handed MB values, found no room or no grain:
# /boot of 3312 MiB and "/" for the rest of the disk, on a BIOS machine. It installs, every
# partition where the layout rules put it and on the grain, on a disk of 512-byte sectors and
# on one of 4096-byte sectors.
# disk: 12G
# disk: 12G logical_block_size=4096 physical_block_size=4096
. "$(dirname "$0")/../lib.sh"

layout() {
    echo '"layout": "manual", "disk": "'"$1"'",
  "partitions": [
    {"device": "'"$1"'1", "mount_point": "/boot", "size_mb": 3312, "fs": "ext4"},
    {"device": "'"$1"'2", "mount_point": "/", "size_mb": 0, "fs": "ext4"}
  ]'
}
below_target() { awk -v t="$target" '$2 == t || index($2, t "/") == 1 { print $2 }' /proc/mounts; }

for d in /dev/vda /dev/vdb; do
    echo "==== $d: $(cat /sys/block/${d#/dev/}/queue/logical_block_size)-byte sectors"
    run_installation "$(layout "$d")"
    parted -s -m "$d" unit s print 2>&1
    expect_kernel_sees_table "$d"
    # /boot runs from the first MiB to the MiB nearest to 3313 MB, / from there to the last
    # MiB of the disk: in the kernel's 512-byte sectors, whatever the disk's own.
    expect_eq "$d: where /boot and / lie" \
        "$(for p in 1 2; do echo "$(cat /sys/block/${d#/dev/}/${d#/dev/}$p/start) $(cat /sys/block/${d#/dev/}/${d#/dev/}$p/size)"; done | tr '\n' ' ')" \
        "2048 6469632 6471680 18694144 "
    expect_fstab /boot "${d}1" ext4
    expect_fstab / "${d}2" ext4
    expect_mounted "$target" "${d}2"
    expect_mounted "$target/boot" "${d}1"
    expect_copied_system
    set_run_aside "${d#/dev/}"
    below_target | sort -r | while read -r mp; do umount "$mp" || echo "umount $mp failed"; done
done
finish
