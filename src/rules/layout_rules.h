#pragma once
// The rules a manual layout must meet before anything is written to the disk. The partitioning
// page shows the first rule a layout breaks as its validation line and keeps Next disabled; the
// installation refuses the same layout before its first job. Both call these functions, so the
// two can never disagree. A broken rule comes back as a text translated at that moment.
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installer/disk_model.h"
#include "rules/placement.h"

using RuleCheck = std::expected<void, std::string>;

// ---- names and paths ---------------------------------------------------------------------

// LVM's rule for group and volume names: 1 to 127 letters, digits, "+", "_", "." and "-", not
// beginning with "-", and neither "." nor "..".
bool valid_lvm_name(std::string_view name);

// What of a logical volume's name LVM keeps for the volumes it makes itself ("snapshot" or
// "pvmove" at its start, or a part such as "_tmeta"), which lvcreate refuses; none for a name
// it takes. Groups may bear such names.
std::optional<std::string_view> lvm_reserved_volume_part(std::string_view name);

// An absolute path without empty, "." or ".." parts ("/" itself included; no trailing "/").
bool clean_absolute_path(std::string_view path);

// What the installation mounts and writes into fstab: empty (not mounted), "swap", or a clean
// absolute path without white space or control characters.
bool usable_mount_point(std::string_view mount_point);

// The devices of the "LVM PV" rows, in row order.
std::vector<std::string> physical_volume_devices(const std::vector<CustomPartition>& rows);

// ---- the rows as the installation lays them out ------------------------------------------

// The partition number each manual row gets, in list order; 0 for an FsType::LvmLv row,
// which gets no partition (the numbers of the rows after it do not skip a value).
std::vector<std::uint32_t> manual_partition_numbers(const std::vector<CustomPartition>& rows);

// False for the rows that carry no file system of their own (LVM physical volumes, and the
// LvmLv rows that get no partition): they are neither mounted nor written into fstab.
bool row_has_own_file_system(const CustomPartition& row);

// Where fstab mounts a row or volume of this mount point and file system: every FAT32 one at
// /boot/efi; empty for swap and for what gets no line.
std::string fstab_mount_point(const std::string& mount_point, FsType fs);

// The mapping an encrypted automatic root is opened as.
inline constexpr const char* kCryptRootName = "cryptroot";

// The mapping an encrypted manual row is opened as, and the name crypttab, fstab and the
// mount job give it. The root row (mounted at "/", holding its own file system) is
// "cryptroot" like the automatic root, since the kernel command line and the initramfs look
// for the root under that name; every other row keeps luks_mapper_name.
std::string manual_mapping_name(const CustomPartition& row);

// A volume group the machine has already, and the disks (kernel names) its physical volumes
// lie on.
struct ExistingGroup {
    std::string name;
    std::vector<std::string> disks;
    bool operator==(const ExistingGroup&) const = default;
};

// What is known besides the lists; a fact left out leaves its rule out.
struct LayoutFacts {
    // The firmware; absent: the EFI rule and the MBR table's limits are left out.
    std::optional<bool> is_uefi;
    std::optional<std::string> disk;          // the chosen disk; absent: the rows' places are not checked
    std::optional<std::uint64_t> disk_bytes;  // its size; absent: what needs it is not checked
    // Its sectors and I/O sizes, by which parted and LVM align; an ordinary disk's when not read.
    sys::DiskGeometry geometry;
    // The machine's volume groups; absent: a name clash with them is not checked.
    std::optional<std::vector<ExistingGroup>> existing_groups;
    // The names under /dev; absent: a group's name is not checked against them.
    std::optional<std::set<std::string>> dev_entries;
};

// ---- where the rows lie, and what LVM makes of them -----------------------------------------

// LVM starts a physical volume's data at its data alignment and hands out 4 MiB extents,
// rounding a volume's size up to whole ones.
inline constexpr std::uint64_t kLvmExtentMb = 4;

// The disk as the placement sees it: its size and geometry, and GPT unless the firmware is
// known to be BIOS.
DiskShape layout_shape(const LayoutFacts& facts);

// Whether a layout that runs to the disk's end stays within an MBR table's limit.
bool mbr_holds_disk(std::uint64_t disk_bytes, const sys::DiskGeometry& geometry);
std::uint64_t mbr_limit_bytes(const sys::DiskGeometry& geometry);
// Why the automatic layout cannot go onto `disk` on a BIOS machine, translated now.
std::string mbr_disk_too_large_text(const std::string& disk, const sys::DiskGeometry& geometry);

// Where LVM's detection would start a physical volume's data on this disk, in bytes: 1 MiB, or
// a reported I/O size that 1 MiB is no multiple of, when that is larger. pvcreate is handed it
// (and no offset), so that what lvm.conf says cannot move the data away from what is counted here.
std::uint64_t lvm_data_alignment(const sys::DiskGeometry& geometry);

// The partition of each row as the partitioning job makes it, by row: absent for a row without
// a partition, and for a remaining-space row when the disk's size is not known.
std::vector<std::optional<PartitionExtent>> partition_extents(const std::vector<CustomPartition>& rows,
                                                              const LayoutFacts& facts);

// The bytes of each row's partition, by row, absent where partition_extents is.
std::vector<std::optional<std::uint64_t>> partition_bytes(const std::vector<CustomPartition>& rows,
                                                          const LayoutFacts& facts);

// The automatic plan's partitions (EFI when it has one, swap, the root to the disk's end), in
// that order, placed on a disk of this shape.
std::vector<std::optional<PartitionExtent>> plan_extents(const PartitionPlan& plan, const DiskShape& shape);

// The MiB a group's logical volumes can take: whole extents of its physical volumes after
// their data alignment; they must be "LVM PV" rows of the layout. Absent when that cannot be known.
std::optional<std::uint64_t> group_capacity_mb(const VolumeGroup& group, const std::vector<CustomPartition>& rows,
                                               const LayoutFacts& facts);

// The MiB a volume of this size takes in its group (whole extents).
std::uint64_t volume_room_mb(std::uint64_t size_mb);

// ---- the layout --------------------------------------------------------------------------

// A root ("/" on a row, else on a logical volume), and on UEFI an unencrypted FAT32 row mounted
// at "/boot/efi", the one place the firmware and the boot-loader installation look for it.
RuleCheck validate_manual(const std::vector<CustomPartition>& rows, const std::vector<LogicalVolume>& volumes,
                          bool is_uefi);

// validate_manual, then everything the partitioning, LVM and mount jobs would refuse or fail
// on: each row naming the partition its place gets, mount points the installation accepts and
// that fstab names once (every FAT32 partition is /boot/efi there), passphrases for encrypted
// rows and LUKS mappings used once, a root it can mount, at most four partitions on a BIOS
// machine's MBR table, a remaining-space row last and the rows fitting the disk (and, on MBR,
// its first 2^32 sectors), LVM names, groups made of the layout's own physical volumes and
// named unlike a group on another disk or an entry of /dev, and logical volumes in a group
// that exists and holds them.
RuleCheck check_layout(const std::vector<CustomPartition>& rows, const std::vector<VolumeGroup>& groups,
                       const std::vector<LogicalVolume>& volumes, const LayoutFacts& facts);
