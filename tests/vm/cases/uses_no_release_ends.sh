# What the disk preparation cannot end, on a machine of two disks, is refused before any job,
# with nothing of the running system released: C, a btrfs over a partition of each disk,
# mounted; D, a partition of the disk held open read-only by a process. What it can end is
# released and the run installs: F and G, a loop device reading an image file on a mounted
# partition of the disk and a swap file there.
# disk: 12G
# disk: 12G
. "$(dirname "$0")/../lib.sh"

automatic='"layout": "automatic", "disk": "/dev/vda", "language": "en"'
parted -s /dev/vda mktable gpt mkpart one 1MiB 3GiB mkpart two 3GiB 6GiB
parted -s /dev/vdb mktable gpt mkpart one 1MiB 3GiB
partprobe /dev/vda
partprobe /dev/vdb

# stopped_with SCENARIO TEXT: the run onto vda is refused with TEXT before any job, and
# neither disk changed.
stopped_with() {
    local before after
    before=$(disk_state /dev/vda /dev/vdb)
    run_stopped_installation "$automatic" "$2"
    check "$1: no job started" sh -c '! grep -q "▶" "$1"' _ "$work/driver.out"
    after=$(disk_state /dev/vda /dev/vdb)
    if [ "$after" = "$before" ]; then ok "$1: both disks are as they were"
    else fail "$1: the disks changed: before [$before] after [$after]"; fi
    set_run_aside "$1"
}

echo "==== C: a btrfs over vda1 and vdb1 (data single, metadata raid1), mounted at /srv"
mkfs.btrfs -q -f -d single -m raid1 /dev/vda1 /dev/vdb1
mkdir -p /srv && mount -o device=/dev/vdb1 /dev/vda1 /srv
echo "kept" > /srv/marker
stopped_with C "holds a device of the btrfs file system mounted at /srv, which also lies on vdb"
expect_eq "C: /srv is still mounted, its file there" "$(cat /srv/marker 2>/dev/null)" "kept"
umount /srv
wipefs -q -a /dev/vda1 /dev/vdb1

echo "==== D: vda2 held open read-only by a process"
mkfs.ext4 -q -F /dev/vda2
sleep 600 < /dev/vda2 &
holder=$!
sleep 1
stopped_with D "is in use by process $holder (sleep), which holds /dev/vda2"
kill "$holder"
wait "$holder" 2>/dev/null

echo "==== F and G: a loop device reading a file on vda2, mounted at /data, and a swap file there"
mkdir -p /data && mount /dev/vda2 /data
truncate -s 64M /data/inner.img
inner=$(losetup -f --show /data/inner.img)
dd if=/dev/zero of=/data/swapfile bs=1M count=32 status=none && chmod 600 /data/swapfile
mkswap -q /data/swapfile && swapon /data/swapfile
echo "attached $inner; swap: $(awk 'NR > 1 { print $1 }' /proc/swaps | tr '\n' ' ')"
run_installation "$automatic"
check "F: the loop device is detached" sh -c '! losetup "$1" > /dev/null 2>&1' _ "$inner"
check "G: the swap file is off" sh -c '! grep -q "^/data/swapfile " /proc/swaps'
expect_eq "/data is no longer mounted" "$(awk '$2 == "/data"' /proc/mounts)" ""
expect_kernel_sees_table "$disk"
expect_copied_system
finish
