/*
 * Turns disk model values into text: labels for file systems and partition tables, device paths of
 * partitions and mapper names for LUKS rows.
 */
#include "installer/disk_model.h"

std::string_view to_string(FsType fs) {
    switch (fs) {
        case FsType::Ext4: return "ext4";
        case FsType::Ext3: return "ext3";
        case FsType::Btrfs: return "btrfs";
        case FsType::Xfs: return "xfs";
        case FsType::Fat32: return "FAT32 (EFI)";
        case FsType::Ntfs: return "NTFS";
        case FsType::Swap: return "swap";
        case FsType::LvmPv: return "LVM PV";
        case FsType::LvmLv: return "LVM LV";
    }
    // Reached only by a value outside the listed enumerators.
    return "";
}

std::string_view to_string(PartitionTableType t) {
    return t == PartitionTableType::Gpt ? "GPT" : "MBR";
}

std::string part_path(std::string_view disk, std::uint32_t n) {
    // The kernel's rule: a name that ends in a digit would run into the number, so "p" parts them.
    std::string out(disk);
    // "sda" with 2 gives "sda2", "nvme0n1" with 2 gives "nvme0n1p2".
    if (!disk.empty() && disk.back() >= '0' && disk.back() <= '9') out += 'p';
    out += std::to_string(n);
    return out;
}

// An explicit name wins unchanged. Otherwise the mount point supplies it: "/home/data" becomes
// "_home_data", loses the leading underscore and ends as "crypt_home_data".
std::string luks_mapper_name(const CustomPartition& row) {
    if (!row.mapper_name.empty()) return row.mapper_name;
    std::string tail = row.mount_point;
    for (auto& c : tail)
        if (c == '/') c = '_';
    std::size_t i = 0;
    while (i < tail.size() && tail[i] == '_') ++i;
    return "crypt_" + tail.substr(i);
}
