#include "rules/layout_rules.h"

#include <algorithm>
#include <set>
#include <utility>

#include "i18n/i18n.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;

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

// The partitions follow one another; a remaining-space row ends at the end of the disk, so
// nothing can follow it, and every partition must lie between the table's first and last
// usable sectors where the placement puts it.
RuleCheck rows_fit_the_disk(const std::vector<CustomPartition>& rows, const LayoutFacts& facts) {
    std::uint64_t need = 0;
    const CustomPartition* rest = nullptr;
    for (const CustomPartition& row : rows) {
        if (row.fs == FsType::LvmLv) continue;  // gets no partition
        if (rest) return refuse("mp_error_rest_not_last", {"dev"}, {rest->device});
        if (row.size_mb == 0) {
            rest = &row;
            need = need == UINT64_MAX ? need : need + 1;
        } else {
            need = row.size_mb > UINT64_MAX - need ? UINT64_MAX : need + row.size_mb;
        }
    }
    if (!facts.disk_bytes) return {};
    const DiskShape shape = layout_shape(facts);
    std::vector<std::optional<PartitionExtent>> placed;
    for (const auto& e : partition_extents(rows, facts))
        if (e) placed.push_back(e);
    if (placement_fits(placed, shape)) return {};
    // What the disk offers: the largest size a first partition may have; a remaining-space row
    // needs a MB of its own after the rest.
    const std::uint64_t have = largest_fitting_mb(shape);
    return refuse("mp_error_too_large", {"need", "have"},
                  {std::to_string(std::max(need, have + 1)), std::to_string(have)});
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
        if (!valid_lvm_name(lv.name)) return refuse("lvm_error_lv_name", {"name"}, {lv.name});
        if (const auto part = lvm_reserved_volume_part(lv.name))
            return refuse("lvm_error_lv_reserved", {"name", "part"}, {lv.name, std::string(*part)});
        if (!volume_fs_supported(lv.fs))
            return refuse("lvm_error_lv_fs", {"name", "fs"}, {lv.name, std::string(to_string(lv.fs))});
        if (lv.mount_point == "swap" && lv.fs != FsType::Swap)
            return refuse("mp_error_swap_fs", {"dev", "fs"}, {lv.name, std::string(to_string(lv.fs))});
    }
    return {};
}

// What fstab mounts, each at most once ("swap" and unmounted rows excepted, physical volumes
// carry none of their own). fstab writes every FAT32 row and volume as /boot/efi, whatever its
// own mount point, so a second one would be mounted over the EFI partition at boot.
RuleCheck mount_points_unique(const std::vector<CustomPartition>& rows, const std::vector<LogicalVolume>& volumes) {
    std::set<std::string> seen;
    auto note = [&](const std::string& who, const std::string& m, FsType fs) -> RuleCheck {
        const std::string at = fstab_mount_point(m, fs);
        if (at.empty() || seen.insert(at).second) return {};
        if (at != m) return refuse("mp_error_second_efi", {"dev"}, {who});
        return refuse("settings_duplicate_mount_point", {"value"}, {m});
    };
    for (const CustomPartition& row : rows)
        if (row_has_own_file_system(row))
            if (auto r = note(row.device, row.mount_point, row.fs); !r) return r;
    for (const LogicalVolume& lv : volumes)
        if (auto r = note(lv.name, lv.mount_point, lv.fs); !r) return r;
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

// A BIOS machine gets an MBR table, and the partitioning job makes every row a primary
// partition: the table has room for four.
RuleCheck rows_fit_the_table(const std::vector<CustomPartition>& rows, std::optional<bool> is_uefi) {
    if (is_uefi.value_or(true)) return {};
    const std::vector<std::uint32_t> numbers = manual_partition_numbers(rows);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (numbers[i] > 4) return refuse("mp_error_mbr_four", {"dev"}, {rows[i].device});
    return {};
}

// vgcreate refuses a name the machine has already; a group that lives on the chosen disk alone
// is an earlier installation's, which the disk preparation takes down before it is made anew.
RuleCheck groups_named_apart(const std::vector<VolumeGroup>& groups, const LayoutFacts& facts) {
    if (!facts.existing_groups) return {};
    const std::string own = facts.disk ? facts.disk->substr(facts.disk->rfind('/') + 1) : std::string();
    for (const VolumeGroup& vg : groups)
        for (const ExistingGroup& e : *facts.existing_groups) {
            if (e.name != vg.name) continue;
            std::string elsewhere;
            for (const std::string& d : e.disks)
                if (d != own) elsewhere += (elsewhere.empty() ? "" : ", ") + d;
            // A group whose physical volumes are all missing lies nowhere we can tell: it is the
            // machine's all the same.
            if (e.disks.empty()) elsewhere = "?";
            if (!elsewhere.empty()) return refuse("lvm_error_vg_name_taken", {"name", "disks"}, {vg.name, elsewhere});
        }
    return {};
}

// vgcreate refuses a name that /dev holds when it runs, since the group's directory goes there:
// a name /dev has now, and the nodes the installation itself makes before vgcreate, the new
// partitions ("sda3") and device-mapper nodes ("dm-0", one for each mapping it opens). A group the
// machine has already has its directory there while it is active: whether its name may be taken
// again is groups_named_apart's to say.
RuleCheck groups_clear_of_dev(const std::vector<VolumeGroup>& groups, const std::vector<CustomPartition>& rows,
                              const LayoutFacts& facts) {
    std::set<std::string> made;
    if (facts.disk) {
        for (std::uint32_t n : manual_partition_numbers(rows)) {
            if (n == 0) continue;
            const std::string path = part_path(*facts.disk, n);
            made.insert(path.substr(path.rfind('/') + 1));
        }
    }
    const auto dm_node = [](const std::string& name) {
        return name.size() > 3 && name.starts_with("dm-") &&
               name.find_first_not_of("0123456789", 3) == std::string::npos;
    };
    for (const VolumeGroup& vg : groups) {
        if (made.contains(vg.name) || dm_node(vg.name)) return refuse("lvm_error_vg_in_dev", {"name"}, {vg.name});
        if (!facts.dev_entries || !facts.dev_entries->contains(vg.name)) continue;
        const bool existing = facts.existing_groups &&
                              std::any_of(facts.existing_groups->begin(), facts.existing_groups->end(),
                                          [&](const ExistingGroup& e) { return e.name == vg.name; });
        if (!existing) return refuse("lvm_error_vg_in_dev", {"name"}, {vg.name});
    }
    return {};
}

// A BIOS machine's disk gets an MBR table, whose 32-bit sector numbers parted checks only
// after the old table is gone; every partition keeps to the table's first 2^32 sectors.
RuleCheck rows_fit_the_mbr_limit(const std::vector<CustomPartition>& rows, const LayoutFacts& facts) {
    // The limit counts the disk's own sectors, known with the disk.
    if (facts.is_uefi.value_or(true) || !facts.disk_bytes) return {};
    const std::string limit_mb = std::to_string(mbr_limit_mb(facts.geometry));
    const auto extents = partition_extents(rows, facts);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (extents[i] && !within_mbr_limit(*extents[i]))
            return refuse("mp_error_mbr_limit", {"dev", "limit"}, {rows[i].device, limit_mb});
    return {};
}

// lvcreate rounds each size up to whole extents and a volume of the rest needs one at least;
// what the group really holds is less than the rows' sizes suggest.
RuleCheck groups_hold_their_volumes(const std::vector<VolumeGroup>& groups, const std::vector<CustomPartition>& rows,
                                    const std::vector<LogicalVolume>& volumes, const LayoutFacts& facts) {
    for (const VolumeGroup& vg : groups) {
        const std::optional<std::uint64_t> have = group_capacity_mb(vg, rows, facts);
        if (!have) continue;
        std::uint64_t need = 0;
        for (const LogicalVolume& lv : volumes) {
            if (lv.vg_name != vg.name) continue;
            const std::uint64_t room = lv.size_mb == 0 ? kLvmExtentMb : volume_room_mb(lv.size_mb);
            need = room > UINT64_MAX - need ? UINT64_MAX : need + room;
        }
        if (need > *have)
            return refuse("lvm_error_vg_too_small", {"vg", "need", "have"},
                          {vg.name, std::to_string(need), std::to_string(*have)});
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

std::optional<std::string_view> lvm_reserved_volume_part(std::string_view n) {
    for (std::string_view prefix : {"snapshot", "pvmove"})
        if (n.starts_with(prefix)) return prefix;
    // lvm(8) lists most of them; lvcreate of LVM 2.03 refuses "_cpool", "_cvol" and "_imeta" too.
    static constexpr std::string_view kParts[] = {
        "_cdata", "_cmeta", "_corig", "_cpool", "_cvol",    "_imeta",   "_iorig", "_mimage", "_mlog",
        "_pmspare", "_rimage", "_rmeta", "_tdata", "_tmeta", "_vdata", "_vorigin", "_wcorig",
    };
    for (std::string_view part : kParts)
        if (n.find(part) != std::string_view::npos) return part;
    return std::nullopt;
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

std::string fstab_mount_point(const std::string& mount_point, FsType fs) {
    if (mount_point.empty() || mount_point == "swap" || fs == FsType::Swap) return {};
    if (fs == FsType::Fat32) return "/boot/efi";
    return mount_point;
}

// ---- where the rows lie, and what LVM makes of them -----------------------------------------

namespace {

constexpr std::uint64_t kExtentBytes = kLvmExtentMb * kMiB;

}  // namespace

DiskShape layout_shape(const LayoutFacts& facts) {
    // Without the firmware, GPT: its copy at the end leaves the rest of the disk the smaller.
    return DiskShape{facts.geometry, facts.disk_bytes, facts.is_uefi.value_or(true)};
}

std::uint64_t mbr_limit_bytes(const sys::DiskGeometry& geometry) { return kMbrSectors * geometry.logical_sector; }

bool mbr_holds_disk(std::uint64_t disk_bytes, const sys::DiskGeometry& geometry) {
    const auto rest = place_partitions({0}, DiskShape{geometry, disk_bytes, false});
    return rest.front() && within_mbr_limit(*rest.front());
}

std::string mbr_disk_too_large_text(const std::string& disk, const sys::DiskGeometry& geometry) {
    return fill_placeholders(translate("settings_mbr_disk_too_large"), {"disk", "n"},
                             {disk, std::to_string(mbr_limit_bytes(geometry) >> 30)});
}

std::uint64_t lvm_data_alignment(const sys::DiskGeometry& g) {
    // LVM counts in 512-byte sectors and takes the larger value, not a common multiple.
    std::uint64_t bytes = kMiB;
    for (std::uint64_t io : {g.minimum_io, g.optimal_io})
        if (io != 0 && kMiB % io != 0) bytes = std::max(bytes, io);
    return bytes - bytes % 512;
}

std::vector<std::optional<PartitionExtent>> partition_extents(const std::vector<CustomPartition>& rows,
                                                              const LayoutFacts& facts) {
    std::vector<std::uint64_t> sizes;
    for (const CustomPartition& row : rows)
        if (row.fs != FsType::LvmLv) sizes.push_back(row.size_mb);
    const auto placed = place_partitions(sizes, layout_shape(facts));
    std::vector<std::optional<PartitionExtent>> out;
    out.reserve(rows.size());
    std::size_t next = 0;
    for (const CustomPartition& row : rows) out.push_back(row.fs == FsType::LvmLv ? std::nullopt : placed[next++]);
    return out;
}

std::vector<std::optional<PartitionExtent>> plan_extents(const PartitionPlan& plan, const DiskShape& shape) {
    std::vector<std::uint64_t> sizes;
    if (plan.efi_mb != 0) sizes.push_back(plan.efi_mb);
    sizes.push_back(plan.swap_mb);
    sizes.push_back(0);
    return place_partitions(sizes, shape);
}

std::vector<std::optional<std::uint64_t>> partition_bytes(const std::vector<CustomPartition>& rows,
                                                          const LayoutFacts& facts) {
    std::vector<std::optional<std::uint64_t>> out;
    out.reserve(rows.size());
    for (const auto& extent : partition_extents(rows, facts)) {
        if (!extent || extent->last < extent->first) out.push_back(std::nullopt);
        else out.push_back(extent->sectors() * facts.geometry.logical_sector);
    }
    return out;
}

std::optional<std::uint64_t> group_capacity_mb(const VolumeGroup& group, const std::vector<CustomPartition>& rows,
                                               const LayoutFacts& facts) {
    const auto bytes = partition_bytes(rows, facts);
    const std::uint64_t data_start = lvm_data_alignment(facts.geometry);
    std::uint64_t extents = 0;
    for (const std::string& pv : group.physical_volumes) {
        std::optional<std::uint64_t> found;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].device == pv && rows[i].fs == FsType::LvmPv) found = bytes[i];
        if (!found) return std::nullopt;
        if (*found > data_start) extents += (*found - data_start) / kExtentBytes;
    }
    return extents * kLvmExtentMb;
}

std::uint64_t volume_room_mb(std::uint64_t size_mb) {
    const std::uint64_t rest = size_mb % kLvmExtentMb;
    if (rest == 0) return size_mb;
    return size_mb > UINT64_MAX - kLvmExtentMb ? UINT64_MAX : size_mb + (kLvmExtentMb - rest);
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
    if (auto r = rows_fit_the_table(rows, facts.is_uefi); !r) return r;
    if (auto r = rows_fit_the_disk(rows, facts); !r) return r;
    if (auto r = rows_fit_the_mbr_limit(rows, facts); !r) return r;
    if (auto r = groups_are_usable(groups, rows); !r) return r;
    if (auto r = groups_clear_of_dev(groups, rows, facts); !r) return r;
    if (auto r = groups_named_apart(groups, facts); !r) return r;
    if (auto r = volumes_fit_their_groups(groups, volumes); !r) return r;
    return groups_hold_their_volumes(groups, rows, volumes, facts);
}
