# A user installs onto a disk that no release can free: a process writes into a file system on
# it, which an unmount would only hide. E: a whole-disk ext4 on vdb with a process appending to
# a file; F: what an installation that ended during its copy leaves on vda, its rsync still
# writing into the target. The check before the first job refuses the disk, naming the process,
# before anything is released: the file systems stay mounted and the swap on, the disk's first
# sectors stay as they were and the file system stays clean.
# disk: 12G
# disk: 12G
. "$(dirname "$0")/../lib.sh"

first_sectors() { head -c "$2" "$1" | sha256sum | cut -c1-16; }
# Every process whose name is $1, ended and waited for.
end_all() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(cat "$p/comm" 2>/dev/null)" = "$1" ] && kill "${p#/proc/}" 2>/dev/null
    done
    sleep 1
}

echo "==== E: a whole-disk ext4 on vdb, mounted at /data, a process appending to a file on it"
mkfs.ext4 -q -F /dev/vdb
mkdir -p /data && mount /dev/vdb /data
sh -c 'exec >> /data/log; while :; do echo line; sleep 0.2; done' &
writer=$!
sleep 1
# The ext4 superblock begins at byte 1024; a new table would be written before it.
before=$(first_sectors /dev/vdb 1024)
run_stopped_installation '"layout": "automatic", "disk": "/dev/vdb"' "which holds /data/log"
# The writer, or the sleep it started, which holds the file too.
check "E: the refusal names the writing process" grep -Eq "is in use by process [0-9]+ \((sh|sleep)\)" "$work/driver.out"
check "E: no job started" sh -c '! grep -q "▶" "$1"' _ "$work/driver.out"
expect_mounted /data /dev/vdb
kill "$writer"
sleep 1
expect_eq "E: vdb's first sectors are as they were" "$(first_sectors /dev/vdb 1024)" "$before"
umount /data
check "E: vdb still holds a clean ext4 (fsck -fn)" fsck.ext4 -fn /dev/vdb
expect_eq "E: vdb has no partition table" "$(blkid -p -s PTTYPE -o value /dev/vdb)" ""
set_run_aside E

echo "==== F: an installation that ended during its copy: swap on, the root at /mnt, rsync still copying"
parted -s /dev/vda mktable msdos mkpart primary linux-swap 1MB 1025MB mkpart primary ext4 1025MB 100%
partprobe /dev/vda
mkswap -q /dev/vda1 && swapon /dev/vda1
mkfs.ext4 -q -F /dev/vda2 && mount /dev/vda2 "$target"
rsync -a --bwlimit=100 /usr/ "$target/usr/" > /dev/null 2>&1 &
sleep 2
before=$(first_sectors /dev/vda 1048576)
run_stopped_installation '"layout": "automatic", "disk": "/dev/vda"' "(rsync), which holds /mnt"
check "F: no job started" sh -c '! grep -q "▶" "$1"' _ "$work/driver.out"
expect_mounted "$target" /dev/vda2
check "F: the swap is still on" grep -q '^/dev/vda1 ' /proc/swaps
end_all rsync
umount "$target"
expect_eq "F: vda's first MiB is as it was" "$(first_sectors /dev/vda 1048576)" "$before"
check "F: vda2 still holds a clean ext4 (fsck -fn)" fsck.ext4 -fn /dev/vda2
finish
