#pragma once
// Whether the live system's copy fits the new file systems, counted before the disk is touched:
// what each copied entry takes on the kind of file system made under it, what that file system
// leaves for files once mkfs has made it on a device of a given size, and the first mount point
// that cannot take its share. The figures are those of this machine's mkfs and kernel, measured
// on loop images (tools/measure_fs.sh); the comments name what was measured.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/disk_model.h"
#include "rules/layout_rules.h"
#include "sys/source_walk.h"

namespace space {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// ---- the containers ---------------------------------------------------------------------

// Where `cryptsetup luksFormat --batch-mode --type luks2` (with or without --pbkdf pbkdf2)
// starts the data: the 16 MiB of the two LUKS2 header copies and keyslot area, as luksDump
// shows for every size.
inline constexpr std::uint64_t kLuks2DataOffset = 16 * kMiB;

// The bytes the opened container gives the file system on a partition of this size: the
// partition less the header, in whole 4 KiB encryption sectors (0 when the header fills it).
std::uint64_t luks2_payload_bytes(std::uint64_t partition_bytes);

// ---- the file system a mount point gets -------------------------------------------------

// A file system as the jobs make it: its kind (the LVM kinds are made as ext4, swap holds no
// files), the bytes of the device it is made on, the unit it hands out space in (the ext
// block, which mke2fs makes 1 KiB below 512 MiB on 512-byte sectors; the FAT cluster; 4 KiB
// elsewhere), and the logical sector of that device, which no block or cluster is smaller than.
struct NewFs {
    FsType fs = FsType::Ext4;
    std::uint64_t bytes = 0;
    std::uint32_t block = 4096;
    std::uint32_t sector = 512;
    bool operator==(const NewFs&) const = default;
};
NewFs new_fs(FsType fs, std::uint64_t device_bytes, std::uint32_t sector = 512);

// One mount point of the new system: what is made there and on how large a device, and the
// logical sector of the device the file system is made on. An encrypted one gets its file
// system inside a LUKS2 container on that device, and `sector` is then the container's.
struct Mount {
    std::string mount_point;
    FsType fs = FsType::Ext4;
    std::uint64_t device_bytes = 0;
    bool encrypted = false;
    std::uint32_t sector = 512;
};
NewFs new_fs(const Mount& mount);

// ---- what an entry takes -----------------------------------------------------------------

// One entry as the copy writes it, as the walk of the source hands it over: its kind, size,
// the names a directory holds, and the extended attributes and ACLs it carries.
using EntryKind = sys::EntryKind;
using Entry = sys::SourceEntry;
using Xattr = sys::Xattr;

// What one entry takes: `bytes` out of the space statvfs counts free after mkfs (data blocks,
// directory and indirect blocks, XFS inode chunks and what XFS's delayed allocation holds for a
// file until it is written back, NTFS file records, the blocks its extended attributes need
// beyond the inode), and on btrfs `metadata`, the bytes of tree items it adds,
// one copy, leaves counted as they fill. Inodes of the ext kinds are preallocated and cost no
// bytes; each entry needs one. Sums saturate: a size near 2^64 is refused, never wrapped round.
struct Cost {
    std::uint64_t bytes = 0;
    std::uint64_t metadata = 0;
    bool operator==(const Cost&) const = default;
};
Cost entry_cost(const NewFs& fs, const Entry& entry);

// What the copy needs on one mount point: the sum of its entries' costs, and its inodes (every
// directory, link, special file, and file, each hard-linked file once); saturated sums.
struct Need {
    std::string mount_point;
    std::uint64_t bytes = 0;
    std::uint64_t metadata = 0;
    std::uint64_t inodes = 0;
    bool operator==(const Need&) const = default;
};

// ---- what a file system holds ------------------------------------------------------------

// What a freshly made file system leaves for the copy, which runs as root. `bytes`: for the
// ext kinds statvfs's f_bfree less the clusters the kernel keeps for its own metadata even from
// root (ext4's reserved_clusters; the 5 % root reserve is usable); for XFS f_bfree; for btrfs the
// raw bytes that data and metadata chunks can still take; for FAT32 the free clusters; for NTFS
// the free clusters ntfsinfo shows. `inodes`: for the ext kinds the free inodes, fixed by mkfs;
// for XFS the inodes its share of the blocks for inodes (imaxpct) allows.
// 0 bytes for a device the mkfs refuses (XFS below 300 MiB) or a kind that holds no files.
struct Capacity {
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> inodes;
    bool operator==(const Capacity&) const = default;
};
Capacity capacity(const NewFs& fs);

// The bytes the copy of `need` takes out of capacity(fs).bytes: 1 % and a MiB or two more, the
// slack writes near a full file system need (ext4 answers "no space" with a few hundred blocks
// still free); on btrfs also the mirrored metadata with its global reserve and, where metadata
// must grow while the copy runs, the room the data chunks take ahead of their data.
std::uint64_t bytes_required(const NewFs& fs, const Need& need);

// ---- the comparison ----------------------------------------------------------------------

// The first mount point, in the order given, that cannot take its share; figures in MiB (the
// need rounded up, the room down) or in inodes.
struct Shortfall {
    std::string mount_point;
    bool inodes = false;
    std::uint64_t need = 0;
    std::uint64_t hold = 0;
    bool operator==(const Shortfall&) const = default;
};
// `needs` by mount point as the tally gives them; a mount point without one needs nothing.
std::optional<Shortfall> first_shortfall(const std::vector<Mount>& mounts, const std::vector<Need>& needs);

// ---- the mount points of a layout --------------------------------------------------------

// What the installation mounts and the copy fills, with the device each file system is made on,
// in the mount job's order (the root first): the automatic plan's root (and its EFI partition),
// placed on a disk of this shape; a manual layout's rows and logical volumes that get mounted,
// each partition as the placement puts it and each volume as LVM gives it (whole extents, the
// rest of its group for one of size 0). What cannot be sized (the disk's size unknown) is left out.
std::vector<Mount> plan_mounts(const PartitionPlan& plan, const DiskShape& shape);
std::vector<Mount> layout_mounts(const std::vector<CustomPartition>& rows, const std::vector<VolumeGroup>& groups,
                                 const std::vector<LogicalVolume>& volumes, const LayoutFacts& facts);

// The refusal of the first shortfall as a catalogue text, translated now.
std::string shortfall_text(const Shortfall& s);
RuleCheck check_space(const std::vector<Mount>& mounts, const std::vector<Need>& needs);

}  // namespace space
