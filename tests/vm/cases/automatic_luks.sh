# The automatic layout with an encrypted root, as the partitioning page plans it for the
# guest's disk (BIOS firmware: an MBR table, swap as partition 1, the LUKS2 root as 2).
. "$(dirname "$0")/../lib.sh"

run_installation '"layout": "automatic", "disk": "/dev/vda", "encrypt": true, "luks_password": "'"$luks_secret"'"'
show "$target/etc/fstab"
show "$target/etc/crypttab"
show "$target/etc/default/grub"

expect_eq "the disk has an MBR table" "$(blkid -p -s PTTYPE -o value "$disk")" "dos"
expect_kernel_sees_table "$disk"
expect_eq "partition 1 holds the swap" "$(fs_type "${disk}1")" "swap"
expect_luks2 "${disk}2"
expect_eq "the root inside the container is ext4" "$(fs_type /dev/mapper/cryptroot)" "ext4"
expect_root_mapping_everywhere "${disk}2" cryptroot
expect_fstab none "${disk}1" swap
expect_copied_system

expect_searches_see parted cryptsetup
expect_secret_nowhere "$luks_secret" "LUKS passphrase"
expect_secret_nowhere "$user_secret" "user's password" "$(chpasswd_record)"
finish
