#pragma once
// The small disk model that the pages fill and the installation engine reads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sys/machine.h"

enum class FsType : std::uint8_t { Ext4 = 0, Ext3, Btrfs, Xfs, Fat32, Ntfs, Swap, LvmPv, LvmLv };
inline constexpr FsType kAllFsTypes[] = {FsType::Ext4, FsType::Ext3, FsType::Btrfs, FsType::Xfs, FsType::Fat32,
                                         FsType::Ntfs, FsType::Swap,  FsType::LvmPv, FsType::LvmLv};
// The text shown for a choice: "ext4", "ext3", "btrfs", "xfs", "FAT32 (EFI)", "NTFS", "swap", "LVM PV", "LVM LV".
std::string_view to_string(FsType fs);

enum class PartitionTableType : std::uint8_t { Gpt = 0, Mbr = 1 };
// "GPT" or "MBR".
std::string_view to_string(PartitionTableType t);

// A disk offered for installation.
struct DiskInfo {
    std::string path;  // "/dev/" + the kernel's name
    std::string model;
    std::uint64_t size_gb = 0;  // bytes >> 30, shown as "GB"
    std::uint64_t size_bytes = 0;
    // Its sectors and I/O sizes, read with it: where parted and LVM will align what they make.
    sys::DiskGeometry geometry;
    bool operator==(const DiskInfo&) const = default;
};

// The automatic layout of one whole disk. Partition 1 is the EFI system partition when
// efi_mb is not 0; swap follows, then the root, which takes the rest of the disk.
struct PartitionPlan {
    std::string disk;
    std::string luks_password;
    std::uint64_t efi_mb = 0;
    std::uint64_t swap_mb = 0;
    std::uint64_t root_mb = 0;
    PartitionTableType table_type = PartitionTableType::Gpt;
    bool encrypt = false;
    bool operator==(const PartitionPlan&) const = default;
};

// One row of the manual layout.
struct CustomPartition {
    std::string device;
    std::string mount_point;
    std::string luks_password;
    std::string mapper_name;
    std::uint64_t size_mb = 0;  // 0: up to the end of the disk
    bool encrypt = false;
    FsType fs = FsType::Ext4;
    bool operator==(const CustomPartition&) const = default;
};

struct VolumeGroup {
    std::string name;
    std::vector<std::string> physical_volumes;
    std::uint64_t size_mb = 0;
    bool operator==(const VolumeGroup&) const = default;
};

struct LogicalVolume {
    std::string name;
    std::string vg_name;
    std::string mount_point;
    std::uint64_t size_mb = 0;  // 0: all space still free in the group
    FsType fs = FsType::Ext4;
    bool operator==(const LogicalVolume&) const = default;
};

// Device path of partition n of a disk: "p" before the number when the disk's name ends in a
// digit, as the kernel names them: "/dev/sda" + "1", "/dev/nvme0n1" + "p2", "/dev/md0" + "p1".
std::string part_path(std::string_view disk, std::uint32_t n);

// The LUKS mapping name of a manual row: its mapper name, else "crypt_" + the mount point
// with every "/" turned into "_" and the leading "_" removed ("/" gives "crypt_", "/home" "crypt_home").
std::string luks_mapper_name(const CustomPartition& row);
