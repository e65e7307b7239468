/*
 * Turns raw input into the manual layout's data and that data into grid text: lsblk output and
 * dialog fields become partitions, volume groups and logical volumes. The functions that make an
 * object return it or a refusal and leave the lists they read unchanged, so the caller appends the
 * result. A partition row is tied to its place in the list, which is why adding and deleting both
 * build device names with part_path. page_layout_facts gathers the disk data from the state for
 * both the room of a group and the final check, so the two rest on the same figures.
 */
#include "pages/partition/manual_layout.h"

#include <algorithm>
#include <charconv>

#include "i18n/i18n.h"
#include "sys/text.h"

namespace {

// One decimal, locale-free, ties to the even digit (1.25 gives "1.2").
std::string one_decimal(double value) {
    // The largest value that gets here is 2^64 / 1024, about 1.8e16: 17 digits, a point and one
    // decimal make 19 characters, so the conversion cannot run out of room.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1).ptr;
    return std::string(buf, end);
}

// For display only: 2000 MiB is 1.953 GiB and shows as "2.0 GB", so the exact size cannot be read
// back from the text.
std::string gib_text(std::uint64_t mb) { return one_decimal(static_cast<double>(mb) / 1024.0) + " GB"; }

}  // namespace

// ---------------------------------------------------------------------------------------
// File-system choices
// ---------------------------------------------------------------------------------------

std::string fs_choice_label(std::size_t index) { return index < FS_CHOICES.size() ? FS_CHOICES[index].label : "?"; }

FsType fs_choice_type(std::size_t index) { return index < FS_CHOICES.size() ? FS_CHOICES[index].fs : FsType::Ext4; }

// Depends on the order of FS_CHOICES: indexes 0 to 3 are ext4, ext3, btrfs and xfs. Whoever
// inserts or moves an entry there must adjust this bound.
bool fs_choice_can_encrypt(std::size_t index) { return index <= 3; }

// An index past the table reads as ext4 and so takes a mount point. Swap takes one too, which is
// why its preset is the word "swap" and not an empty field.
bool fs_choice_takes_mount_point(std::size_t index) { return fs_choice_type(index) != FsType::LvmPv; }

// An empty field and an unreadable one such as "10G" both end as 0, so callers cannot tell them
// apart.
std::uint64_t parse_size_field(std::string_view text) { return parse_u64_decimal(sys::trim(text)).value_or(0); }

// ---------------------------------------------------------------------------------------
// Partitions already on a disk
// ---------------------------------------------------------------------------------------

FsType fs_from_lsblk(std::string_view t) {
    // The match is exact and case-sensitive, and a blank type falls through to ext4. No text maps
    // to LvmPv, so rows read from a disk never count as physical volumes; those come from the add
    // dialog.
    if (t == "xfs") return FsType::Xfs;
    if (t == "btrfs") return FsType::Btrfs;
    if (t == "ext4") return FsType::Ext4;
    if (t == "ext3") return FsType::Ext3;
    if (t == "vfat") return FsType::Fat32;
    if (t == "ntfs") return FsType::Ntfs;
    if (t == "swap") return FsType::Swap;
    return FsType::Ext4;
}

// Tells the columns apart by position after splitting on whitespace. For "/dev/sda" the line "sda1
// 536870912 vfat /boot/efi" gives device "/dev/sda1", 512 MiB, Fat32 and mount point "/boot/efi".
// A missing or unreadable size becomes 0.
std::vector<CustomPartition> parse_partition_listing(std::string_view output, std::string_view disk_path) {
    std::string_view disk_name = disk_path;
    // lsblk's NAME column holds bare names, so the path loses its directory before the two are
    // compared.
    if (disk_name.starts_with("/dev/")) disk_name.remove_prefix(5);

    std::vector<CustomPartition> rows;
    for (const std::string& line : sys::split_lines(sys::lossy_utf8(output))) {
        const std::vector<std::string> tokens = sys::split_whitespace(line);
        if (tokens.empty()) continue;
        const std::string& name = tokens[0];
        // For "sda" this drops the disk's own line and, for example, a mapped volume listed as
        // "vg-root", while "sda1" passes.
        if (name == disk_name || !name.starts_with(disk_name)) continue;

        const std::uint64_t bytes = tokens.size() > 1 ? parse_u64_decimal(tokens[1]).value_or(0) : 0;
        std::string fstype = tokens.size() > 2 ? tokens[2] : "";
        std::string mount_point = tokens.size() > 3 ? tokens[3] : "";
        // A blank FSTYPE column moves the mount point into third place. No file-system name
        // begins with "/" or "[" (lsblk's "[SWAP]"), every mount point does.
        if (tokens.size() == 3 && (fstype.starts_with('/') || fstype.starts_with('['))) {
            mount_point = std::move(fstype);
            // A moved-from string has an unspecified value, so it is emptied before fs_from_lsblk
            // reads it.
            fstype.clear();
        }

        CustomPartition row;
        row.device = "/dev/" + name;
        row.mount_point = std::move(mount_point);
        // Whole MiB, rounded down: 1500000 bytes are stored as 1.
        row.size_mb = bytes / (1024 * 1024);
        row.encrypt = false;
        row.fs = fs_from_lsblk(fstype);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<CustomPartition> read_existing_partitions(const std::string& disk_path, const CommandRunner& run) {
    const CommandRunner runner = run ? run : CommandRunner(sys::run_process);
    sys::ProcessOptions options;
    options.env = {{"LC_ALL", "C"}};
    // The parser relies on these options: -b gives the size as a plain byte count, and -l gives a
    // flat list, without the tree characters that would stand before a partition's name and defeat
    // the prefix test.
    const sys::ProcessResult r =
        runner("lsblk", {"-o", "NAME,SIZE,FSTYPE,MOUNTPOINT", "-b", "--noheadings", "-l", disk_path}, options);
    // The caller cannot tell a failed run from a disk without partitions.
    if (!r.success()) return {};
    return parse_partition_listing(r.out, disk_path);
}

std::vector<CustomPartition> read_existing_partitions(const std::string& disk_path) {
    return read_existing_partitions(disk_path, CommandRunner{});
}

// ---------------------------------------------------------------------------------------
// What the grids show
// ---------------------------------------------------------------------------------------

std::string partition_size_text(std::uint64_t mb, std::string_view remaining) {
    if (mb == 0) return std::string(remaining);
    if (mb < 1024) return std::to_string(mb) + " MB";
    return gib_text(mb);
}

// Zero needs no substitute text here: it is a plain result, such as the sum of physical volume
// rows that all take the remaining space.
std::string group_size_text(std::uint64_t mb) {
    if (mb < 1024) return std::to_string(mb) + " MB";
    return gib_text(mb);
}

std::string volume_size_text(std::uint64_t mb, std::string_view remaining) {
    if (mb == 0) return std::string(remaining);
    return std::to_string(mb) + " MB";
}

std::string partition_fs_text(const CustomPartition& row) {
    const std::string name(to_string(row.fs));
    return row.encrypt ? "\U0001F510 " + name : name;
}

// ---------------------------------------------------------------------------------------
// Adding and deleting rows
// ---------------------------------------------------------------------------------------

std::string preset_mount_point(std::size_t row_count, bool is_uefi) {
    // Only the number of rows counts, not what they hold, so partitions read from the disk shift
    // the proposal as well: with three of them the field starts empty.
    switch (row_count) {
        case 0: return is_uefi ? "/boot/efi" : "/";
        case 1: return "swap";
        case 2: return "/";
        default: return "";
    }
}

// Follows the cases of preset_mount_point, so the two must change together. The index is searched
// by type, which lets FS_CHOICES be reordered; with the present table Fat32 gives 4, Swap 6 and
// Ext4 0.
std::size_t preset_fs_index(std::size_t row_count, bool is_uefi) {
    const auto index_of = [](FsType fs) {
        for (std::size_t i = 0; i < FS_CHOICES.size(); ++i)
            if (FS_CHOICES[i].fs == fs) return i;
        return std::size_t{0};
    };
    if (row_count == 0 && is_uefi) return index_of(FsType::Fat32);
    if (row_count == 1) return index_of(FsType::Swap);
    return index_of(FsType::Ext4);
}

// Refuses only an empty mount point. An unreadable size or an index past the table falls back to a
// default, and the wider layout rules are left to check_manual_layout.
std::expected<CustomPartition, std::string> make_partition_row(const std::vector<CustomPartition>& rows,
                                                               const std::string& disk,
                                                               const NewPartitionFields& fields) {
    CustomPartition row;
    if (fs_choice_takes_mount_point(fields.fs_index)) {
        row.mount_point = sys::trim(fields.mount_point);
        if (row.mount_point.empty()) return std::unexpected(translate("mp_error_empty_mountpoint"));
    }
    // delete_partition_row recognises a row by this same part_path spelling; a name built in
    // another way would no longer follow its row.
    row.device = part_path(disk, static_cast<std::uint32_t>(rows.size() + 1));
    row.size_mb = parse_size_field(fields.size);
    row.fs = fs_choice_type(fields.fs_index);
    row.encrypt = fields.encrypt;
    // A password typed before encryption was switched off is dropped, not stored with a plain row.
    row.luks_password = fields.encrypt ? fields.luks_password : std::string();
    return row;
}

bool delete_partition_row(std::vector<CustomPartition>& rows, std::size_t index, const std::string& disk) {
    if (index >= rows.size()) return false;
    // Taken while the removed row still counts. Both number lists are complete before the first
    // rename, so a new name cannot influence the numbers of later rows.
    const std::vector<std::uint32_t> before = manual_partition_numbers(rows);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
    const std::vector<std::uint32_t> after = manual_partition_numbers(rows);
    // The row now at i stood at i + 1 before the erase, hence the shifted index into `before`.
    // Deleting index 0 of rows numbered 1, 2, 3 leaves 1, 2: at i = 0 `was` is 2 and `now` is 1.
    // Rows ahead of the deleted one did not move.
    for (std::size_t i = index; i < rows.size(); ++i) {
        const std::uint32_t was = before[i + 1], now = after[i];
        // A 0 on either side leaves no partition name to compare with or to assign, so the row
        // keeps its device.
        if (was == 0 || now == 0 || was == now) continue;
        // Only a name that stood for the old place follows; a foreign one stays for the
        // validation line to point at.
        if (rows[i].device == part_path(disk, was)) rows[i].device = part_path(disk, now);
    }
    return true;
}

std::string row_device(const std::vector<CustomPartition>& rows, std::size_t index) {
    return index < rows.size() ? rows[index].device : std::string();
}

// ---------------------------------------------------------------------------------------
// LVM
// ---------------------------------------------------------------------------------------

bool has_physical_volume_rows(const std::vector<CustomPartition>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const CustomPartition& r) { return r.fs == FsType::LvmPv; });
}

// When the last "LVM PV" row is deleted but a group made from it remains, group_creation is false
// and the other three parts stay true.
LvmSectionParts lvm_section_parts(const std::vector<CustomPartition>& rows, const std::vector<VolumeGroup>& groups,
                                  const std::vector<LogicalVolume>& volumes) {
    LvmSectionParts parts;
    parts.group_creation = has_physical_volume_rows(rows);
    parts.groups_grid = parts.group_creation || !groups.empty();
    parts.volumes_grid = !groups.empty() || !volumes.empty();
    parts.volume_add = !groups.empty();
    return parts;
}

std::uint64_t physical_volume_size(const std::vector<CustomPartition>& rows) {
    // Saturates at UINT64_MAX: each size is compared with the space still left below the limit, so
    // the addition cannot wrap round to a small sum.
    std::uint64_t sum = 0;
    for (const CustomPartition& r : rows)
        if (r.fs == FsType::LvmPv) sum = r.size_mb > UINT64_MAX - sum ? UINT64_MAX : sum + r.size_mb;
    return sum;
}

std::optional<VolumeGroup> make_volume_group(const std::string& name, const std::vector<CustomPartition>& rows,
                                             const LayoutFacts& facts) {
    if (name.empty()) return std::nullopt;
    // Built before its capacity is asked for, because group_capacity_mb takes the group itself.
    // The sum of the rows stays in place when no capacity comes back.
    VolumeGroup vg{name, physical_volume_devices(rows), physical_volume_size(rows)};
    if (auto capacity = group_capacity_mb(vg, rows, facts)) vg.size_mb = *capacity;
    return vg;
}

// The pointer leads into state.disks and is valid only until that list is replaced or changed, as
// load_disks does.
const DiskInfo* chosen_disk(const GlobalState& state) {
    if (!state.disk_choice.path()) return nullptr;
    for (const DiskInfo& d : state.disks)
        if (state.disk_choice.is(d.path)) return &d;
    return nullptr;
}

std::optional<std::uint64_t> chosen_disk_bytes(const GlobalState& state) {
    if (const DiskInfo* d = chosen_disk(state)) return d->size_bytes;
    return std::nullopt;
}

LayoutFacts page_layout_facts(const GlobalState& state, bool is_uefi,
                              const std::optional<std::vector<ExistingGroup>>& existing_groups,
                              const std::optional<std::set<std::string>>& dev_entries) {
    LayoutFacts facts;
    facts.is_uefi = is_uefi;
    facts.disk = state.disk_choice.path();
    // With a chosen disk that is not listed, the facts still carry its path, but size and geometry
    // keep their initial state.
    if (const DiskInfo* d = chosen_disk(state)) {
        facts.disk_bytes = d->size_bytes;
        facts.geometry = d->geometry;
    }
    facts.existing_groups = existing_groups;
    facts.dev_entries = dev_entries;
    return facts;
}

// Worked out anew on each call, so it follows later edits of the rows, unlike the stored size_mb.
// The facts are built here without the machine's existing groups and /dev names.
std::uint64_t group_room_mb(const VolumeGroup& group, const GlobalState& state, bool is_uefi) {
    return group_capacity_mb(group, state.custom_partitions, page_layout_facts(state, is_uefi))
        .value_or(group.size_mb);
}

std::uint64_t allotted_in_group(const std::vector<LogicalVolume>& volumes, std::string_view group) {
    std::uint64_t sum = 0;
    for (const LogicalVolume& lv : volumes) {
        if (lv.vg_name != group) continue;
        // Each volume is converted on its own, since converting only the total could hide the
        // extents that several volumes each fill in part.
        const std::uint64_t room = volume_room_mb(lv.size_mb);
        sum = room > UINT64_MAX - sum ? UINT64_MAX : sum + room;
    }
    return sum;
}

std::expected<LogicalVolume, std::string> make_logical_volume(const std::vector<VolumeGroup>& groups,
                                                              const std::vector<LogicalVolume>& volumes,
                                                              const NewVolumeFields& fields,
                                                              const GroupRoom& group_room) {
    LogicalVolume lv;
    lv.name = sys::trim(fields.name);
    lv.mount_point = sys::trim(fields.mount_point);
    lv.size_mb = parse_size_field(fields.size);
    lv.fs = fs_choice_type(fields.fs_index);
    if (lv.name.empty()) return std::unexpected(std::string(kLvEmptyNameMessage));
    if (lv.mount_point.empty()) return std::unexpected(translate("mp_error_empty_mountpoint"));
    if (fields.vg_index >= groups.size()) return std::unexpected(translate("lvm_lv_error_vg"));
    const VolumeGroup& vg = groups[fields.vg_index];
    if (lv.size_mb > 0) {
        const std::uint64_t room = group_room ? group_room(vg) : vg.size_mb;
        // With a room of 10000 and 6000 taken, a volume needing 4000 passes and one needing 4004
        // is refused. Deleting a row can shrink the room below what is taken; the first test below
        // catches that before room - taken could wrap.
        const std::uint64_t taken = allotted_in_group(volumes, vg.name);
        // Subtraction, not a sum: a huge typed size must not wrap round and fit.
        if (taken > room || volume_room_mb(lv.size_mb) > room - taken)
            return std::unexpected(translate("lvm_lv_error_size"));
    }
    lv.vg_name = vg.name;
    return lv;
}

// ---------------------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------------------

std::expected<void, std::string> check_manual_layout(const GlobalState& state, bool is_uefi,
                                                     const std::optional<std::vector<ExistingGroup>>& existing_groups,
                                                     const std::optional<std::set<std::string>>& dev_entries) {
    return check_layout(state.custom_partitions, state.volume_groups, state.logical_volumes,
                        page_layout_facts(state, is_uefi, existing_groups, dev_entries));
}

bool manual_layout_complete(const GlobalState& state, bool is_uefi,
                            const std::optional<std::vector<ExistingGroup>>& existing_groups,
                            const std::optional<std::set<std::string>>& dev_entries) {
    // Without rows the check is not run at all. The reason for a refusal is dropped here;
    // check_manual_layout returns it.
    return !state.custom_partitions.empty() &&
           check_manual_layout(state, is_uefi, existing_groups, dev_entries).has_value();
}
