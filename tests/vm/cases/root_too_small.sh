# A live system larger than the root it is to be copied to: "/" of 1024 MiB and /home for the
# rest, the live system 1.1 GB (a sparse file, which the copy writes whole). The check before
# the first job counts what the copy needs and refuses the layout, naming "/" with what it needs
# and what it holds; the disk is as it was. The same system onto a root with room installs.
. "$(dirname "$0")/../lib.sh"

layout() {
    echo '"layout": "manual", "disk": "/dev/vda", "language": "en", "live_extra_mb": 1100,
  "partitions": [
    {"device": "/dev/vda1", "mount_point": "/", "size_mb": '"$1"', "fs": "ext4"},
    {"device": "/dev/vda2", "mount_point": "/home", "size_mb": 0, "fs": "ext4"}
  ]'
}

echo "==== / of 1024 MiB"
parted -s "$disk" mktable msdos mkpart primary ext4 1MiB 100%
partprobe "$disk"
before=$(disk_state "$disk")
run_stopped_installation "$(layout 1024)" "/ cannot take its part of the copy: it needs"
check "no job started" sh -c '! grep -q "▶" "$1"' _ "$work/driver.out"
check "the walk of the live system is in the log" grep -q "Kopyalanacak sistem: [0-9]* girdi" "$work/driver.out"
need=$(sed -n 's/.*it needs \([0-9]*\) MB, and its new file system holds \([0-9]*\) MB.*/\1 \2/p' "$work/driver.out")
echo "/ needs and holds (MB): $need"
check "what / needs is more than it holds" sh -c '[ "${1% *}" -gt "${1#* }" ] && [ "${1% *}" -gt 1100 ]' _ "$need"
expect_eq "the disk is as it was" "$(disk_state "$disk")" "$before"
set_run_aside small

echo "==== / of 2048 MiB"
run_installation "$(layout 2048)"
expect_kernel_sees_table "$disk"
expect_mounted "$target" "${disk}1"
expect_eq "the live system's large file is copied whole" \
    "$(stat -c %s "$target/usr/share/live-extra.img" 2>/dev/null)" "$((1100 * 1048576))"
expect_copied_system
finish
