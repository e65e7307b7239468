#pragma once
// What is stacked on a disk, and what of it the running system uses. One walk serves the check
// before the first job, the disk preparation's release and the last look before the new table
// is written, so that the three cannot disagree. Everything is read below MachineRoots, which
// tests point at trees of their own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sys/machine.h"

namespace sys {

struct StackedDevice {
    enum class Kind : std::uint8_t { Disk, Partition, Mapping, Array, Loop };
    Kind kind = Kind::Disk;
    std::string name;         // the kernel's name: "vda", "vda1", "dm-3", "md0", "md0p1", "loop2"
    std::string mapping;      // a device-mapper device's name ("vg0-root"), else empty
    std::string dm_uuid;      // "CRYPT-LUKS2-..." for LUKS, "LVM-..." for a logical volume
    std::string array_state;  // an md array's ("clean", "active", "inactive", ...)
    std::uint64_t dev = 0;    // its device number; 0 when /sys gives none
    // Reached only as another device of a btrfs that something on the disk belongs to: it lies
    // beside the disk, not on it, so it is not the disk's to release.
    bool beside = false;
    std::vector<std::size_t> above;  // the devices stacked directly on this one, by index

    bool is_luks() const { return dm_uuid.rfind("CRYPT-", 0) == 0; }
    bool is_lvm_volume() const { return dm_uuid.rfind("LVM-", 0) == 0; }
    // The node that tools are handed: "/dev/mapper/NAME" for a mapping, else "/dev/NAME".
    std::string path() const;
    // Every name the device goes by under /dev.
    std::vector<std::string> paths() const;
};

struct DeviceUse {
    enum class Kind : std::uint8_t { Mount, Swap, Open, Btrfs };
    Kind kind = Kind::Mount;
    std::size_t device = 0;   // the device used, by index
    std::string mount_point;  // a mount's
    std::string pid;          // the process with the open file, or whose mount namespace shows the mount
    std::string comm;         // that process's name
    // What the process holds: the open file, its working or root directory or its program, as
    // its link names it ("/dev/vda2", "/data/log"); a swap file's path.
    std::string what;
    // "/home", "swap", "pid 812 (rsync)"; "btrfs" for a btrfs that is mounted where no mount
    // table shows it (unmounted lazily while its files are still open).
    std::string text() const;
};

struct DiskStack {
    std::vector<StackedDevice> devices;  // the starts first, every other one after one it sits on
    std::size_t starts = 0;              // how many of them the walk began with
    std::vector<DeviceUse> uses;         // mounts, swap, open files, then btrfs file systems
    std::vector<std::vector<std::size_t>> btrfs;  // the devices of each btrfs the walk met

    std::optional<std::size_t> index_of(const std::string& name) const;
    // The device and everything stacked on it, directly or not.
    std::vector<std::size_t> at_or_above(std::size_t device) const;
    // The first use of the device or of anything stacked on it. A device of a btrfs is used by
    // whatever uses the file system, through any of its devices.
    const DeviceUse* first_use_at_or_above(std::size_t device) const;
    // The uses of the devices of the same btrfs as `device` (none when it belongs to none).
    std::vector<const DeviceUse*> uses_of(std::size_t device) const;
    // What the disk preparation takes down: every device stacked on the starts and their
    // partitions, each before the devices it sits on; not the starts, their partitions or what
    // lies beside.
    std::vector<std::size_t> release_order() const;
};

// The walk from `starts` (kernel names): each start and, from every device reached, its
// partitions, the devices that hold it (device-mapper, md), the loop devices whose backing
// file is the device or lies on it, and the other devices of a btrfs it belongs to. Then the
// uses of every device reached: mounts in every mount namespace, active swap, processes that
// keep the device or a file on it open, and btrfs file systems that are still mounted.
DiskStack walk_stack(const std::vector<std::string>& starts, const MachineRoots& roots = {});
inline DiskStack walk_disk_stack(const std::string& disk, const MachineRoots& roots = {}) {
    return walk_stack({disk}, roots);
}

// The volume group of a logical volume's device-mapper name: "vg0-root" gives "vg0", and
// "my--vg-root" "my-vg" (LVM doubles the dashes of both names). Empty when there is none.
std::string lvm_group_of_mapping(const std::string& mapping);

}  // namespace sys
