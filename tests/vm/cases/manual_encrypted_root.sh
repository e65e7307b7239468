# The manual layout with an encrypted root row, as the manual view stores it on a BIOS
# machine: swap as partition 1, "/" in LUKS2 taking the rest. The root's mapping is opened,
# mounted and written under one name in every place that names it.
. "$(dirname "$0")/../lib.sh"

run_installation '"layout": "manual", "disk": "/dev/vda",
  "partitions": [
    {"device": "/dev/vda1", "mount_point": "swap", "size_mb": 1024, "fs": "swap"},
    {"device": "/dev/vda2", "mount_point": "/", "size_mb": 0, "fs": "ext4", "encrypt": true,
     "luks_password": "'"$luks_secret"'"}
  ]'
show "$target/etc/fstab"
show "$target/etc/crypttab"
show "$target/etc/default/grub"

expect_kernel_sees_table "$disk"
expect_luks2 "${disk}2"
expect_grub_opens_boot "${disk}2"
expect_root_mapping_everywhere "${disk}2"
expect_fstab none "${disk}1" swap
expect_eq "crypttab has the one encrypted row" "$(awk '$1 !~ /^#/ && NF' "$target/etc/crypttab" | wc -l)" "1"
expect_copied_system

expect_searches_see parted cryptsetup
expect_secret_nowhere "$luks_secret" "LUKS passphrase"
expect_secret_nowhere "$user_secret" "user's password" "$(chpasswd_record)"
finish
