# What the cases share. Sourced by each case; runs inside the guest as root, where /dev/vda is
# the guest's own disk image and /mnt the installer's target.
set -u
. "$MOLVAR_VM_ENV"

# The case's directory on the host (RUN_DIR/CASE/out): the answers, the log and the trace of
# the run stay there for a look after a failure.
work=/run/molvar-vm
disk=/dev/vda
target=/mnt

# Every password and passphrase of the runs. The user's may reach chpasswd's standard input
# and nothing else; the LUKS passphrase reaches cryptsetup's standard input only.
user_secret='Sentinel-Pw:7f3a c9'
luks_secret='Luks-Sentinel:4e1b d07'
wrong_secret='Luks-Sentinel:4e1b d08'

failures=0
ok() { echo "ok - $*"; }
fail() { echo "not ok - $*"; failures=$((failures + 1)); }
# check DESCRIPTION COMMAND...: the command's success is the check.
check() {
    local what=$1
    shift
    if "$@"; then ok "$what"; else fail "$what"; fi
}
expect_eq() {
    if [ "$2" = "$3" ]; then ok "$1"; else fail "$1: expected '$3', got '$2'"; fi
}
finish() {
    if [ "$failures" = 0 ]; then echo "all checks passed"; else echo "$failures check(s) failed"; fi
    [ "$failures" = 0 ]
    exit
}

show() {
    echo "---- $1"
    cat "$1" 2>&1
    echo "----"
}

# The answers of the other pages, the same for every case.
settings_json() {
    cat <<EOF
{
  "username": "ayla",
  "user_password": "$user_secret",
  "hostname": "vorna-vm",
  "grub_password": "$user_secret",
  "kernel_params": "quiet",
  "timezone": "Europe/Istanbul",
  "keyboard_layout": "tr",
  "display_manager": "sddm",
  "desktop": "plasma",
  "use_ntp": false
}
EOF
}

# driver_case BODY: the case file of the driver with the answers of every case and BODY.
driver_case() {
    # The answers hold the sentinel secrets, and a failed case's directory stays for a look.
    (umask 077; : > "$work/case.json")
    {
        echo "{"
        echo "  \"recorder\": \"$MOLVAR_VM_RECORDER\","
        echo "  \"log_file\": \"$work/install.log\","
        echo "  \"settings\": $(settings_json),"
        echo "$1"
        echo "}"
    } > "$work/case.json"
}

# drive CASE_JSON_BODY: the driver with the case's answers; every program that the run starts,
# on the live system and inside the target, is traced with its arguments. Sets $status and
# $result (the driver's last line without its "RESULT: ").
drive() {
    driver_case "$1"
    local start
    start=$(date +%s)
    strace -f --seccomp-bpf -qq -v -e trace=execve -e signal=none -s 1048576 -o "$work/exec.trace" \
        "$MOLVAR_VM_DRIVER" "$work/case.json" > "$work/driver.out" 2>&1
    status=$?
    cat "$work/driver.out"
    echo "installation: exit status $status after $(( $(date +%s) - start ))s"
    result=$(sed -n 's/^RESULT: //p' "$work/driver.out")
}

# run_installation CASE_JSON_BODY: the installation must finish.
run_installation() {
    drive "$1"
    expect_eq "the installation finishes" "$result" "done"
    if [ "$status" != 0 ]; then
        # Nothing after a failed run can hold: show what the disk looks like, and end here.
        lsblk -o NAME,TYPE,SIZE,FSTYPE,MOUNTPOINT "$disk" 2>&1
        dmsetup ls 2>&1
        finish
    fi
}

# run_stopped_installation CASE_JSON_BODY TEXT: the installation must end with an error that
# holds TEXT, before anything was written to a disk: no program that writes a table, a file
# system, a signature, LVM or LUKS metadata ran.
run_stopped_installation() {
    drive "$1"
    case "$result" in
        "error: "*"$2"*) ok "the installation is stopped: $2" ;;
        *) fail "the installation is not stopped with '$2' (result: ${result:-none})" ;;
    esac
    expect_nothing_written "$work/exec.trace"
}

# disk_state DISK...: what must not change on the disks while a run is stopped: their first
# MiB (the partition table), and the block devices, mappings and arrays the kernel has.
disk_state() {
    local d
    for d in "$@"; do
        echo "$d $(head -c 1048576 "$d" | sha256sum | cut -c1-16)"
    done
    lsblk -rno NAME,TYPE,FSTYPE "$@" 2>&1
    dmsetup ls 2>&1 | sort
    grep -E '^md' /proc/mdstat 2>/dev/null
}

# set_run_aside NAME: the files of the run just made move to $work/NAME/, so that a later run
# in the same case starts with a log of its own (the driver appends to it) and its checks read
# only what that run did.
set_run_aside() {
    mkdir -p "$work/$1" &&
        mv "$work/case.json" "$work/install.log" "$work/exec.trace" "$work/driver.out" "$work/$1/"
}

# The device number of a node, symbolic links followed: names of one device compare equal.
devnum() { stat -Lc '%t:%T' "$1" 2>/dev/null; }

fs_type() { blkid -p -s TYPE -o value "$1" 2>/dev/null; }
fs_uuid() { blkid -p -s UUID -o value "$1" 2>/dev/null; }

# The node an fstab or crypttab device column names: UUID=... through blkid, else the path.
resolve() {
    case "$1" in
        UUID=*) blkid -U "${1#UUID=}" ;;
        /dev/*) [ -b "$1" ] && echo "$1" ;;
    esac
}

# expect_fstab MOUNT_POINT DEVICE TYPE: the target's fstab has exactly one line for the
# mount point ("none" for swap); its device column names DEVICE (by UUID or path), its type
# column is TYPE, and DEVICE really holds a file system of that type.
expect_fstab() {
    local mp=$1 device=$2 type=$3
    local lines
    lines=$(awk -v mp="$mp" '$1 !~ /^#/ && $2 == mp' "$target/etc/fstab")
    if [ "$(printf '%s\n' "$lines" | grep -c .)" != 1 ]; then
        fail "fstab has one line for $mp (has: ${lines:-none})"
        return
    fi
    local spec column node
    spec=$(printf '%s\n' "$lines" | awk '{ print $1 }')
    column=$(printf '%s\n' "$lines" | awk '{ print $3 }')
    node=$(resolve "$spec")
    if [ -n "$node" ] && [ "$(devnum "$node")" = "$(devnum "$device")" ]; then
        ok "fstab names $device for $mp ($spec)"
    else
        fail "fstab's $spec for $mp is not $device (it resolves to '${node:-nothing}')"
    fi
    expect_eq "fstab's type for $mp" "$column" "$type"
    expect_eq "$device holds $type" "$(fs_type "$device")" "$type"
}

# expect_on_grain DISK: every partition of DISK starts on the grain the disk's I/O sizes give
# (1 MiB, or an optimal or minimum I/O size that 1 MiB is no multiple of, shifted by the
# alignment offset), and each one after the first starts right after the one before it ends.
expect_on_grain() {
    local d=$1 name=${1#/dev/} q=/sys/block/${1#/dev/}/queue
    local opt min offset grain=1048576 p start size previous_end="" starts="" bad=""
    opt=$(cat "$q/optimal_io_size") min=$(cat "$q/minimum_io_size")
    offset=$(cat "/sys/block/$name/alignment_offset")
    if { [ "$opt" != 0 ] && [ $((1048576 % opt)) != 0 ]; } || { [ "$min" != 0 ] && [ $((1048576 % min)) != 0 ]; }; then
        grain=$opt
        [ "$grain" = 0 ] && grain=$min
    fi
    # The kernel counts 512-byte sectors whatever the disk's own.
    while read -r start size; do
        [ -n "$start" ] || continue
        starts="$starts $start"
        [ $(((start * 512 - offset) % grain)) = 0 ] || bad="$bad $start"
        [ -z "$previous_end" ] || [ "$start" = "$previous_end" ] || bad="$bad gap-before-$start"
        previous_end=$((start + size))
    done <<< "$(for p in /sys/block/"$name"/"$name"*; do
                    [ -f "$p/partition" ] && echo "$(cat "$p/start") $(cat "$p/size")"
                done | sort -n)"
    if [ -n "$starts" ] && [ -z "$bad" ]; then
        ok "every partition of $d starts on its $grain-byte grain, one after the other (sectors$starts)"
    else
        fail "partitions of $d off the grain of $grain bytes or apart:${bad:- none found}"
    fi
}

# expect_kernel_sees_table DISK: each partition the kernel shows starts and ends where the
# table on the disk says, and the kernel shows every partition of the table and no other; and
# every one of them lies on the grain.
expect_kernel_sees_table() {
    local d=$1 name=${1#/dev/}
    local table kernel="" p
    # partx reads the table from the disk itself, not the kernel's view of it.
    table=$(partx -g -o NR,START,SECTORS "$d" 2>/dev/null | awk -v n="$name" '{ print n $1, $2, $3 }')
    for p in /sys/class/block/"$name"*; do
        [ -f "$p/partition" ] || continue
        kernel="$kernel$(basename "$p") $(cat "$p/start") $(cat "$p/size")
"
    done
    kernel=$(printf '%s' "$kernel" | sort)
    table=$(printf '%s\n' "$table" | sort)
    if [ -n "$table" ] && [ "$kernel" = "$table" ]; then
        ok "the kernel uses the new table's extents on $d"
    else
        fail "the kernel's partitions of $d differ from its table: table [$table] kernel [$kernel]"
    fi
    expect_on_grain "$d"
}

# expect_secret_nowhere SECRET NAME [ALLOWED_FILE...]: the secret is in no log line of the
# run (nor in anything printed on its console), no argument list or environment of any
# program it started, and no file of the target but the allowed ones (relative paths).
expect_secret_nowhere() {
    local secret=$1 name=$2
    shift 2
    # The log, and what the programs that run with the installer's own output printed.
    if grep -qF -- "$secret" "$work/install.log" "$work/driver.out"; then
        fail "the $name is in the log"
    else
        ok "the $name is in no log line"
    fi
    if grep -F -- "$secret" "$work/exec.trace" > "$work/leaks"; then
        fail "the $name is in an argument list: $(cut -c1-300 "$work/leaks")"
    else
        ok "the $name is in no argument list ($(grep -cE '(execve\(|execve resumed>).* = 0$' "$work/exec.trace") programs run)"
    fi
    # The target's own file systems only: a bind mount of the live /proc or /dev left
    # behind is not searched.
    local found allowed f mp
    found=$(awk -v t="$target" '$1 ~ /^\/dev\// && ($2 == t || index($2, t "/") == 1) { print $2 }' /proc/mounts |
            while read -r mp; do find "$mp" -xdev -type f -exec grep -lF -- "$secret" {} +; done |
            sed "s|^$target/||" | sort -u)
    allowed=$(printf '%s\n' "$@" | sort)
    for f in $found; do
        if printf '%s\n' "$allowed" | grep -qxF "$f"; then continue; fi
        fail "the $name is in the target's file $f"
        return
    done
    # An allowed file holds the secret: the search must have found it.
    for f in "$@"; do
        printf '%s\n' "$found" | grep -qxF "$f" || { fail "the search of the target missed $f"; return; }
    done
    ok "the $name is in no file of the target${1:+ but $*}"
}

# The recorded call of chpasswd inside the target (the stand-ins keep each call under
# var/log/standin-calls/N/): the one file of the target that holds the user's password.
chpasswd_record() {
    (cd "$target" && grep -lx chpasswd var/log/standin-calls/*/name 2>/dev/null | sed 's|/name$|/stdin|')
}

# expect_searches_see LIVE_PROGRAM...: the trace followed the run's programs on the live
# system and inside the target, and the user's password did reach chpasswd's standard input,
# so that the searches for the secrets look where they would be.
expect_searches_see() {
    local p
    for p in "$@"; do
        check "the trace holds the live system's $p" grep -q "execve(\"[^\"]*/$p\"" "$work/exec.trace"
    done
    check "the trace holds the target's stand-ins" grep -q 'execve("[^"]*/grub2-install"' "$work/exec.trace"
    expect_eq "chpasswd got the user's password on its standard input" \
        "$(cat "$target/$(chpasswd_record)" 2>/dev/null)" "ayla:$user_secret"
}

# expect_luks2 DEVICE: a LUKS2 container that opens with the passphrase and not with another.
expect_luks2() {
    local dev=$1
    expect_eq "$dev is LUKS2" "$(cryptsetup luksDump "$dev" 2>/dev/null | awk '$1 == "Version:" { print $2 }')" "2"
    check "$dev opens with the passphrase" \
        sh -c 'printf %s "$1" | cryptsetup open --test-passphrase "$2" --key-file=-' _ "$luks_secret" "$dev"
    check "$dev does not open with a wrong passphrase" \
        sh -c '! printf %s "$1" | cryptsetup open --test-passphrase "$2" --key-file=- 2>/dev/null' _ "$wrong_secret" "$dev"
}

# expect_key_derivation DEVICE KIND: every key slot of DEVICE derives its key with KIND. GRUB
# reads only PBKDF2 slots, so the container that holds /boot must have no other kind.
expect_key_derivation() {
    expect_eq "$1's key slots use $2" \
        "$(cryptsetup luksDump "$1" 2>/dev/null | awk '$1 == "PBKDF:" { print $2 }' | sort -u | tr '\n' ' ')" "$2 "
}

# expect_grub_opens_boot DEVICE: GRUB is told to open LUKS, and DEVICE is a container it can open.
expect_grub_opens_boot() {
    expect_key_derivation "$1" pbkdf2
    check "GRUB is told to open the encrypted /boot" grep -qx 'GRUB_ENABLE_CRYPTODISK=y' "$target/etc/default/grub"
}

# expect_open_mapping NAME DEVICE: /dev/mapper/NAME is open on DEVICE.
expect_open_mapping() {
    expect_eq "/dev/mapper/$1 is open on $2" "$(cryptsetup status "$1" 2>/dev/null | awk '$1 == "device:" { print $2 }')" "$2"
}

# expect_crypttab NAME DEVICE: the one crypttab line for NAME names DEVICE's LUKS UUID.
expect_crypttab() {
    local line
    line=$(awk -v n="$1" '$1 == n' "$target/etc/crypttab" 2>/dev/null)
    expect_eq "crypttab opens $1 from $2 by its UUID" "$(printf '%s' "$line" | awk '{ print $2 }')" \
        "UUID=$(cryptsetup luksUUID "$2" 2>/dev/null)"
}

# expect_mounted DIR DEVICE: DIR is mounted from DEVICE.
expect_mounted() {
    local source
    source=$(awk -v d="$1" '$2 == d { s = $1 } END { print s }' /proc/mounts)
    if [ -n "$source" ] && [ "$(devnum "$source")" = "$(devnum "$2")" ]; then
        ok "$1 is mounted from $2"
    else
        fail "$1 is mounted from '${source:-nothing}', not $2"
    fi
}

expect_copied_system() {
    check "the live system is copied into the target" test -x "$target/usr/bin/busybox"
    expect_eq "the target's host name" "$(cat "$target/etc/hostname" 2>/dev/null)" "vorna-vm"
}

# The kernel command line the bootloader job wrote.
grub_cmdline() { sed -n 's/^GRUB_CMDLINE_LINUX="\(.*\)"$/\1/p' "$target/etc/default/grub"; }

# expect_root_mapping_everywhere DEVICE [NAME]: every place that names the encrypted root's
# mapping names one and the same, NAME when given, else the one the target is mounted from,
# and DEVICE's LUKS UUID: the open mapping, crypttab, fstab, the kernel command line and the
# initramfs configuration.
expect_root_mapping_everywhere() {
    local device=$1 name=${2:-} uuid cmdline word names source
    uuid=$(cryptsetup luksUUID "$device" 2>/dev/null)
    if [ -z "$name" ]; then
        source=$(awk -v d="$target" '$2 == d { s = $1 } END { print s }' /proc/mounts)
        name=$(cat "/sys/dev/block/$(stat -Lc '%Hr:%Lr' "$source" 2>/dev/null)/dm/name" 2>/dev/null)
        if [ -z "$name" ]; then
            fail "the target's root is mounted from ${source:-nothing}, not from an open mapping"
            return
        fi
        echo "the target's root is mounted from $source, the mapping $name"
    fi
    expect_open_mapping "$name" "$device"
    expect_mounted "$target" "/dev/mapper/$name"
    expect_crypttab "$name" "$device"
    expect_fstab / "/dev/mapper/$name" ext4
    cmdline=$(grub_cmdline)
    names=""
    for word in $cmdline; do
        case "$word" in
            cryptdevice=*)
                expect_eq "the kernel command line's cryptdevice" "$word" "cryptdevice=UUID=$uuid:$name" ;;
            root=*)
                local spec=${word#root=}
                if [ "$(devnum "$(resolve "$spec")")" = "$(devnum "/dev/mapper/$name")" ]; then
                    ok "the kernel command line's root ($spec) is /dev/mapper/$name"
                else
                    fail "the kernel command line's root $spec is not /dev/mapper/$name"
                fi ;;
            rd.luks.name=*)
                expect_eq "the kernel command line's rd.luks.name" "$word" "rd.luks.name=$uuid=$name" ;;
            rd.luks.uuid=*)
                expect_eq "the kernel command line's rd.luks.uuid" "${word#rd.luks.uuid=}" "$uuid" ;;
        esac
    done
    check "the kernel command line opens the root ($cmdline)" \
        sh -c 'case " $1 " in *" cryptdevice="*|*" rd.luks."*) exit 0 ;; esac; exit 1' _ "$cmdline"
    # The initramfs generators' configuration: any mapping it names is the root's.
    local conf
    for conf in "$target"/etc/dracut.conf.d/* "$target"/etc/mkinitcpio.conf "$target"/etc/initramfs-tools/conf.d/* \
                "$target"/etc/cryptsetup-initramfs/conf-hook; do
        [ -f "$conf" ] || continue
        names=$(grep -o -e '/dev/mapper/[A-Za-z0-9_.-]*' -e 'rd\.luks\.name=[^ "]*' -e 'cryptdevice=[^ "]*' "$conf" |
                sed -e 's|^/dev/mapper/||' -e 's|^rd\.luks\.name=.*=||' -e 's|^cryptdevice=.*:||' | sort -u)
        for word in $names; do
            expect_eq "the mapping named in ${conf#"$target"}" "$word" "$name"
        done
    done
    check "the initramfs configuration adds the crypt module" grep -qs 'crypt' "$target"/etc/dracut.conf.d/99-luks.conf
}

# shown_capacity BODY GROUP: the size the LVM section shows for GROUP of the manual layout
# BODY, in MB; nothing is installed.
shown_capacity() {
    driver_case "$1, \"dry_run\": true"
    "$MOLVAR_VM_DRIVER" "$work/case.json" > "$work/driver.out" 2>&1
    cat "$work/driver.out" >&2
    sed -n "s/^GROUP $2: \([0-9]*\) MB\$/\1/p" "$work/driver.out"
}

# expect_nothing_written TRACE: no program that writes to a disk or its tables ran.
expect_nothing_written() {
    if grep -E 'execve\("[^"]*/(parted|wipefs|sfdisk|sgdisk|mkfs[.a-z0-9]*|mkswap|pvcreate|vgcreate|lvcreate|cryptsetup)"' \
            "$1" > "$work/writers"; then
        fail "a program that writes to disks ran: $(cut -c1-200 "$work/writers" | head -n 3)"
    else
        ok "no program that writes to a disk ran ($(grep -cE '(execve\(|execve resumed>).* = 0$' "$1") programs run)"
    fi
}

# run_refusal CASE_JSON_BODY: the driver with a layout that the page and the check before the
# first job must both refuse. The page's reason and the run's error are left in driver.out, as
# "PAGE: ..." and "RESULT: error: ..."; no job may start and nothing may reach the disk.
run_refusal() {
    drive "$1, \"expect\": \"refused\""
    check "the page refuses the layout" grep -q '^PAGE: ' "$work/driver.out"
    check "the run is refused before its first job" \
        sh -c 'grep -q "^RESULT: error: " "$1" && ! grep -q "▶" "$1"' _ "$work/driver.out"
    expect_nothing_written "$work/exec.trace"
}

# page_reason, run_error: what the last run_refusal's page and run said.
page_reason() { sed -n 's/^PAGE: //p' "$work/driver.out"; }
run_error() { sed -n 's/^RESULT: error: //p' "$work/driver.out"; }
