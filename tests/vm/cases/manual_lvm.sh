# The manual layout with LVM, as the manual view and its LVM section store it on a BIOS
# machine: two "LVM PV" rows (with the mount points the add dialog proposes for the first two
# rows) in one volume group holding "/", swap and "/home" (the rest of the group), and an
# encrypted ext4 row at "/data" taking the rest of the disk.
. "$(dirname "$0")/../lib.sh"

run_installation '"layout": "manual", "disk": "/dev/vda",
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
    {"name": "home", "vg_name": "vg0", "mount_point": "/home", "size_mb": 0, "fs": "ext4"}
  ]'
show "$target/etc/fstab"
show "$target/etc/crypttab"
show "$target/etc/default/grub"
lvs -o lv_name,vg_name,lv_size,devices 2>&1

expect_eq "the disk has an MBR table" "$(blkid -p -s PTTYPE -o value "$disk")" "dos"
expect_kernel_sees_table "$disk"
expect_eq "the group's physical volumes" \
    "$(pvs --noheadings -o pv_name,vg_name 2>/dev/null | awk '{ print $1 ":" $2 }' | sort | tr '\n' ' ')" \
    "/dev/vda1:vg0 /dev/vda2:vg0 "
expect_eq "the group's logical volumes" \
    "$(lvs --noheadings -o lv_name vg0 2>/dev/null | awk '{ print $1 }' | sort | tr '\n' ' ')" "home root swap "
expect_eq "/home takes the rest of the group" "$(vgs --noheadings --units m -o vg_free vg0 2>/dev/null | tr -d ' ')" "0m"
expect_eq "vgs reports the capacity the LVM section showed" \
    "$(vgs --noheadings --units m --nosuffix -o vg_size vg0 2>/dev/null | tr -d ' ')" \
    "$(sed -n 's/^GROUP vg0: \([0-9]*\) MB$/\1/p' "$work/driver.out").00"

# Every volume and row holds its file system, and fstab names each of them.
expect_fstab / /dev/vg0/root ext4
expect_fstab /home /dev/vg0/home ext4
expect_fstab none /dev/vg0/swap swap
expect_fstab /data /dev/mapper/crypt_data ext4
expect_eq "fstab has no line for the physical volumes" \
    "$(awk '$1 !~ /^#/ && NF' "$target/etc/fstab" | wc -l)" "4"
expect_mounted "$target" /dev/vg0/root
expect_mounted "$target/home" /dev/vg0/home
expect_mounted "$target/data" /dev/mapper/crypt_data

# The encrypted row: one mapping name everywhere.
expect_luks2 "${disk}3"
expect_key_derivation "${disk}3" argon2id  # GRUB never opens /data: cryptsetup's default stays
expect_open_mapping crypt_data "${disk}3"
expect_crypttab crypt_data "${disk}3"
expect_eq "crypttab has the one encrypted row" "$(awk '$1 !~ /^#/ && NF' "$target/etc/crypttab" | wc -l)" "1"
check "the kernel command line opens no encrypted root ($(grub_cmdline))" \
    sh -c '! grep -qE "cryptdevice|rd\.luks" "$1"' _ "$target/etc/default/grub"
check "the initramfs configuration adds LVM" grep -qs 'lvm' "$target/etc/dracut.conf.d/99-lvm.conf"
expect_copied_system

expect_searches_see parted cryptsetup vgcreate
expect_secret_nowhere "$luks_secret" "LUKS passphrase"
expect_secret_nowhere "$user_secret" "user's password" "$(chpasswd_record)"
finish
