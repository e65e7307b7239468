# The automatic layout with an encrypted root, as the partitioning page plans it for the
# guest's disk on a UEFI machine: a GPT table, the FAT32 EFI partition 1, swap 2 and the
# LUKS2 root 3.
# firmware: uefi
. "$(dirname "$0")/../lib.sh"

run_installation '"layout": "automatic", "disk": "/dev/vda", "encrypt": true, "luks_password": "'"$luks_secret"'"'
show "$target/etc/fstab"
show "$target/etc/crypttab"
show "$target/etc/default/grub"

expect_eq "the disk has a GPT table" "$(blkid -p -s PTTYPE -o value "$disk")" "gpt"
expect_kernel_sees_table "$disk"
expect_luks2 "${disk}3"
expect_grub_opens_boot "${disk}3"
expect_eq "the root inside the container is ext4" "$(fs_type /dev/mapper/cryptroot)" "ext4"
expect_root_mapping_everywhere "${disk}3" cryptroot
expect_fstab /boot/efi "${disk}1" vfat
expect_mounted "$target/boot/efi" "${disk}1"
expect_fstab none "${disk}2" swap
check "the boot loader is installed for UEFI" \
    grep -q 'execve("[^"]*/grub2-install", \["grub2-install", "--target=x86_64-efi"' "$work/exec.trace"
expect_copied_system

expect_searches_see parted cryptsetup
expect_secret_nowhere "$luks_secret" "LUKS passphrase"
expect_secret_nowhere "$user_secret" "user's password" "$(chpasswd_record)"
finish
