#include "rules/space_rules.h"

#include <algorithm>
#include <map>

#include "i18n/i18n.h"
#include "rules/space_kinds.h"

namespace space {

using namespace detail;

namespace {

bool is_ext(FsType fs) { return fs == FsType::Ext4 || fs == FsType::Ext3; }

// The kinds a mount point can be made as: the LVM kinds are written into fstab and made as ext4.
FsType made_as(FsType fs) { return fs == FsType::LvmPv || fs == FsType::LvmLv ? FsType::Ext4 : fs; }

}  // namespace

// ---- the containers ---------------------------------------------------------------------

std::uint64_t luks2_payload_bytes(std::uint64_t partition_bytes) {
    if (partition_bytes <= kLuks2DataOffset) return 0;
    return (partition_bytes - kLuks2DataOffset) / 4096 * 4096;
}

// ---- the file system ---------------------------------------------------------------------

NewFs new_fs(FsType fs, std::uint64_t device_bytes, std::uint32_t sector) {
    NewFs n;
    n.fs = made_as(fs);
    n.bytes = device_bytes;
    n.sector = sector;
    if (is_ext(n.fs)) n.block = ext_block(device_bytes, sector);
    if (n.fs == FsType::Fat32) n.block = fat_cluster(device_bytes, sector);
    return n;
}

NewFs new_fs(const Mount& mount) {
    return new_fs(mount.fs, mount.encrypted ? luks2_payload_bytes(mount.device_bytes) : mount.device_bytes,
                  mount.sector);
}

namespace {

Cost kind_cost(const NewFs& fs, const Entry& entry) {
    switch (fs.fs) {
        case FsType::Ext4:
        case FsType::Ext3: return ext_cost(fs, entry);
        case FsType::Xfs: return xfs_cost(fs, entry);
        case FsType::Btrfs: return btrfs_cost(fs, entry);
        case FsType::Fat32: return fat_cost(fs, entry);
        case FsType::Ntfs: return ntfs_cost(fs, entry);
        case FsType::Swap:
        case FsType::LvmPv:
        case FsType::LvmLv: return {};
    }
    return {};
}

}  // namespace

Cost entry_cost(const NewFs& fs, const Entry& entry) {
    Cost c = kind_cost(fs, entry);
    if (!entry.xattrs.empty()) {
        const Cost x = xattr_cost(fs, entry);
        c.bytes = sat_add(c.bytes, x.bytes);
        c.metadata = sat_add(c.metadata, x.metadata);
    }
    return c;
}

Capacity capacity(const NewFs& fs) {
    switch (fs.fs) {
        case FsType::Ext4:
        case FsType::Ext3: return ext_capacity(fs);
        case FsType::Xfs: return xfs_capacity(fs);
        case FsType::Btrfs: return btrfs_capacity(fs);
        case FsType::Fat32: return fat_capacity(fs);
        case FsType::Ntfs: return ntfs_capacity(fs);
        case FsType::Swap:
        case FsType::LvmPv:
        case FsType::LvmLv: return {};
    }
    return {};
}

std::uint64_t bytes_required(const NewFs& fs, const Need& need) {
    switch (fs.fs) {
        case FsType::Ext4:
        case FsType::Ext3: return ext_required(fs, need);
        case FsType::Xfs: return xfs_required(fs, need);
        case FsType::Btrfs: return btrfs_required(fs, need);
        case FsType::Fat32: return fat_required(fs, need);
        case FsType::Ntfs: return ntfs_required(fs, need);
        case FsType::Swap:
        case FsType::LvmPv:
        case FsType::LvmLv: return need.bytes;
    }
    return need.bytes;
}

// ---- the mount points of a layout --------------------------------------------------------

namespace {

// The logical sector of the device a file system is made on: the disk's own for a partition
// and for a logical volume (on physical volumes of the same disk), the encryption sector of an
// opened LUKS2 container. luksFormat picks that one from the device as measured here: 512 on a
// loop device of 512-byte logical and physical sectors, 4096 on one of 4096-byte sectors; its
// manual adds 4096 on a disk of 4096-byte physical sectors behind 512-byte logical ones.
std::uint32_t made_on_sector(const sys::DiskGeometry& disk, bool encrypted) {
    const std::uint64_t logical = std::max<std::uint64_t>(disk.logical_sector, 512);
    const std::uint64_t physical = std::max(disk.physical_sector, logical);
    return static_cast<std::uint32_t>(encrypted && physical >= 4096 ? std::max<std::uint64_t>(logical, 4096) : logical);
}

Mount made_on(std::string mount_point, FsType fs, std::uint64_t bytes, bool encrypted, const sys::DiskGeometry& disk) {
    return {std::move(mount_point), fs, bytes, encrypted, made_on_sector(disk, encrypted)};
}

}  // namespace

std::vector<Mount> plan_mounts(const PartitionPlan& plan, const DiskShape& shape) {
    std::vector<Mount> mounts;
    const auto extents = plan_extents(plan, shape);
    const std::uint64_t sector = shape.geometry.logical_sector;
    const auto& root = extents.back();
    // The partitioning job encrypts only with a passphrase; the check before it refuses the rest.
    if (root)
        mounts.push_back(made_on("/", FsType::Ext4, root->sectors() * sector, plan.encrypt && !plan.luks_password.empty(),
                                 shape.geometry));
    if (plan.efi_mb != 0 && extents.front())
        mounts.push_back(made_on("/boot/efi", FsType::Fat32, extents.front()->sectors() * sector, false, shape.geometry));
    return mounts;
}

std::vector<Mount> layout_mounts(const std::vector<CustomPartition>& rows, const std::vector<VolumeGroup>& groups,
                                 const std::vector<LogicalVolume>& volumes, const LayoutFacts& facts) {
    const auto bytes = partition_bytes(rows, facts);
    // Each volume as lvcreate makes it, in list order within its group.
    std::vector<std::optional<std::uint64_t>> volume_bytes;
    std::map<std::string, std::uint64_t> taken_mb;
    for (const LogicalVolume& lv : volumes) {
        std::optional<std::uint64_t> mb;
        if (lv.size_mb != 0) {
            mb = volume_room_mb(lv.size_mb);
        } else {
            const auto group = std::find_if(groups.begin(), groups.end(), [&](const VolumeGroup& g) { return g.name == lv.vg_name; });
            if (group != groups.end())
                if (const auto have = group_capacity_mb(*group, rows, facts); have && *have > taken_mb[lv.vg_name])
                    mb = *have - taken_mb[lv.vg_name];
        }
        if (mb) taken_mb[lv.vg_name] += *mb;
        volume_bytes.push_back(mb ? std::optional(*mb * kMiB) : std::nullopt);
    }

    std::vector<Mount> mounts;
    const auto wanted = [](const std::string& mp, FsType fs) { return !mp.empty() && mp != "swap" && fs != FsType::Swap; };
    // The root: the first row at "/" that holds a file system, else the first volume there.
    bool root = false;
    for (std::size_t i = 0; i < rows.size() && !root; ++i)
        if (rows[i].mount_point == "/" && row_has_own_file_system(rows[i])) {
            root = true;
            if (bytes[i]) mounts.push_back(made_on("/", rows[i].fs, *bytes[i], rows[i].encrypt, facts.geometry));
        }
    for (std::size_t i = 0; i < volumes.size() && !root; ++i)
        if (volumes[i].mount_point == "/") {
            root = true;
            if (volume_bytes[i]) mounts.push_back(made_on("/", volumes[i].fs, *volume_bytes[i], false, facts.geometry));
        }
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].mount_point != "/" && wanted(rows[i].mount_point, rows[i].fs) && row_has_own_file_system(rows[i]) &&
            bytes[i])
            mounts.push_back(made_on(rows[i].mount_point, rows[i].fs, *bytes[i], rows[i].encrypt, facts.geometry));
    for (std::size_t i = 0; i < volumes.size(); ++i)
        if (volumes[i].mount_point != "/" && wanted(volumes[i].mount_point, volumes[i].fs) && volume_bytes[i])
            mounts.push_back(made_on(volumes[i].mount_point, volumes[i].fs, *volume_bytes[i], false, facts.geometry));
    return mounts;
}

// ---- the comparison ----------------------------------------------------------------------

std::optional<Shortfall> first_shortfall(const std::vector<Mount>& mounts, const std::vector<Need>& needs) {
    for (const Mount& m : mounts) {
        const auto it = std::find_if(needs.begin(), needs.end(),
                                     [&](const Need& n) { return n.mount_point == m.mount_point; });
        if (it == needs.end()) continue;
        const NewFs fs = new_fs(m);
        const Capacity room = capacity(fs);
        const std::uint64_t required = bytes_required(fs, *it);
        if (required > room.bytes) return Shortfall{m.mount_point, false, div_ceil(required, kMiB), room.bytes / kMiB};
        // A few inodes more for what the jobs after the copy write (fstab, host name, ...).
        if (room.inodes && sat_add(it->inodes, 64) > *room.inodes)
            return Shortfall{m.mount_point, true, sat_add(it->inodes, 64), *room.inodes};
    }
    return std::nullopt;
}

std::string shortfall_text(const Shortfall& s) {
    return fill_placeholders(translate(s.inodes ? "settings_space_inodes_short" : "settings_space_short"),
                             {"mp", "need", "hold"}, {s.mount_point, std::to_string(s.need), std::to_string(s.hold)});
}

RuleCheck check_space(const std::vector<Mount>& mounts, const std::vector<Need>& needs) {
    if (const auto s = first_shortfall(mounts, needs)) return std::unexpected(shortfall_text(*s));
    return {};
}

}  // namespace space