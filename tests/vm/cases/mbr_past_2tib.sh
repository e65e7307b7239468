# A BIOS machine with a 3 TiB disk. Its MBR table reaches 2 TiB, so neither the automatic
# layout (in the window and unattended) nor a manual one whose last row takes the rest of the
# disk may reach parted: each is refused before the disk, whose old table and file system stay.
# disk: 3T
. "$(dirname "$0")/../lib.sh"

# An earlier system on the disk, which a refused run must leave as it is.
parted -s "$disk" mktable msdos mkpart primary ext4 1MiB 1GiB && mkfs.ext4 -q -L earlier "${disk}1" ||
    { fail "the earlier system cannot be made"; finish; }
before="$(disk_state "$disk"; fs_uuid "${disk}1")"

limit_text="/dev/vda is larger than the 2048 GB an MBR partition table reaches, and on a BIOS machine the disk gets such a table."

echo "==== the automatic layout"
run_refusal '"layout": "automatic", "disk": "/dev/vda", "language": "en"'
expect_eq "the automatic list says why" "$(page_reason)" \
    "  ↳ Disk too large for a BIOS machine (an MBR partition table ends at 2048 GB)"
expect_eq "the check before the first job refuses the plan" "$(run_error)" "$limit_text"
set_run_aside automatic

echo "==== a manual layout whose last row takes the rest of the disk"
run_refusal '"layout": "manual", "disk": "/dev/vda", "language": "en",
  "partitions": [
    {"device": "/dev/vda1", "mount_point": "swap", "size_mb": 1024, "fs": "swap"},
    {"device": "/dev/vda2", "mount_point": "/", "size_mb": 0, "fs": "ext4"}
  ]'
row_text="⚠️ /dev/vda2 would end past 2199023 MB: on a BIOS machine the disk gets an MBR table, which reaches no further."
expect_eq "the manual view names the row" "$(page_reason)" "$row_text"
expect_eq "the check before the first job names it too" "$(run_error)" "$row_text"
set_run_aside manual

echo "==== the automatic layout, unattended"
# What the system checks look for on a live medium, and a source to copy that is not the target.
mkdir -p /bootmnt/vorna /srv/live && : > /bootmnt/vorna/vorna.sqfs
(umask 077; cat > "$work/answers.toml") <<ANSWERS
[install]
disk = "/dev/vda"
mount = "$target"
source = "/srv/live/"
[user]
username = "ayla"
password = "$user_secret"
hostname = "vorna-vm"
ANSWERS
MOLVAR_DNS_PROBE=127.0.0.1:9 \
    strace -f --seccomp-bpf -qq -v -e trace=execve -e signal=none -s 1048576 -o "$work/exec.trace" \
    "$(dirname "$MOLVAR_VM_DRIVER")/molvar" --auto-install "$work/answers.toml" > "$work/console.out" 2> "$work/console.err"
status=$?
cat "$work/console.out" "$work/console.err"
expect_eq "the unattended run ends with status 3" "$status" "3"
expect_eq "it says why" "$(cat "$work/console.err")" \
    "Error: Could not create partition plan for disk: /dev/vda
$limit_text"
expect_nothing_written "$work/exec.trace"

expect_eq "the disk keeps its table and file system" "$(disk_state "$disk"; fs_uuid "${disk}1")" "$before"
expect_eq "the earlier file system is still listed" "$(blkid -s LABEL -o value "${disk}1")" "earlier"
finish
