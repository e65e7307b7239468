# A user installs onto /dev/vda while the running system uses something that lies on both
# disks and is stacked on vda in ways beyond a plain holder: an md array with a partition table
# of its own, an md array over two mappings, a loop device reading a logical volume, and a
# logical volume that is the second device of a btrfs. Each must be refused before any job,
# with both disks, the volumes and the running system's mount as they were.
# disk: 12G
# disk: 12G
. "$(dirname "$0")/../lib.sh"

command -v mdadm > /dev/null || { fail "mdadm is missing on the host (make deps installs it)"; finish; }
for m in raid1 loop btrfs; do
    grep -qw "$m" /proc/modules || [ -d "/sys/module/$m" ] ||
        { fail "the guest's kernel has no $m (the modules list of tests/vm/rig.sh)"; finish; }
done

automatic='"layout": "automatic", "disk": "/dev/vda"'
mkdir -p /srv
for d in vda vdb; do
    parted -s "/dev/$d" mktable gpt mkpart one 1MiB 3GiB
    partprobe "/dev/$d"
done

# stopped_with SCENARIO TEXT: the run onto vda is refused with TEXT, and nothing changed.
stopped_with() {
    echo "==== $1"
    echo "kept $1" > /srv/marker
    local before after
    before=$(disk_state /dev/vda /dev/vdb)
    echo "$before"
    run_stopped_installation "$automatic" "$2"
    after=$(disk_state /dev/vda /dev/vdb)
    if [ "$after" = "$before" ]; then ok "$1: the disks, volumes and arrays are as they were"
    else fail "$1: the disks changed: before [$before] after [$after]"; fi
    expect_eq "$1: the running system still has /srv" "$(cat /srv/marker 2>/dev/null)" "kept $1"
    check "$1: the driver started no job" sh -c '! grep -q "▶" "$1"' _ "$work/driver.out"
    set_run_aside "$1"
}

echo "==== A: an md raid1 over vda1 and vdb1 with a partition table of its own, md0p1 mounted"
mdadm --create /dev/md0 --run --quiet --level=1 --raid-devices=2 --metadata=1.2 --assume-clean /dev/vda1 /dev/vdb1
parted -s /dev/md0 mktable gpt mkpart srv 1MiB 100%
partprobe /dev/md0
mkfs.ext4 -q -F /dev/md0p1 && mount /dev/md0p1 /srv
stopped_with "A" "active array md0, which is in use (/srv)"
umount /srv; mdadm --stop /dev/md0; mdadm --zero-superblock /dev/vda1 /dev/vdb1

echo "==== B: an md raid1 over a plain dm-crypt mapping on vda1 and one on vdb1, mounted"
head -c 64 /dev/urandom > /run/plain.key
for d in vda vdb; do
    cryptsetup open --type plain --cipher aes-xts-plain64 --key-size 512 --key-file /run/plain.key "/dev/${d}1" "plain_$d"
done
mdadm --create /dev/md0 --run --quiet --level=1 --raid-devices=2 --metadata=1.2 --assume-clean \
    /dev/mapper/plain_vda /dev/mapper/plain_vdb
mkfs.ext4 -q -F /dev/md0 && mount /dev/md0 /srv
stopped_with "B" "active array md0, which is in use (/srv)"
umount /srv; mdadm --stop /dev/md0; cryptsetup close plain_vda; cryptsetup close plain_vdb

echo "==== C: a volume of a group over vda1 and vdb1 read by a mounted loop device"
pvcreate -q -ff -y /dev/vda1 /dev/vdb1 && vgcreate -q data /dev/vda1 /dev/vdb1 && lvcreate -q -y -L 300M -n lv data
loop=$(losetup -f --show /dev/data/lv)
mkfs.ext4 -q -F "$loop" && mount "$loop" /srv
stopped_with "C" "volume group data, which also lies on vdb and is in use (/srv)"
umount /srv; losetup -d "$loop"

echo "==== D: the same volume as the second device of a two-device btrfs, the first a loop file"
truncate -s 300M /run/first.img
loop=$(losetup -f --show /run/first.img)
mkfs.btrfs -q -f -d single -m single "$loop" /dev/data/lv && mount -o "device=/dev/data/lv" "$loop" /srv
grep " /srv " /proc/self/mountinfo
stopped_with "D" "volume group data, which also lies on vdb and is in use (/srv)"
umount /srv; losetup -d "$loop"

echo "==== and once nothing of it is in use: the group is released and the installation goes on"
run_installation "$automatic"
expect_kernel_sees_table "$disk"
finish
