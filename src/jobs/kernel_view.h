#pragma once
// What the kernel knows about a disk: the partitions it uses, the device-mapper devices
// stacked on them, and what still holds them. Read from /sys and /proc, whose places tests
// replace with trees of their own; the parsers of tool output beside them are plain.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/layout_rules.h"
#include "sys/disk_stack.h"
#include "sys/machine.h"

namespace jobs {

// Where the disk jobs read the kernel's views: the real machine unless a test says otherwise.
void set_machine_roots(sys::MachineRoots roots);  // {} restores the real places
sys::MachineRoots machine_roots();

// The kernel's name of a device path: "/dev/sda" gives "sda", "/dev/nvme0n1p2" "nvme0n1p2".
std::string kernel_name(const std::string& device);

// A partition as the kernel uses it; start and size in 512-byte sectors, as /sys gives them.
struct KernelPartition {
    std::uint32_t number = 0;
    std::string name;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};
// The partitions of the disk with kernel name `disk`, by number.
std::vector<KernelPartition> kernel_partitions(const std::string& disk);

// What is stacked on the disk and its partitions (device-mapper and md devices, their
// partitions, loop devices reading from them), each before the devices it sits on, so that
// closing them in this order never meets one that another still uses.
std::vector<sys::StackedDevice> stacked_devices(const std::string& disk);

// The kernel's name of the block device a path names, looked up below `sys_root`: a
// /dev/mapper name by the mapping's name, a link by what it leads to, else the last part.
std::string block_name_of(const std::string& path, const std::string& sys_root);

// The whole disks (kernel names) a block device lies on: a partition's disk, the disks below
// a device-mapper or md device's members, the device itself when it is neither.
std::vector<std::string> disks_below(const std::string& name, const std::string& sys_root);

// The machine's volume groups, from the output of `pvs --noheadings -o pv_name,vg_name`, each
// with the disks of its physical volumes, in the order first listed.
std::vector<ExistingGroup> existing_groups_from(std::string_view pvs_output, const std::string& sys_root);

// The volume groups that have a physical volume among `devices`, from the output of
// `pvs --noheadings -o pv_name,vg_name`, each once, in the order listed.
std::vector<std::string> volume_groups_on(std::string_view pvs_output, const std::vector<std::string>& devices);

// A partition of the table read back with `parted -s -m DISK unit s print`, in 512-byte
// sectors (parted counts in the disk's logical sectors).
struct TablePartition {
    std::uint32_t number = 0;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};
std::expected<std::vector<TablePartition>, std::string> parse_parted_sectors(std::string_view output);

// Where the kernel's view differs from the table, one text each; empty when they agree.
std::vector<std::string> view_differences(const std::vector<TablePartition>& table,
                                          const std::vector<KernelPartition>& kernel);

// What still holds the disk: mappings on its partitions, and mounts (in any mount namespace),
// swap and processes with open files on anything stacked on it. One text each.
std::vector<std::string> disk_holders(const std::string& disk);

// What on the disk the running system needs and the disk preparation would take from it,
// wherever the walk of what is stacked on the disk meets it: a volume group that also lies on
// another disk and has a volume in use (mounted, swap, held open, backing a loop device or a
// btrfs in use, directly or through what is stacked on it), and an active md array that is in
// use the same way. A group that is the disk's alone, or unused, and an unused array can be
// released and are not listed. Read below `roots`; the groups from the output of
// `pvs --noheadings -o pv_name,vg_name`.
struct SharedHold {
    enum class Kind { Group, Array } kind = Kind::Group;
    std::string name;                      // "vg0", "md0"
    std::vector<std::string> other_disks;  // a group's disks besides this one
    std::string use;                       // the first use found: "/home", "swap", "pid 812 (sshd)"
    bool operator==(const SharedHold&) const = default;
};
std::vector<SharedHold> shared_holds(const std::string& disk, std::string_view pvs_output, const sys::MachineRoots& roots);
// The same from a walk of the disk already made.
std::vector<SharedHold> shared_holds(const std::string& disk, const sys::DiskStack& stack, std::string_view pvs_output,
                                     const sys::MachineRoots& roots);

// What on the disk no release step can end, the first found: a mounted (or otherwise used)
// btrfs that also lies on another disk, or a process that holds a device of the disk open (also
// through a loop device) or a file, its working or root directory or its program on one of the
// disk's file systems. The check before the first job refuses it, before anything is released.
struct UnreleasableUse {
    enum class Kind { Process, SharedBtrfs } kind = Kind::Process;
    std::string pid, comm, what;           // a process's, and what it holds as its link names it
    std::string mount_point;               // a btrfs's ("btrfs" when no mount table shows it)
    std::vector<std::string> other_disks;  // where else the btrfs lies
    bool operator==(const UnreleasableUse&) const = default;
};
std::optional<UnreleasableUse> unreleasable_use(const std::string& disk, const sys::MachineRoots& roots);
std::optional<UnreleasableUse> unreleasable_use(const sys::DiskStack& stack, const sys::MachineRoots& roots);

}  // namespace jobs
