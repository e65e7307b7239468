/*
 * Does the work behind a manual partitioning page without drawing anything: it turns typed fields
 * and lsblk output into partition rows, volume groups and logical volumes, formats their sizes for
 * display, and checks the result. The make_ functions return a new entry or a refusal and leave
 * adding it to the caller; delete_partition_row edits the list in place and renumbers the devices
 * after the gap. check_manual_layout reads the three lists and the chosen disk from GlobalState
 * and returns the text of the first broken rule. Sizes are in MiB throughout, and in rows and
 * volumes 0 stands for the remaining space.
 */
#include "steps/manual_layout.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "i18n/i18n.h"
#include "jobs/partition_jobs.h"
#include "sys/text.h"

namespace {

// One decimal, locale-free, ties to the even digit (1.25 gives "1.2").
std::string one_decimal(double value) {
    // Large enough for gib_text: the greatest count divided by 1024 has 17 digits before the
    // point. to_chars writes no terminating zero, so the string is built from the end pointer it
    // returns.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1).ptr;
    return std::string(buf, end);
}

// The divisor is 1024, so 1536 gives "1.5 GB".
std::string gib_text(std::uint64_t mb) { return one_decimal(static_cast<double>(mb) / 1024.0) + " GB"; }

// Only ASCII ranges and the bytes in extra pass, independent of the locale. Empty text passes too,
// so the caller has to test for that.
bool plain_name_chars(std::string_view s, std::string_view extra) {
    return std::all_of(s.begin(), s.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               extra.find(c) != std::string_view::npos;
    });
}

// LVM's rule for group and volume names; the installation's settings check applies the same.
bool valid_lvm_name(std::string_view n) {
    // The order of the tests matters: n[0] may be read only once the name is known not to be
    // empty.
    if (n.empty() || n.size() > 127 || n[0] == '-' || n == "." || n == "..") return false;
    return plain_name_chars(n, "+_.-");
}

// What the installation mounts and writes into fstab: empty (not mounted), "swap", or an
// absolute path without empty, "." or ".." parts and without white space or control characters.
bool usable_mount_point(std::string_view p) {
    // "/" has to be accepted here, because the trailing-slash test on the next line would refuse
    // it.
    if (p.empty() || p == "swap" || p == "/") return true;
    if (p[0] != '/' || p.back() == '/') return false;
    std::size_t start = 1;
    // Walks the parts between slashes. In "/a//b" the first part is "a", then start is 3 where
    // another "/" stands, so the part is empty and the path is refused.
    while (start <= p.size()) {
        std::size_t end = p.find('/', start);
        if (end == std::string_view::npos) end = p.size();
        const std::string_view part = p.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (std::any_of(part.begin(), part.end(), [](char c) {
                // Without the cast a UTF-8 byte would be negative where char is signed, and would
                // be taken for a control character.
                const auto u = static_cast<unsigned char>(c);
                return c == ' ' || u < 0x20 || u == 0x7f;
            }))
            return false;
        start = end + 1;
    }
    return true;
}

// The file systems the LVM job formats a logical volume with (swap is left to the fstab).
bool volume_fs_supported(FsType fs) {
    return fs == FsType::Ext4 || fs == FsType::Ext3 || fs == FsType::Btrfs || fs == FsType::Xfs ||
           fs == FsType::Swap;
}

// The same list as above without Swap: a swap volume can be created but cannot be mounted as the
// root.
bool volume_fs_mountable(FsType fs) {
    return fs == FsType::Ext4 || fs == FsType::Ext3 || fs == FsType::Btrfs || fs == FsType::Xfs;
}

std::string fill(std::string_view key, const std::vector<std::string>& names, const std::vector<std::string>& values) {
    return fill_placeholders(translate(key), names, values);
}

// Callers return this directly, and it converts to a failed Check. Names and values belong
// together by position.
std::unexpected<std::string> refuse(std::string_view key, const std::vector<std::string>& names = {},
                                    const std::vector<std::string>& values = {}) {
    return std::unexpected(fill(key, names, values));
}

// The result points into the caller's vector and is good only while that vector is unchanged. Null
// means the path is not listed, and rows_fit_the_disk then leaves out the size rule.
const DiskInfo* find_disk(const std::vector<DiskInfo>& disks, const std::string& path) {
    for (const DiskInfo& d : disks)
        if (d.path == path) return &d;
    return nullptr;
}

// ---- the rules beyond root and EFI, each the reason a later step would refuse or fail ------

using Check = std::expected<void, std::string>;

// The partitioning job creates the rows as partitions 1, 2, ... and refuses a row naming
// any other device before it touches the disk.
Check rows_name_their_places(const std::string& disk, const std::vector<CustomPartition>& rows) {
    const std::vector<std::uint32_t> numbers = jobs::manual_partition_numbers(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row without a partition has number 0 and no place its device could be held to.
        if (numbers[i] == 0) continue;
        const std::string expected = part_path(disk, numbers[i]);
        // The first value is the row's position in the list, not its partition number; the two
        // part ways after an LvmLv row.
        if (rows[i].device != expected)
            return refuse("mp_error_device_place", {"n", "dev", "expected"},
                          {std::to_string(i + 1), rows[i].device, expected});
    }
    return {};
}

// parted is given one partition after the other; a remaining-space row ends at the end of
// the disk, so nothing can follow it, and the fixed sizes must fit between the first MiB
// and the table's copy at the end.
Check rows_fit_the_disk(const std::vector<CustomPartition>& rows, const DiskInfo* disk) {
    // need is in MiB, and rest remembers the remaining-space row once it has been met.
    std::uint64_t need = 0;
    const CustomPartition* rest = nullptr;
    for (const CustomPartition& row : rows) {
        if (row.fs == FsType::LvmLv) continue;  // gets no partition
        // Any row that needs a partition after the remaining-space row is refused, a second
        // remaining-space row included. LvmLv rows were skipped above and may follow it.
        if (rest) return refuse("mp_error_rest_not_last", {"dev"}, {rest->device});
        if (row.size_mb == 0) {
            rest = &row;
            // Counts 1 MiB as the least the remaining-space row can take, so fixed sizes that fill
            // the disk exactly leave no room for it.
            need = need == UINT64_MAX ? need : need + 1;
        } else {
            // Stops at UINT64_MAX instead of wrapping to a small sum that would seem to fit.
            need = row.size_mb > UINT64_MAX - need ? UINT64_MAX : need + row.size_mb;
        }
    }
    // With the disk unknown, only the order rule above applies.
    if (!disk) return {};
    const std::uint64_t disk_mb = disk->size_bytes >> 20;
    // Leaves 1 MiB at each end: 1 GiB is 1024 MiB, so rows may need up to 1022. A disk of 2 MiB or
    // less has 0 and does not wrap.
    const std::uint64_t have = disk_mb > 2 ? disk_mb - 2 : 0;
    if (need > have)
        return refuse("mp_error_too_large", {"need", "have"}, {std::to_string(need), std::to_string(have)});
    return {};
}

Check rows_are_usable(const std::vector<CustomPartition>& rows) {
    std::set<std::string> mappings;
    for (const CustomPartition& row : rows) {
        if (!usable_mount_point(row.mount_point)) return refuse("mp_error_bad_mountpoint", {"mp"}, {row.mount_point});
        // Asked of all encrypted rows, whatever their type; the text names the row by its device.
        if (row.encrypt && row.luks_password.empty())
            return refuse("settings_empty_passphrase", {"field"}, {row.device});
        // "swap" is not a directory: only a swap row may carry it, else the mount fails.
        if (row.mount_point == "swap" && jobs::row_has_own_file_system(row) && row.fs != FsType::Swap)
            return refuse("mp_error_swap_fs", {"dev", "fs"}, {row.device, std::string(to_string(row.fs))});
        // insert reports false when an earlier encrypted row already has this mapping name; both
        // could not be open at once. LvmLv rows open no mapping of their own.
        if (row.encrypt && row.fs != FsType::LvmLv && !mappings.insert(luks_mapper_name(row)).second)
            return refuse("mp_error_mapper_clash", {"dev", "name"}, {row.device, luks_mapper_name(row)});
    }
    return {};
}

Check volumes_are_usable(const std::vector<LogicalVolume>& volumes) {
    for (const LogicalVolume& lv : volumes) {
        if (!usable_mount_point(lv.mount_point)) return refuse("mp_error_bad_mountpoint", {"mp"}, {lv.mount_point});
        if (!valid_lvm_name(lv.name)) return refuse("lvm_error_lv_name", {"name"}, {lv.name});
        // Comes after the name check, so the name put into this text is a valid one.
        if (!volume_fs_supported(lv.fs))
            return refuse("lvm_error_lv_fs", {"name", "fs"}, {lv.name, std::string(to_string(lv.fs))});
        if (lv.mount_point == "swap" && lv.fs != FsType::Swap)
            return refuse("mp_error_swap_fs", {"dev", "fs"}, {lv.name, std::string(to_string(lv.fs))});
    }
    return {};
}

// Mount points the installation mounts; each may be used once ("swap" and unmounted rows
// excepted, physical volumes carry none of their own).
Check mount_points_unique(const std::vector<CustomPartition>& rows, const std::vector<LogicalVolume>& volumes) {
    // Shared by rows and volumes, so a mount point used once in each list is also a duplicate.
    std::set<std::string> seen;
    auto note = [&](const std::string& m) -> Check {
        if (m.empty() || m == "swap") return {};
        if (!seen.insert(m).second) return refuse("settings_duplicate_mount_point", {"value"}, {m});
        return {};
    };
    for (const CustomPartition& row : rows)
        if (row.fs != FsType::LvmPv)
            if (auto r = note(row.mount_point); !r) return r;
    for (const LogicalVolume& lv : volumes)
        if (auto r = note(lv.mount_point); !r) return r;
    return {};
}

// The mount job takes the first row at "/" that holds a file system, else the first logical
// volume at "/"; that one must be something it can mount.
Check root_can_be_mounted(const std::vector<CustomPartition>& rows, const std::vector<LogicalVolume>& volumes) {
    for (const CustomPartition& row : rows) {
        // An LvmPv or LvmLv row at "/" does not end the search, since a logical volume may still
        // hold the root.
        if (row.mount_point != "/" || !jobs::row_has_own_file_system(row)) continue;
        if (row.fs == FsType::Swap)
            return refuse("mp_error_root_fs", {"dev", "fs"}, {row.device, std::string(to_string(row.fs))});
        // The first row that qualifies decides, and the volumes are then not looked at.
        return {};
    }
    for (const LogicalVolume& lv : volumes) {
        if (lv.mount_point != "/") continue;
        if (!volume_fs_mountable(lv.fs))
            return refuse("mp_error_root_fs", {"dev", "fs"}, {lv.name, std::string(to_string(lv.fs))});
        return {};
    }
    // Nothing mountable was found above, so a "/" left on an LvmPv or LvmLv row is refused.
    // validate_manual alone would accept such a layout, as it looks only at the mount point.
    for (const CustomPartition& row : rows)
        if (row.mount_point == "/")
            return refuse("mp_error_root_fs", {"dev", "fs"}, {row.device, std::string(to_string(row.fs))});
    return {};
}

Check groups_are_usable(const std::vector<VolumeGroup>& groups, const std::vector<CustomPartition>& rows) {
    // names catches two groups called the same. used runs across all groups, because a physical
    // volume can belong to only one.
    std::set<std::string> names, used;
    const std::vector<std::string> pvs = physical_volume_devices(rows);
    for (const VolumeGroup& vg : groups) {
        if (!valid_lvm_name(vg.name)) return refuse("lvm_error_vg_name", {"name"}, {vg.name});
        if (!names.insert(vg.name).second) return refuse("lvm_error_vg_duplicate", {"name"}, {vg.name});
        for (const std::string& pv : vg.physical_volumes) {
            // A group keeps the device names it was made with. If a row has since been deleted or
            // renumbered, its old name is no longer in pvs and the group is refused here.
            if (std::find(pvs.begin(), pvs.end(), pv) == pvs.end())
                return refuse("lvm_error_pv_missing", {"name", "dev"}, {vg.name, pv});
            if (!used.insert(pv).second) return refuse("lvm_error_pv_shared", {"dev"}, {pv});
        }
    }
    return {};
}

// lvcreate needs the group, a name not yet taken in it, and free room: a volume that takes
// the rest of its group leaves none for one created after it.
Check volumes_fit_their_groups(const std::vector<VolumeGroup>& groups, const std::vector<LogicalVolume>& volumes) {
    // The pair is the key, so the same volume name may be used in different groups.
    std::set<std::pair<std::string, std::string>> names;
    std::set<std::string> filled;
    for (const LogicalVolume& lv : volumes) {
        const bool group_exists =
            std::any_of(groups.begin(), groups.end(), [&](const VolumeGroup& vg) { return vg.name == lv.vg_name; });
        if (!group_exists) return refuse("lvm_error_lv_no_vg", {"name", "vg"}, {lv.name, lv.vg_name});
        if (!names.insert({lv.vg_name, lv.name}).second)
            return refuse("lvm_error_lv_duplicate", {"name", "vg"}, {lv.name, lv.vg_name});
        // Only a volume in a group that is already filled is refused; volumes of other groups may
        // follow in the list.
        if (filled.contains(lv.vg_name)) {
            // Searches from the start for the volume that filled the group, as that is the one the
            // text names. It exists, since filled holds only groups where a size of 0 was met.
            for (const LogicalVolume& first : volumes)
                if (first.vg_name == lv.vg_name && first.size_mb == 0)
                    return refuse("lvm_error_lv_rest_not_last", {"name", "vg"}, {first.name, lv.vg_name});
        }
        // Marked last, so the remaining-space volume itself passes: sizes 2048, 0 in one group are
        // accepted, while 0, 2048 are refused at the second.
        if (lv.size_mb == 0) filled.insert(lv.vg_name);
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// File-system choices
// ---------------------------------------------------------------------------------------

std::string fs_choice_label(std::size_t index) { return index < FS_CHOICES.size() ? FS_CHOICES[index].label : "?"; }

// An index past the end gives Ext4, while fs_choice_label shows "?" for it.
FsType fs_choice_type(std::size_t index) { return index < FS_CHOICES.size() ? FS_CHOICES[index].fs : FsType::Ext4; }

// Goes by position, not by type: reordering FS_CHOICES changes which choices may be encrypted, and
// an entry inserted among the first four moves the limit.
bool fs_choice_can_encrypt(std::size_t index) { return index <= 3; }

// An index past the end counts as Ext4 and therefore takes a mount point.
bool fs_choice_takes_mount_point(std::size_t index) { return fs_choice_type(index) != FsType::LvmPv; }

// Text that does not parse becomes 0, the same value as a typed 0, and in a row or volume that
// means the remaining space.
std::uint64_t parse_size_field(std::string_view text) { return parse_u64_decimal(sys::trim(text)).value_or(0); }

// ---------------------------------------------------------------------------------------
// Partitions already on a disk
// ---------------------------------------------------------------------------------------

FsType fs_from_lsblk(std::string_view t) {
    // The match is exact. Any other name, the empty one included, comes out as Ext4, so that
    // result does not prove the partition holds ext4.
    if (t == "xfs") return FsType::Xfs;
    if (t == "btrfs") return FsType::Btrfs;
    if (t == "ext4") return FsType::Ext4;
    if (t == "ext3") return FsType::Ext3;
    if (t == "vfat") return FsType::Fat32;
    if (t == "ntfs") return FsType::Ntfs;
    if (t == "swap") return FsType::Swap;
    return FsType::Ext4;
}

std::vector<CustomPartition> parse_partition_listing(std::string_view output, std::string_view disk_path) {
    // lsblk prints names without "/dev/", so the prefix is dropped here for the comparison and put
    // back on each row's device below.
    std::string_view disk_name = disk_path;
    if (disk_name.starts_with("/dev/")) disk_name.remove_prefix(5);

    std::vector<CustomPartition> rows;
    for (const std::string& line : sys::split_lines(sys::lossy_utf8(output))) {
        const std::vector<std::string> tokens = sys::split_whitespace(line);
        if (tokens.empty()) continue;
        const std::string& name = tokens[0];
        // Drops the line of the disk itself and names that do not begin with the disk's name; with
        // "sda" as the disk, "sda" is skipped and "sda1" is kept.
        if (name == disk_name || !name.starts_with(disk_name)) continue;

        // A missing or unreadable size counts as 0 and the row is still listed.
        const std::uint64_t bytes = tokens.size() > 1 ? parse_u64_decimal(tokens[1]).value_or(0) : 0;
        std::string fstype = tokens.size() > 2 ? tokens[2] : "";
        std::string mount_point = tokens.size() > 3 ? tokens[3] : "";
        // A blank FSTYPE column moves the mount point into third place. No file-system name
        // begins with "/" or "[" (lsblk's "[SWAP]"), every mount point does.
        if (tokens.size() == 3 && (fstype.starts_with('/') || fstype.starts_with('['))) {
            // For "sda2 1073741824 /boot" the third token "/boot" becomes the mount point. The
            // clear matters because a moved-from string has no specified content, and
            // fs_from_lsblk reads it next.
            mount_point = std::move(fstype);
            fstype.clear();
        }

        CustomPartition row;
        row.device = "/dev/" + name;
        row.mount_point = std::move(mount_point);
        // Rounds down to whole MiB: 2000000 bytes give 1, and anything under 1 MiB gives 0.
        row.size_mb = bytes / (1024 * 1024);
        row.encrypt = false;
        row.fs = fs_from_lsblk(fstype);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The runner is a parameter so that a caller can supply the command's result itself; an empty one
// stands for sys::run_process.
std::vector<CustomPartition> read_existing_partitions(const std::string& disk_path, const CommandRunner& run) {
    const CommandRunner runner = run ? run : CommandRunner(sys::run_process);
    sys::ProcessOptions options;
    options.env = {{"LC_ALL", "C"}};
    // The options fit the parser: the columns come in the order it expects, -b prints plain byte
    // counts, --noheadings drops the title line, and -l prints a flat list without tree characters
    // before the names.
    const sys::ProcessResult r =
        runner("lsblk", {"-o", "NAME,SIZE,FSTYPE,MOUNTPOINT", "-b", "--noheadings", "-l", disk_path}, options);
    // A failed command yields an empty list, which the caller cannot tell from a disk without
    // partitions.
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
    // Sample results: 0 gives the caller's text, 512 gives "512 MB" and 1536 gives "1.5 GB".
    if (mb == 0) return std::string(remaining);
    if (mb < 1024) return std::to_string(mb) + " MB";
    return gib_text(mb);
}

// Here 0 is a real total and is shown as "0 MB", unlike in partition_size_text.
std::string group_size_text(std::uint64_t mb) {
    if (mb < 1024) return std::to_string(mb) + " MB";
    return gib_text(mb);
}

std::string volume_size_text(std::uint64_t mb, std::string_view remaining) {
    // Only 0 is special; larger sizes stay in MB, so 2048 gives "2048 MB", the unit the size field
    // is read in.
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
    // Goes together with preset_fs_index: on UEFI the first three rows are suggested as
    // "/boot/efi" with FAT32, "swap" with Swap, and "/" with Ext4.
    switch (row_count) {
        case 0: return is_uefi ? "/boot/efi" : "/";
        case 1: return "swap";
        case 2: return "/";
        default: return "";
    }
}

std::size_t preset_fs_index(std::size_t row_count, bool is_uefi) {
    // Finds the position by type, so the presets survive a reordering of FS_CHOICES. A type that
    // is not listed falls back to the first entry.
    const auto index_of = [](FsType fs) {
        for (std::size_t i = 0; i < FS_CHOICES.size(); ++i)
            if (FS_CHOICES[i].fs == fs) return i;
        return std::size_t{0};
    };
    if (row_count == 0 && is_uefi) return index_of(FsType::Fat32);
    if (row_count == 1) return index_of(FsType::Swap);
    return index_of(FsType::Ext4);
}

std::expected<CustomPartition, std::string> make_partition_row(const std::vector<CustomPartition>& rows,
                                                               const std::string& disk,
                                                               const NewPartitionFields& fields) {
    CustomPartition row;
    // An LvmPv row skips this and keeps an empty mount point. For other types the field must be
    // filled, although the later layout check accepts an empty mount point.
    if (fs_choice_takes_mount_point(fields.fs_index)) {
        row.mount_point = sys::trim(fields.mount_point);
        if (row.mount_point.empty()) return std::unexpected(translate("mp_error_empty_mountpoint"));
    }
    row.device = part_path(disk, static_cast<std::uint32_t>(rows.size() + 1));
    row.size_mb = parse_size_field(fields.size);
    row.fs = fs_choice_type(fields.fs_index);
    row.encrypt = fields.encrypt;
    // A passphrase typed before encryption was switched off again is not kept. An empty one with
    // encryption on is accepted here and refused by rows_are_usable.
    row.luks_password = fields.encrypt ? fields.luks_password : std::string();
    return row;
}

bool delete_partition_row(std::vector<CustomPartition>& rows, std::size_t index, const std::string& disk) {
    if (index >= rows.size()) return false;
    // Must be taken before the erase; afterwards the old numbers can no longer be worked out from
    // the list.
    const std::vector<std::uint32_t> before = jobs::manual_partition_numbers(rows);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
    const std::vector<std::uint32_t> after = jobs::manual_partition_numbers(rows);
    // Starts at the gap, since rows before it keep their numbers. With three partitions and the
    // first deleted, the row now at 0 had number 2 and gets 1, and the next goes from 3 to 2.
    for (std::size_t i = index; i < rows.size(); ++i) {
        const std::uint32_t was = before[i + 1], now = after[i];
        // Rows without a partition have no number to follow, and deleting an LvmLv row shifts
        // nobody.
        if (was == 0 || now == 0 || was == now) continue;
        // Only a name that stood for the old place follows; a foreign one stays for the
        // validation line to point at.
        if (rows[i].device == part_path(disk, was)) rows[i].device = part_path(disk, now);
    }
    return true;
}

std::string row_device(const std::vector<CustomPartition>& rows, std::size_t index) {
    // An index past the end, such as a selection left over after a deletion, gives an empty
    // string.
    return index < rows.size() ? rows[index].device : std::string();
}

// ---------------------------------------------------------------------------------------
// LVM
// ---------------------------------------------------------------------------------------

bool has_physical_volume_rows(const std::vector<CustomPartition>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const CustomPartition& r) { return r.fs == FsType::LvmPv; });
}

LvmSectionParts lvm_section_parts(const std::vector<CustomPartition>& rows, const std::vector<VolumeGroup>& groups,
                                  const std::vector<LogicalVolume>& volumes) {
    // Both grids stay visible while they hold entries, even after the last LvmPv row is gone, so
    // that leftover groups and volumes can still be seen. Adding a volume needs a group to put it
    // in.
    LvmSectionParts parts;
    parts.group_creation = has_physical_volume_rows(rows);
    parts.groups_grid = parts.group_creation || !groups.empty();
    parts.volumes_grid = !groups.empty() || !volumes.empty();
    parts.volume_add = !groups.empty();
    return parts;
}

std::vector<std::string> physical_volume_devices(const std::vector<CustomPartition>& rows) {
    std::vector<std::string> out;
    for (const CustomPartition& r : rows)
        if (r.fs == FsType::LvmPv) out.push_back(r.device);
    return out;
}

std::uint64_t physical_volume_size(const std::vector<CustomPartition>& rows) {
    std::uint64_t sum = 0;
    // The sum stops at UINT64_MAX instead of wrapping. An LvmPv row on the remaining space adds 0,
    // as its size is not known here.
    for (const CustomPartition& r : rows)
        if (r.fs == FsType::LvmPv) sum = r.size_mb > UINT64_MAX - sum ? UINT64_MAX : sum + r.size_mb;
    return sum;
}

// The group takes all LvmPv rows present at the call, with their devices and total size copied;
// rows changed later do not update it. Only an empty name is refused here, and LVM's naming rule
// is left to groups_are_usable.
std::optional<VolumeGroup> make_volume_group(const std::string& name, const std::vector<CustomPartition>& rows) {
    if (name.empty()) return std::nullopt;
    return VolumeGroup{name, physical_volume_devices(rows), physical_volume_size(rows)};
}

std::uint64_t allotted_in_group(const std::vector<LogicalVolume>& volumes, std::string_view group) {
    std::uint64_t sum = 0;
    // A volume on the remaining space has size 0 and adds nothing. The sum is held at the maximum,
    // so it cannot wrap and make a full group look empty.
    for (const LogicalVolume& lv : volumes)
        if (lv.vg_name == group) sum = lv.size_mb > UINT64_MAX - sum ? UINT64_MAX : sum + lv.size_mb;
    return sum;
}

std::expected<LogicalVolume, std::string> make_logical_volume(const std::vector<VolumeGroup>& groups,
                                                              const std::vector<LogicalVolume>& volumes,
                                                              const NewVolumeFields& fields) {
    LogicalVolume lv;
    lv.name = sys::trim(fields.name);
    lv.mount_point = sys::trim(fields.mount_point);
    lv.size_mb = parse_size_field(fields.size);
    lv.fs = fs_choice_type(fields.fs_index);
    // The name, mount point and group are tested in this order, so the first missing field is the
    // one reported.
    if (lv.name.empty()) return std::unexpected(std::string(kLvEmptyNameMessage));
    if (lv.mount_point.empty()) return std::unexpected(translate("mp_error_empty_mountpoint"));
    // Must come before the index is used on the next line; it also covers an empty group list.
    if (fields.vg_index >= groups.size()) return std::unexpected(translate("lvm_lv_error_vg"));
    const VolumeGroup& vg = groups[fields.vg_index];
    // A size of 0 takes the remaining space and skips the comparison; volumes_fit_their_groups
    // later checks that no volume follows it in the group.
    if (lv.size_mb > 0) {
        // With a group of 10240 and 8192 already taken, a volume of 2048 fits and one of 2049 is
        // refused.
        const std::uint64_t taken = allotted_in_group(volumes, vg.name);
        // Subtraction, not a sum: a huge typed size must not wrap round and fit.
        if (taken > vg.size_mb || lv.size_mb > vg.size_mb - taken) return std::unexpected(translate("lvm_lv_error_size"));
    }
    lv.vg_name = vg.name;
    return lv;
}

// ---------------------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------------------

std::expected<void, std::string> validate_manual(const std::vector<CustomPartition>& rows,
                                                 const std::vector<LogicalVolume>& volumes, bool is_uefi) {
    // A "/" in either list satisfies this rule; what kind of row or volume carries it is checked
    // by root_can_be_mounted.
    const bool row_root = std::any_of(rows.begin(), rows.end(), [](const CustomPartition& r) { return r.mount_point == "/"; });
    const bool lv_root = std::any_of(volumes.begin(), volumes.end(), [](const LogicalVolume& v) { return v.mount_point == "/"; });
    if (!row_root && !lv_root) return std::unexpected(translate("mp_no_root"));
    if (is_uefi) {
        const bool efi = std::any_of(rows.begin(), rows.end(), [](const CustomPartition& r) {
            return r.mount_point == "/boot/efi" || r.fs == FsType::Fat32;
        });
        if (!efi) return std::unexpected(translate("mp_no_efi"));
    }
    return {};
}

// Runs the rules in a fixed order and returns the first refusal, so the order decides which text
// appears. Without a target disk the place and size rules are left out and the others still apply.
std::expected<void, std::string> check_manual_layout(const GlobalState& state, bool is_uefi) {
    const auto& rows = state.custom_partitions;
    const auto& groups = state.volume_groups;
    const auto& volumes = state.logical_volumes;
    if (auto r = validate_manual(rows, volumes, is_uefi); !r) return r;
    if (state.target_disk) {
        if (auto r = rows_name_their_places(*state.target_disk, rows); !r) return r;
    }
    // A chosen disk missing from state.disks also gives null: the places are then still checked by
    // path, but not the total size.
    const DiskInfo* disk = state.target_disk ? find_disk(state.disks, *state.target_disk) : nullptr;
    if (auto r = rows_are_usable(rows); !r) return r;
    if (auto r = volumes_are_usable(volumes); !r) return r;
    if (auto r = mount_points_unique(rows, volumes); !r) return r;
    if (auto r = root_can_be_mounted(rows, volumes); !r) return r;
    if (auto r = rows_fit_the_disk(rows, disk); !r) return r;
    if (auto r = groups_are_usable(groups, rows); !r) return r;
    return volumes_fit_their_groups(groups, volumes);
}

bool manual_layout_complete(const GlobalState& state, bool is_uefi) {
    // The test for an empty list is needed on its own, because a "/" on a logical volume satisfies
    // the root rule without a single partition row.
    return !state.custom_partitions.empty() && check_manual_layout(state, is_uefi).has_value();
}
