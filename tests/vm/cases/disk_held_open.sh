# A user installs onto a disk that the release cannot free: a file system on it, unmounted
# lazily by the disk preparation, lives on under a process that writes into it. E: a whole-disk
# ext4 on vdb with a process appending to a file; F: what an installation that ended during its
# copy leaves on vda, its rsync still writing into the target. The run must stop before it
# writes anything, naming the process; the disk's first sectors stay as they were and the
# file system stays clean.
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
run_stopped_installation '"layout": "automatic", "disk": "/dev/vdb"' "/dev/vdb: disk hâlâ kullanımda"
check "E: the stop names the writing process" grep -q "süreç $writer (sh)" "$work/driver.out"
kill "$writer"
sleep 1
expect_eq "E: vdb's first sectors are as they were" "$(first_sectors /dev/vdb 1024)" "$before"
expect_eq "E: the lazily unmounted file system is gone with its last user" "$(awk '$1 == "/dev/vdb"' /proc/mounts)" ""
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
run_stopped_installation '"layout": "automatic", "disk": "/dev/vda"' "/dev/vda: disk hâlâ kullanımda"
check "F: the stop names the copy" grep -Eq "vda2 açık: süreç [0-9]+ \(rsync\)" "$work/driver.out"
end_all rsync
expect_eq "F: vda's first MiB is as it was" "$(first_sectors /dev/vda 1048576)" "$before"
check "F: vda2 still holds a clean ext4 (fsck -fn)" fsck.ext4 -fn /dev/vda2
finish
