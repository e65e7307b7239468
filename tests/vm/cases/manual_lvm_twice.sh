# A user who installs a manual LVM layout, boots the live medium again and installs the same
# layout once more. The new partitions start where the old ones did, so they show the old
# physical-volume labels and LUKS header, the new volumes start where the old ones did and show
# the old file systems, and the live system's LVM auto-activation has the old group active when
# the second run starts. Both runs must finish, the second one with everything made anew.
. "$(dirname "$0")/../lib.sh"

for fs in xfs btrfs; do
    command -v "mkfs.$fs" > /dev/null ||
        { fail "mkfs.$fs is missing on the host (make deps installs xfsprogs and btrfs-progs)"; finish; }
    grep -qw "$fs" /proc/filesystems ||
        { fail "the guest's kernel has no $fs (the modules list of tests/vm/rig.sh)"; finish; }
done

# Two "LVM PV" rows (with the mount points the add dialog proposes) in the group vg0, which
# holds "/", swap, an xfs /home and a btrfs /srv taking the rest of the group; an encrypted
# ext4 row at "/data" takes the rest of the disk. The group's ~5.7 GiB leave /srv ~2.2 GiB.
layout='"layout": "manual", "disk": "/dev/vda",
  "partitions": [
    {"device": "/dev/vda1", "mount_point": "/", "size_mb": 3072, "fs": "LVM PV"},
    {"device": "/dev/vda2", "mount_point": "swap", "size_mb": 3072, "fs": "LVM PV"},
    {"device": "/dev/vda3", "mount_point": "/data", "size_mb": 0, "fs": "ext4", "encrypt": true,
     "luks_password": "'"$luks_secret"'"}
  ],
  "volume_groups": [{"name": "vg0"}],
  "logical_volumes": [
    {"name": "root", "vg_name": "vg0", "mount_point": "/", "size_mb": 2048, "fs": "ext4"},
    {"name": "swap", "vg_name": "vg0", "mount_point": "swap", "size_mb": 512, "fs": "swap"},
    {"name": "home", "vg_name": "vg0", "mount_point": "/home", "size_mb": 1024, "fs": "xfs"},
    {"name": "srv", "vg_name": "vg0", "mount_point": "/srv", "size_mb": 0, "fs": "btrfs"}
  ]'

echo "==== first installation"
run_installation "$layout"
set_run_aside first
# What the second run must not leave in place.
made_first="$(fs_uuid /dev/vg0/root) $(fs_uuid /dev/vg0/home) $(fs_uuid /dev/vg0/srv) $(cryptsetup luksUUID "${disk}3" 2>/dev/null)"
echo "first installation's file systems and LUKS container: $made_first"

echo "==== reboot into the live medium"
# Nothing of the first installation stays mounted, turned on or open, but for its group: the
# live system's LVM auto-activation takes it up at boot. Deepest mount first: a path sorts
# after the one it lies below.
below_target() { awk -v t="$target" '$2 == t || index($2, t "/") == 1 { print $2 }' /proc/mounts; }
below_target | sort -r | while read -r mp; do
    umount "$mp" || echo "umount $mp failed"
done
awk 'NR > 1 { print $1 }' /proc/swaps | while read -r s; do
    swapoff "$s" || echo "swapoff $s failed"
done
cryptsetup close crypt_data || echo "cryptsetup close crypt_data failed"
echo "open mappings:"
dmsetup ls 2>&1
lsblk -o NAME,TYPE,SIZE,FSTYPE,MOUNTPOINT "$disk" 2>&1
expect_eq "nothing of the first installation is mounted or swapped on" \
    "$(below_target | wc -l) $(awk 'NR > 1' /proc/swaps | wc -l)" "0 0"
expect_eq "the first installation's group is active and its encrypted row closed" \
    "$(dmsetup ls 2>/dev/null | awk '{ print $1 }' | sort | tr '\n' ' ')" "vg0-home vg0-root vg0-srv vg0-swap "

echo "==== second installation"
run_installation "$layout"
show "$target/etc/fstab"
lvs -o lv_name,vg_name,lv_size,devices 2>&1

made_second="$(fs_uuid /dev/vg0/root) $(fs_uuid /dev/vg0/home) $(fs_uuid /dev/vg0/srv) $(cryptsetup luksUUID "${disk}3" 2>/dev/null)"
check "the second run made every file system and the LUKS container anew (first: $made_first; second: $made_second)" \
    awk -v a="$made_first" -v b="$made_second" 'BEGIN {
        n = split(a, x, " "); if (n != 4 || split(b, y, " ") != 4) exit 1
        for (i = 1; i <= n; i++) if (x[i] == y[i]) exit 1
    }'

expect_kernel_sees_table "$disk"
expect_eq "the group's physical volumes" \
    "$(pvs --noheadings -o pv_name,vg_name 2>/dev/null | awk '{ print $1 ":" $2 }' | sort | tr '\n' ' ')" \
    "/dev/vda1:vg0 /dev/vda2:vg0 "
expect_eq "the group's logical volumes" \
    "$(lvs --noheadings -o lv_name vg0 2>/dev/null | awk '{ print $1 }' | sort | tr '\n' ' ')" "home root srv swap "

expect_fstab / /dev/vg0/root ext4
expect_fstab /home /dev/vg0/home xfs
expect_fstab /srv /dev/vg0/srv btrfs
expect_fstab none /dev/vg0/swap swap
expect_fstab /data /dev/mapper/crypt_data ext4
expect_mounted "$target" /dev/vg0/root
expect_mounted "$target/home" /dev/vg0/home
expect_mounted "$target/srv" /dev/vg0/srv
expect_mounted "$target/data" /dev/mapper/crypt_data

expect_luks2 "${disk}3"
expect_crypttab crypt_data "${disk}3"

expect_searches_see parted cryptsetup vgcreate
expect_secret_nowhere "$luks_secret" "LUKS passphrase"
expect_secret_nowhere "$user_secret" "user's password" "$(chpasswd_record)"
finish
