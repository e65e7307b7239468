/*
 * Decides whether a manual partition layout can be carried out and, if not, returns a translated
 * text for the first rule it breaks. check_layout runs the helpers in a fixed order and stops at
 * the first failure, so a layout with several faults reports just one. The list order of the rows
 * matters: manual_partition_numbers turns it into partition numbers, and the rows' device names
 * are compared with those. The functions only read the lists they are given and keep nothing
 * between calls.
 */
#include "rules/layout_rules.h"

#include <algorithm>
#include <set>
#include <utility>

#include "i18n/i18n.h"

namespace {

// The ranges are spelled out in ASCII, so the locale has no say and the bytes of a UTF-8 letter
// fail unless extra lists them. Empty text passes, which is why valid_lvm_name tests for it first.
bool plain_name_chars(std::string_view s, std::string_view extra) {
    return std::all_of(s.begin(), s.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               extra.find(c) != std::string_view::npos;
    });
}

// The file systems the LVM job formats a logical volume with (swap is left to the fstab).
bool volume_fs_supported(FsType fs) {
    return fs == FsType::Ext4 || fs == FsType::Ext3 || fs == FsType::Btrfs || fs == FsType::Xfs ||
           fs == FsType::Swap;
}

// Swap is the one type that volume_fs_supported accepts and this refuses: such a volume can be
// created but cannot hold the root.
bool volume_fs_mountable(FsType fs) {
    return fs == FsType::Ext4 || fs == FsType::Ext3 || fs == FsType::Btrfs || fs == FsType::Xfs;
}

// names and values are paired by position. The std::unexpected returned here converts to a failed
// RuleCheck in the caller's return statement.
std::unexpected<std::string> refuse(std::string_view key, const std::vector<std::string>& names = {},
                                    const std::vector<std::string>& values = {}) {
    return std::unexpected(fill_placeholders(translate(key), names, values));
}

bool is_efi_row(const CustomPartition& r) {
    return r.fs == FsType::Fat32 && !r.encrypt && r.mount_point == "/boot/efi";
}

RuleCheck root_and_efi(const std::vector<CustomPartition>& rows, const std::vector<LogicalVolume>& volumes,
                       bool check_efi) {
    // A "/" in either list is enough at this point; whether it can really be mounted is left to
    // root_can_be_mounted.
    const bool row_root = std::any_of(rows.begin(), rows.end(), [](const CustomPartition& r) { return r.mount_point == "/"; });
    const bool lv_root = std::any_of(volumes.begin(), volumes.end(), [](const LogicalVolume& v) { return v.mount_point == "/"; });
    if (!row_root && !lv_root) return refuse("mp_no_root");
    if (check_efi && std::none_of(rows.begin(), rows.end(), is_efi_row)) {
        // A row meant as the EFI partition that the firmware would not find gets its own line.
        const bool meant = std::any_of(rows.begin(), rows.end(), [](const CustomPartition& r) {
            return r.mount_point == "/boot/efi" || r.fs == FsType::Fat32;
        });
        // An Ext4 row at "/boot/efi" or an encrypted FAT32 row gives the first key; a layout with
        // neither that mount point nor a FAT32 row gives the second.
        return refuse(meant ? "mp_efi_not_usable" : "mp_no_efi");
    }
    return {};
}

// The partitioning job creates the rows as partitions 1, 2, ... and refuses a row naming
// any other device before it touches the disk.
RuleCheck rows_name_their_places(const std::string& disk, const std::vector<CustomPartition>& rows) {
    const std::vector<std::uint32_t> numbers = manual_partition_numbers(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Number 0 marks a row without a partition, so its device name has nothing to be compared
        // with.
        if (numbers[i] == 0) continue;
        const std::string expected = part_path(disk, numbers[i]);
        // The text counts rows by list position, which can differ from the partition number: after
        // an Ext4 and an LvmLv row, the third row is "n" 3 but must name partition 2.
        if (rows[i].device != expected)
            return refuse("mp_error_device_place", {"n", "dev", "expected"},
                          {std::to_string(i + 1), rows[i].device, expected});
    }
    return {};
}

// parted is given one partition after the other; a remaining-space row ends at the end of
// the disk, so nothing can follow it, and the fixed sizes must fit between the first MiB
// and the table's copy at the end.
RuleCheck rows_fit_the_disk(const std::vector<CustomPartition>& rows, std::optional<std::uint64_t> disk_bytes) {
    // Counted in MiB. With rows of 512 and 0 (the remaining space) it ends at 513.
    std::uint64_t need = 0;
    const CustomPartition* rest = nullptr;
    for (const CustomPartition& row : rows) {
        if (row.fs == FsType::LvmLv) continue;  // gets no partition
        // Tested before the row's own size, so two remaining-space rows are refused as well. The
        // text names the earlier one, the row that has to move.
        if (rest) return refuse("mp_error_rest_not_last", {"dev"}, {rest->device});
        if (row.size_mb == 0) {
            rest = &row;
            // The remaining-space row must still get at least 1 MiB. The guard keeps a sum already
            // at the maximum from wrapping to 0.
            need = need == UINT64_MAX ? need : need + 1;
        } else {
            // The sum sticks at UINT64_MAX instead of wrapping, and that is above any value have
            // can take, so oversized rows still fail the comparison below.
            need = row.size_mb > UINT64_MAX - need ? UINT64_MAX : need + row.size_mb;
        }
    }
    // Without a disk size only the order of the rows has been checked.
    if (!disk_bytes) return {};
    const std::uint64_t disk_mb = *disk_bytes >> 20;
    // One MiB is kept free at each end: a 10 GiB disk has 10240 MiB, of which 10238 can be used.
    // The test keeps a tiny disk from wrapping below zero.
    const std::uint64_t have = disk_mb > 2 ? disk_mb - 2 : 0;
    if (need > have)
        return refuse("mp_error_too_large", {"need", "have"}, {std::to_string(need), std::to_string(have)});
    return {};
}

RuleCheck rows_are_usable(const std::vector<CustomPartition>& rows) {
    std::set<std::string> mappings;
    for (const CustomPartition& row : rows) {
        if (!usable_mount_point(row.mount_point)) return refuse("mp_error_bad_mountpoint", {"mp"}, {row.mount_point});
        // This also covers encrypted LvmPv and LvmLv rows, since the row type is not looked at.
        if (row.encrypt && row.luks_password.empty())
            return refuse("settings_empty_passphrase", {"field"}, {row.device});
        // "swap" is not a directory: only a swap row may carry it, else the mount fails.
        if (row.mount_point == "swap" && row_has_own_file_system(row) && row.fs != FsType::Swap)
            return refuse("mp_error_swap_fs", {"dev", "fs"}, {row.device, std::string(to_string(row.fs))});
        // Device-mapper names are unique, so two encrypted rows with the same name could not be
        // open together. An LvmLv row gets no partition and therefore opens no mapping.
        if (row.encrypt && row.fs != FsType::LvmLv && !mappings.insert(manual_mapping_name(row)).second)
            return refuse("mp_error_mapper_clash", {"dev", "name"}, {row.device, manual_mapping_name(row)});
    }
    return {};
}

RuleCheck volumes_are_usable(const std::vector<LogicalVolume>& volumes) {
    for (const LogicalVolume& lv : volumes) {
        if (!usable_mount_point(lv.mount_point)) return refuse("mp_error_bad_mountpoint", {"mp"}, {lv.mount_point});
        // The name is checked before the file system, whose messages use it to point at the
        // volume.
        if (!valid_lvm_name(lv.name)) return refuse("lvm_error_lv_name", {"name"}, {lv.name});
        if (!volume_fs_supported(lv.fs))
            return refuse("lvm_error_lv_fs", {"name", "fs"}, {lv.name, std::string(to_string(lv.fs))});
        if (lv.mount_point == "swap" && lv.fs != FsType::Swap)
            return refuse("mp_error_swap_fs", {"dev", "fs"}, {lv.name, std::string(to_string(lv.fs))});
    }
    return {};
}

// Mount points the installation mounts; each may be used once ("swap" and unmounted rows
// excepted, physical volumes carry none of their own).
RuleCheck mount_points_unique(const std::vector<CustomPartition>& rows, const std::vector<LogicalVolume>& volumes) {
    // One set serves both lists, so a row and a logical volume at "/home" clash just as two rows
    // do.
    std::set<std::string> seen;
    auto note = [&](const std::string& m) -> RuleCheck {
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
RuleCheck root_can_be_mounted(const std::vector<CustomPartition>& rows, const std::vector<LogicalVolume>& volumes) {
    for (const CustomPartition& row : rows) {
        // A "/" on an LvmPv or LvmLv row is passed over here, because the root may still be on a
        // logical volume.
        if (row.mount_point != "/" || !row_has_own_file_system(row)) continue;
        if (row.fs == FsType::Swap)
            return refuse("mp_error_root_fs", {"dev", "fs"}, {row.device, std::string(to_string(row.fs))});
        // The first match settles it; later entries at "/" are not looked at.
        return {};
    }
    for (const LogicalVolume& lv : volumes) {
        if (lv.mount_point != "/") continue;
        if (!volume_fs_mountable(lv.fs))
            return refuse("mp_error_root_fs", {"dev", "fs"}, {lv.name, std::string(to_string(lv.fs))});
        return {};
    }
    // Reached when no logical volume and no row with its own file system is at "/". A "/" on an
    // LvmPv row gets past root_and_efi and is caught here.
    for (const CustomPartition& row : rows)
        if (row.mount_point == "/")
            return refuse("mp_error_root_fs", {"dev", "fs"}, {row.device, std::string(to_string(row.fs))});
    return {};
}

RuleCheck groups_are_usable(const std::vector<VolumeGroup>& groups, const std::vector<CustomPartition>& rows) {
    // used spans all groups, so a device is refused whether it is listed twice in one group or
    // once in each of two.
    std::set<std::string> names, used;
    const std::vector<std::string> pvs = physical_volume_devices(rows);
    for (const VolumeGroup& vg : groups) {
        if (!valid_lvm_name(vg.name)) return refuse("lvm_error_vg_name", {"name"}, {vg.name});
        if (!names.insert(vg.name).second) return refuse("lvm_error_vg_duplicate", {"name"}, {vg.name});
        for (const std::string& pv : vg.physical_volumes) {
            if (std::find(pvs.begin(), pvs.end(), pv) == pvs.end())
                return refuse("lvm_error_pv_missing", {"name", "dev"}, {vg.name, pv});
            if (!used.insert(pv).second) return refuse("lvm_error_pv_shared", {"dev"}, {pv});
        }
    }
    return {};
}

// lvcreate needs the group, a name not yet taken in it, and free room: a volume that takes
// the rest of its group leaves none for one created after it.
RuleCheck volumes_fit_their_groups(const std::vector<VolumeGroup>& groups, const std::vector<LogicalVolume>& volumes) {
    // Keyed by group and name together: "root" may exist in two groups, but not twice in one.
    std::set<std::pair<std::string, std::string>> names;
    std::set<std::string> filled;
    for (const LogicalVolume& lv : volumes) {
        const bool group_exists =
            std::any_of(groups.begin(), groups.end(), [&](const VolumeGroup& vg) { return vg.name == lv.vg_name; });
        if (!group_exists) return refuse("lvm_error_lv_no_vg", {"name", "vg"}, {lv.name, lv.vg_name});
        if (!names.insert({lv.vg_name, lv.name}).second)
            return refuse("lvm_error_lv_duplicate", {"name", "vg"}, {lv.name, lv.vg_name});
        if (filled.contains(lv.vg_name)) {
            // Looks up the volume that took the remaining space, so that the text names it and not
            // the one after it. A group is in filled only because such a volume was met, so the
            // search finds one.
            for (const LogicalVolume& first : volumes)
                if (first.vg_name == lv.vg_name && first.size_mb == 0)
                    return refuse("lvm_error_lv_rest_not_last", {"name", "vg"}, {first.name, lv.vg_name});
        }
        // Entered after the test above, so the remaining-space volume does not refuse itself. In
        // one group, sizes 4096, 0 pass and 0, 4096 fail.
        if (lv.size_mb == 0) filled.insert(lv.vg_name);
    }
    return {};
}

}  // namespace

// ---- names and paths ---------------------------------------------------------------------

bool valid_lvm_name(std::string_view n) {
    // The empty test must stay ahead of n[0], which may not be read on an empty view.
    if (n.empty() || n.size() > 127 || n[0] == '-' || n == "." || n == "..") return false;
    return plain_name_chars(n, "+_.-");
}

bool clean_absolute_path(std::string_view p) {
    if (p.empty() || p[0] != '/') return false;
    if (p == "/") return true;
    std::size_t start = 1;
    // "<=" lets a trailing "/" show up as an empty last part: in "/mnt/" start reaches 5, the
    // length, and the part found there is empty. For "/mnt" start also becomes 5, but the length
    // is 4 and the loop ends.
    while (start <= p.size()) {
        std::size_t end = p.find('/', start);
        if (end == std::string_view::npos) end = p.size();
        const std::string_view part = p.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool usable_mount_point(std::string_view p) {
    if (p.empty() || p == "swap") return true;
    return clean_absolute_path(p) && std::none_of(p.begin(), p.end(), [](char c) {
               // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as
               // below 0x20; the cast lets such names through.
               const auto u = static_cast<unsigned char>(c);
               return c == ' ' || u < 0x20 || u == 0x7f;
           });
}

std::vector<std::string> physical_volume_devices(const std::vector<CustomPartition>& rows) {
    std::vector<std::string> out;
    for (const CustomPartition& r : rows)
        if (r.fs == FsType::LvmPv) out.push_back(r.device);
    return out;
}

// ---- the rows as the installation lays them out ------------------------------------------

std::vector<std::uint32_t> manual_partition_numbers(const std::vector<CustomPartition>& rows) {
    std::vector<std::uint32_t> numbers;
    numbers.reserve(rows.size());
    std::uint32_t next = 1;
    // next advances only for rows that get a partition: Ext4, LvmLv, Xfs gives 1, 0, 2.
    for (const auto& row : rows) numbers.push_back(row.fs == FsType::LvmLv ? 0 : next++);
    return numbers;
}

bool row_has_own_file_system(const CustomPartition& row) {
    // Swap counts as true, so callers that need something mountable test for it themselves.
    return row.fs != FsType::LvmPv && row.fs != FsType::LvmLv;
}

std::string manual_mapping_name(const CustomPartition& row) {
    // An LvmPv row keeps its ordinary name even with "/" as its mount point, since the root is
    // then not directly on it.
    if (row.mount_point == "/" && row_has_own_file_system(row)) return kCryptRootName;
    return luks_mapper_name(row);
}

// ---- the layout --------------------------------------------------------------------------

RuleCheck validate_manual(const std::vector<CustomPartition>& rows, const std::vector<LogicalVolume>& volumes,
                          bool is_uefi) {
    // This is only the first of check_layout's rules; a layout that passes here can still be
    // refused there.
    return root_and_efi(rows, volumes, is_uefi);
}

// The order decides which text is shown when several rules are broken. Group names are checked for
// duplicates before volumes_fit_their_groups looks volumes up by group name.
RuleCheck check_layout(const std::vector<CustomPartition>& rows, const std::vector<VolumeGroup>& groups,
                       const std::vector<LogicalVolume>& volumes, const LayoutFacts& facts) {
    if (auto r = root_and_efi(rows, volumes, facts.is_uefi.value_or(false)); !r) return r;
    if (facts.disk) {
        if (auto r = rows_name_their_places(*facts.disk, rows); !r) return r;
    }
    if (auto r = rows_are_usable(rows); !r) return r;
    if (auto r = volumes_are_usable(volumes); !r) return r;
    if (auto r = mount_points_unique(rows, volumes); !r) return r;
    if (auto r = root_can_be_mounted(rows, volumes); !r) return r;
    if (auto r = rows_fit_the_disk(rows, facts.disk_bytes); !r) return r;
    if (auto r = groups_are_usable(groups, rows); !r) return r;
    return volumes_fit_their_groups(groups, volumes);
}
