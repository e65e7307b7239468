# A reinstallation over an earlier LVM installation whose volume group is active when the run
# starts, as after booting the live medium on such a machine: the automatic layout must
# release the group before it partitions the disk, and the kernel must then use the new
# table's extents.
. "$(dirname "$0")/../lib.sh"

# The earlier installation: /boot on partition 1, partition 2 a physical volume of the group
# "vorna" with its root and swap volumes.
parted -s "$disk" mktable msdos mkpart primary ext4 1MiB 513MiB mkpart primary ext4 513MiB 100% set 2 lvm on &&
    mkfs.ext4 -q -F "${disk}1" &&
    pvcreate -q "${disk}2" && vgcreate -q vorna "${disk}2" &&
    lvcreate -q -L 4G -n root vorna && lvcreate -q -L 1G -n swap vorna &&
    mkfs.ext4 -q /dev/vorna/root && mkswap -q /dev/vorna/swap ||
    { fail "the earlier installation cannot be made"; finish; }
old_start=$(cat /sys/class/block/vda2/start)
echo "earlier installation: partition 2 at sector $old_start; open mappings: $(dmsetup ls | awk '{ print $1 }' | tr '\n' ' ')"

run_installation '"layout": "automatic", "disk": "/dev/vda", "encrypt": false'
show "$target/etc/fstab"

expect_eq "the earlier group's mappings are closed" "$(dmsetup ls 2>/dev/null | awk '$1 ~ /^vorna-/ { print $1 }')" ""
expect_kernel_sees_table "$disk"
new_start=$(partx -g -o START -n 2 "$disk" 2>/dev/null | tr -d ' ')
check "the new root partition starts elsewhere than the old one (sector ${new_start:-?}, was $old_start)" \
    test "${new_start:-$old_start}" != "$old_start"
root_uuid=$(fs_uuid "${disk}2")
expect_eq "the root file system lies at the new table's extents" \
    "$(blkid -p -O "$(( ${new_start:-0} * 512 ))" -s UUID -o value "$disk" 2>/dev/null)" "$root_uuid"
expect_fstab / "${disk}2" ext4
expect_fstab none "${disk}1" swap
expect_mounted "$target" "${disk}2"
expect_copied_system

expect_searches_see parted
expect_secret_nowhere "$user_secret" "user's password" "$(chpasswd_record)"
finish
