#pragma once
// The plain logic behind the partitioning page's manual layout: the partitions already on a
// disk, the rows the add dialog makes, deleting rows, LVM volume groups and logical volumes,
// and the page's view of the layout rules it shares with the installation. Nothing here
// draws; the one outside program (lsblk) runs through a CommandRunner the caller may fake.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installer/disk_model.h"
#include "installer/global_state.h"
#include "pages/partition/partition_model.h"
#include "rules/layout_rules.h"

// ---------------------------------------------------------------------------------------
// File-system choices of the two dialogs
// ---------------------------------------------------------------------------------------

struct FsChoice {
    const char* label;
    FsType fs;
};

// What the add-partition and logical-volume dialogs offer, in the order their combo boxes
// store as an index. LvmLv is offered nowhere.
inline constexpr std::array<FsChoice, 8> FS_CHOICES = {{
    {"ext4", FsType::Ext4},
    {"ext3", FsType::Ext3},
    {"btrfs", FsType::Btrfs},
    {"xfs", FsType::Xfs},
    {"FAT32 (EFI)", FsType::Fat32},
    {"NTFS", FsType::Ntfs},
    {"swap", FsType::Swap},
    {"LVM PV", FsType::LvmPv},
}};

// The label at `index`, "?" past the table.
std::string fs_choice_label(std::size_t index);
// The file system at `index`, ext4 past the table.
FsType fs_choice_type(std::size_t index);
// LUKS is offered only for the Linux file systems (ext4, ext3, btrfs, xfs).
bool fs_choice_can_encrypt(std::size_t index);
// A physical volume is mounted through the logical volumes on it, never itself: the add
// dialog neither asks an "LVM PV" row for a mount point nor stores one.
bool fs_choice_takes_mount_point(std::size_t index);

// A size field (MiB): trimmed, then an optional "+" and digits; anything else is 0, the rest
// of the disk or group.
std::uint64_t parse_size_field(std::string_view text);

// ---------------------------------------------------------------------------------------
// Partitions already on a disk
// ---------------------------------------------------------------------------------------

// The FSTYPE lsblk prints, as the layout's file system; what the layout does not know is ext4.
FsType fs_from_lsblk(std::string_view fstype);

// Rows of `lsblk -o NAME,SIZE,FSTYPE,MOUNTPOINT -b --noheadings -l <disk>`: the disk's own
// partitions in lsblk's order; the disk's line and children of other names are skipped.
std::vector<CustomPartition> parse_partition_listing(std::string_view output, std::string_view disk_path);

// Runs lsblk for `disk_path` (LC_ALL=C) and reads its partitions; empty when lsblk cannot
// start or fails. `run` empty: sys::run_process.
std::vector<CustomPartition> read_existing_partitions(const std::string& disk_path, const CommandRunner& run);
std::vector<CustomPartition> read_existing_partitions(const std::string& disk_path);

// ---------------------------------------------------------------------------------------
// What the rows grid and the LVM grids show
// ---------------------------------------------------------------------------------------

// 0: `remaining`; below 1024: "512 MB"; else GiB with one decimal: "1.5 GB".
std::string partition_size_text(std::uint64_t mb, std::string_view remaining);
// A volume group: like a row, but 0 is "0 MB".
std::string group_size_text(std::uint64_t mb);
// A logical volume: 0 is `remaining`, anything else MiB: "2048 MB".
std::string volume_size_text(std::uint64_t mb, std::string_view remaining);
// The file system's name, after "🔐 " when the row is encrypted.
std::string partition_fs_text(const CustomPartition& row);

// ---------------------------------------------------------------------------------------
// Adding and deleting rows
// ---------------------------------------------------------------------------------------

// What the add dialog proposes as mount point for the next row: an EFI partition (or the
// root on BIOS), then swap, then the root, then nothing.
std::string preset_mount_point(std::size_t row_count, bool is_uefi);
// The file system (index into FS_CHOICES) proposed with that mount point: the EFI partition
// the firmware can read ("FAT32 (EFI)"), "swap" for swap, ext4 otherwise.
std::size_t preset_fs_index(std::size_t row_count, bool is_uefi);

// What the add dialog holds when "✓ Add" is pressed.
struct NewPartitionFields {
    std::size_t fs_index = 0;
    std::string size;
    std::string mount_point;
    bool encrypt = false;
    std::string luks_password;
};

// The row the dialog makes on `disk` as the next one, or the translated reason it makes none.
// Its device is the partition that place gets: part_path(disk, rows + 1). An "LVM PV" row
// gets no mount point, whatever the field holds.
std::expected<CustomPartition, std::string> make_partition_row(const std::vector<CustomPartition>& rows,
                                                               const std::string& disk,
                                                               const NewPartitionFields& fields);

// Removes row `index` when there is one (false otherwise). The installation creates the rows
// as partitions 1, 2, ... in list order, so a later row that was named for its place is named
// for its new place; volume groups are not touched.
bool delete_partition_row(std::vector<CustomPartition>& rows, std::size_t index, const std::string& disk);

// The device of row `index`, or the empty text when there is no such row.
std::string row_device(const std::vector<CustomPartition>& rows, std::size_t index);

// ---------------------------------------------------------------------------------------
// LVM
// ---------------------------------------------------------------------------------------

bool has_physical_volume_rows(const std::vector<CustomPartition>& rows);
// The devices of the "LVM PV" rows: physical_volume_devices, in rules/layout_rules.h.

// Which parts of the LVM section are drawn. A group or volume is shown as long as it exists,
// even after the rows or the group it was made from are gone: it still counts for the
// layout's checks, so its delete button must stay within reach.
struct LvmSectionParts {
    bool groups_grid = false;     // "LVM Volume Groups" with one row per group
    bool group_creation = false;  // the name field and "➕ VG" (groups are made of "LVM PV" rows)
    bool volumes_grid = false;    // the logical-volume title and grid
    bool volume_add = false;      // the button that opens the logical-volume dialog
};
LvmSectionParts lvm_section_parts(const std::vector<CustomPartition>& rows, const std::vector<VolumeGroup>& groups,
                                  const std::vector<LogicalVolume>& volumes);
// The sum of those rows' sizes (a row of the remaining space adds 0).
std::uint64_t physical_volume_size(const std::vector<CustomPartition>& rows);

// The group "➕ VG" makes of every current "LVM PV" row, named exactly as typed; none for
// an empty name. Its size is what LVM will really give it (group_capacity_mb) when that can
// be known from the rows and the disk, else the sum of the rows' sizes.
std::optional<VolumeGroup> make_volume_group(const std::string& name, const std::vector<CustomPartition>& rows,
                                             const LayoutFacts& facts = {});

// The chosen disk's entry of the disk list; none before a disk is chosen or when it is not listed.
const DiskInfo* chosen_disk(const GlobalState& state);
// Its size; none without it.
std::optional<std::uint64_t> chosen_disk_bytes(const GlobalState& state);

// What the page knows besides the lists: the chosen disk, with its size and geometry from the
// disk list, the firmware, and what it read of the machine together with the disks.
LayoutFacts page_layout_facts(const GlobalState& state, bool is_uefi,
                              const std::optional<std::vector<ExistingGroup>>& existing_groups = {},
                              const std::optional<std::set<std::string>>& dev_entries = {});

// The MiB a group holds for its logical volumes, as the grid shows it and the dialog checks
// it: what LVM will give it from the current rows on the chosen disk, else the size it was
// made with.
std::uint64_t group_room_mb(const VolumeGroup& group, const GlobalState& state, bool is_uefi);

// The room the logical volumes naming `group` already take.
std::uint64_t allotted_in_group(const std::vector<LogicalVolume>& volumes, std::string_view group);

// What the logical-volume dialog holds when "✓ Add" is pressed.
struct NewVolumeFields {
    std::size_t vg_index = 0;
    std::string name;
    std::size_t fs_index = 0;
    std::string size;
    std::string mount_point;
};

// The empty-name message of the logical-volume dialog (the same in every language).
inline constexpr const char* kLvEmptyNameMessage = "LV Adı boş olamaz.";

// The volume the dialog makes, or the first reason it makes none: empty name, empty mount
// point, no group at the chosen index, a size beyond the group's free room (0 always fits).
// The room is `group_room` of the chosen group (its size_mb when none is given), and each
// size counts as the whole extents LVM gives it.
using GroupRoom = std::function<std::uint64_t(const VolumeGroup&)>;
std::expected<LogicalVolume, std::string> make_logical_volume(const std::vector<VolumeGroup>& groups,
                                                              const std::vector<LogicalVolume>& volumes,
                                                              const NewVolumeFields& fields,
                                                              const GroupRoom& group_room = {});

// ---------------------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------------------

// validate_manual (root, and on UEFI the EFI row) and the other layout rules live in
// rules/layout_rules.h, shared with the installation's own check.

// check_layout with what the page knows (page_layout_facts): the chosen disk (each row naming
// the partition its place gets), its size and geometry from the disk list, the firmware and,
// when read, the machine's volume groups and the names under /dev. Reads the chosen disk, the
// disk list and the three lists of `state`.
std::expected<void, std::string> check_manual_layout(
    const GlobalState& state, bool is_uefi, const std::optional<std::vector<ExistingGroup>>& existing_groups = {},
    const std::optional<std::set<std::string>>& dev_entries = {});

// Next in manual mode: rows exist and check_manual_layout accepts them.
bool manual_layout_complete(const GlobalState& state, bool is_uefi,
                            const std::optional<std::vector<ExistingGroup>>& existing_groups = {},
                            const std::optional<std::set<std::string>>& dev_entries = {});
