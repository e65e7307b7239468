# A disk that reports a 4 MiB optimal I/O size, as RAID sets, many SSDs and USB bridges do:
# every partition lies on the 4 MiB grain and LVM starts each physical volume's data 4 MiB in. The capacity the LVM section shows is what vgs reports; volumes that fill it
# exactly install, one extent more is refused before the disk.
# disk: 12G opt_io_size=4194304
. "$(dirname "$0")/../lib.sh"

layout='"layout": "manual", "disk": "/dev/vda",
  "partitions": [
    {"device": "/dev/vda1", "mount_point": "", "size_mb": 1001, "fs": "LVM PV"},
    {"device": "/dev/vda2", "mount_point": "", "size_mb": 2047, "fs": "LVM PV"},
    {"device": "/dev/vda3", "mount_point": "", "size_mb": 3333, "fs": "LVM PV"},
    {"device": "/dev/vda4", "mount_point": "/boot", "size_mb": 0, "fs": "ext4"}
  ],
  "volume_groups": [{"name": "vg0"}]'
volumes() {
    echo '"logical_volumes": [
    {"name": "root", "vg_name": "vg0", "mount_point": "/", "size_mb": 2048, "fs": "ext4"},
    {"name": "swap", "vg_name": "vg0", "mount_point": "swap", "size_mb": 512, "fs": "swap"},
    {"name": "home", "vg_name": "vg0", "mount_point": "/home", "size_mb": '"$1"', "fs": "ext4"}
  ]'
}

echo "vda: optimal I/O size $(cat /sys/block/vda/queue/optimal_io_size)"
capacity=$(shown_capacity "$layout, $(volumes 0)" vg0)
echo "the LVM section shows vg0 with ${capacity:-nothing} MB"
expect_eq "the section counts LVM's 4 MiB data alignment" "$capacity" "6072"
[ -n "$capacity" ] || finish
home=$((capacity - 2048 - 512))

echo "==== one extent more than the group holds"
run_refusal "$layout, \"language\": \"en\", $(volumes $((home + 4)))"
expect_eq "the manual view says so" "$(page_reason)" \
    "⚠️ The logical volumes of vg0 need $((capacity + 4)) MB, but the group holds $capacity MB."
expect_eq "the check before the first job says so too" "$(run_error)" "$(page_reason)"
expect_eq "the disk has no table yet" "$(blkid -p -s PTTYPE -o value "$disk")" ""
set_run_aside refused

echo "==== volumes that fill the group exactly"
run_installation "$layout, $(volumes "$home")"
show "$target/etc/fstab"
pvs --units b -o pv_name,pe_start,pv_size,pv_pe_count 2>&1
expect_kernel_sees_table "$disk"
expect_eq "each physical volume's data starts 4 MiB in" \
    "$(pvs --noheadings --units b --nosuffix -o pe_start 2>/dev/null | tr -d ' ' | sort -u)" "4194304"
expect_eq "vgs reports the capacity the section showed" \
    "$(vgs --noheadings --units m --nosuffix -o vg_size vg0 2>/dev/null | tr -d ' ')" "$capacity.00"
expect_eq "the volumes fill the group" "$(vgs --noheadings --units m -o vg_free vg0 2>/dev/null | tr -d ' ')" "0m"
expect_fstab / /dev/vg0/root ext4
expect_fstab /home /dev/vg0/home ext4
expect_fstab /boot "${disk}4" ext4
expect_mounted "$target" /dev/vg0/root
expect_copied_system
expect_secret_nowhere "$user_secret" "user's password" "$(chpasswd_record)"
finish
