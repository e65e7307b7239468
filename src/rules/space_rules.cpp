#include "rules/space_rules.h"

#include <algorithm>
#include <map>

#include "i18n/i18n.h"

namespace space {

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

constexpr std::uint64_t div_ceil(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }
constexpr std::uint64_t round_up(std::uint64_t a, std::uint64_t b) { return div_ceil(a, b) * b; }

bool is_ext(FsType fs) { return fs == FsType::Ext4 || fs == FsType::Ext3; }

// The kinds a mount point can be made as: the LVM kinds are written into fstab and made as ext4.
FsType made_as(FsType fs) { return fs == FsType::LvmPv || fs == FsType::LvmLv ? FsType::Ext4 : fs; }

// ---- ext3 and ext4, as mke2fs 1.47 lays them out --------------------------------------------
//
// mke2fs picks its usage type by size (/etc/mke2fs.conf): "floppy" below 3 MiB, "small" below
// 512 MiB (1 KiB blocks, an inode per 4 KiB), the default below 4 TiB (4 KiB blocks, an inode per
// 16 KiB), "big" and "huge" beyond (an inode per 32 and 64 KiB). The layout below follows
// ext2fs_initialize: groups of 8 × block-size blocks, a last group too small for its own metadata
// dropped, the inodes per group filling whole inode-table blocks, the superblock, the group
// descriptors and the blocks reserved for online growth (resize_inode) in groups 0, 1 and the
// powers of 3, 5 and 7, two bitmaps and the inode table in every group, the journal by size,
// the root directory, lost+found and the resize inode's block. Against the real mkfs.ext4 on 80
// sizes from 3 MiB to 290 GiB it gives f_bfree exactly (and fewer blocks on a few sizes where
// mke2fs keeps a last group this drops); ext3's block-mapped journal adds its indirect blocks.

struct ExtLayout {
    std::uint32_t block = 4096;
    std::uint64_t blocks = 0;
    std::uint64_t free_blocks = 0;
    std::uint64_t inodes = 0;
};

constexpr std::uint64_t kExtInodeSize = 256;
// Inodes 1 to 10 are the file system's own, 11 is lost+found.
constexpr std::uint64_t kExtFirstFreeInode = 11;

std::uint64_t ext_journal_blocks(std::uint64_t blocks) {
    if (blocks < 2048) return 0;
    static constexpr std::uint64_t limits[][2] = {{32768, 1024},        {256 * 1024, 4096},    {512 * 1024, 8192},
                                                  {4096 * 1024, 16384}, {8192 * 1024, 32768},  {16384 * 1024, 65536},
                                                  {32768 * 1024, 131072}};
    for (const auto& l : limits)
        if (blocks < l[0]) return l[1];
    return 262144;
}

bool ext_group_has_backup(std::uint64_t g) {
    if (g <= 1) return true;
    for (std::uint64_t base : {3, 5, 7}) {
        std::uint64_t p = base;
        while (p < g) p *= base;
        if (p == g) return true;
    }
    return false;
}

// The indirect blocks of an ext3 (block-mapped) file of n blocks: 12 direct pointers, then
// single, double and triple indirect blocks of block/4 pointers each.
std::uint64_t ext_indirect_blocks(std::uint64_t n, std::uint64_t block) {
    const std::uint64_t ptrs = block / 4;
    if (n <= 12) return 0;
    n -= 12;
    std::uint64_t extra = 1;
    if (n <= ptrs) return extra;
    n -= ptrs;
    const std::uint64_t p2 = ptrs * ptrs;
    extra += 1 + div_ceil(std::min(n, p2), ptrs);
    if (n <= p2) return extra;
    n -= p2;
    return extra + 1 + div_ceil(n, p2) + div_ceil(n, ptrs);
}

ExtLayout ext_layout(std::uint64_t bytes, bool ext4) {
    ExtLayout l;
    const std::uint64_t megs = bytes / kMiB;
    std::uint64_t ratio = 16384;
    l.block = 4096;
    if (megs < 3) {
        l.block = 1024;
        ratio = 8192;
    } else if (megs < 512) {
        l.block = 1024;
        ratio = 4096;
    } else if (megs >= 16 * 1024 * 1024) {
        ratio = 65536;
    } else if (megs >= 4 * 1024 * 1024) {
        ratio = 32768;
    }
    const std::uint64_t b = l.block;
    std::uint64_t blocks = bytes / b;
    const std::uint64_t first = b == 1024 ? 1 : 0;
    const std::uint64_t per_group = 8 * b;
    const std::uint64_t desc_per_block = b / (ext4 ? 64 : 32);  // ext4 has 64bit
    const std::uint64_t wanted_inodes = bytes / ratio;
    if (blocks <= first + 64) return l;

    std::uint64_t groups = 0, table_blocks = 0, inodes_per_group = 0, gdt = 0, reserved_gdt = 0;
    for (;;) {
        groups = div_ceil(blocks - first, per_group);
        const std::uint64_t ipg = div_ceil(wanted_inodes, groups);
        table_blocks = div_ceil(ipg * kExtInodeSize, b);
        inodes_per_group = (table_blocks * b / kExtInodeSize) & ~std::uint64_t{7};
        table_blocks = div_ceil(inodes_per_group * kExtInodeSize, b);
        gdt = div_ceil(groups, desc_per_block);
        std::uint64_t max_blocks = 0xffffffffULL;
        if (blocks < max_blocks / 1024) max_blocks = blocks * 1024;
        const std::uint64_t growth = div_ceil(div_ceil(max_blocks - first, per_group), desc_per_block);
        reserved_gdt = std::min(growth > gdt ? growth - gdt : 0, b / 4);
        const std::uint64_t rem = (blocks - first) % per_group;
        const std::uint64_t overhead = 3 + table_blocks + reserved_gdt + (ext_group_has_backup(groups - 1) ? gdt : 0);
        if (rem != 0 && rem < overhead + 50 && groups > 1) {
            blocks -= rem;
            continue;
        }
        break;
    }
    std::uint64_t used = first + groups * (2 + table_blocks);
    for (std::uint64_t g = 0; g < groups; ++g)
        if (ext_group_has_backup(g)) used += 1 + gdt + reserved_gdt;
    const std::uint64_t journal = ext_journal_blocks(blocks);
    used += journal;
    if (ext4) {
        if (div_ceil(journal, 32768) > 4) used += 1;  // the journal's extents need an index block
    } else {
        used += ext_indirect_blocks(journal, b);
    }
    used += 1;                    // the root directory
    used += b == 1024 ? 12 : 4;   // lost+found, made 12 or 16 KiB
    used += 1;                    // the resize inode's double-indirect block
    l.blocks = blocks;
    l.free_blocks = blocks > used ? blocks - used : 0;
    l.inodes = inodes_per_group * groups;
    return l;
}

// The clusters ext4 keeps for metadata that must not fail (extent splits, unwritten-extent
// conversion), usable by no one, root included: statvfs's f_bfree still counts them. Measured
// here (/sys/fs/ext4/DEV/reserved_clusters): 2 % of the blocks up to 4096, or from 8 GiB on
// (blocks − 5 % root reserve) / 256 up to 131072. Older kernels keep only the first figure; the
// larger of the two holds on both.
std::uint64_t ext4_reserved_clusters(std::uint64_t blocks) {
    const std::uint64_t small = std::min<std::uint64_t>(blocks / 50, 4096);
    const std::uint64_t root_reserve = blocks / 20;
    const std::uint64_t large = std::min<std::uint64_t>((blocks - root_reserve) / 256, 131072);
    return std::max(small, large);
}

// An ext directory of `names` entries: 8 bytes of header and the name, in 4-byte steps, after
// "." and ".."; with metadata_csum (ext4) a 12-byte tail in every block. One block while it
// fits; past that dir_index makes it a hashed tree whose leaves split in halves and fill to
// about two thirds, under a root block (and an index level for the largest).
std::uint64_t ext_directory_blocks(const Entry& e, std::uint64_t b, bool ext4) {
    const std::uint64_t usable = b - (ext4 ? 12 : 0);
    const std::uint64_t entries = e.names * 11 + e.name_bytes;  // 8 + name, up to 3 of padding
    if (24 + entries <= usable) return 1;
    const std::uint64_t leaves = div_ceil(entries * 3, (usable - 8) * 2);
    const std::uint64_t root_slots = (b - 40) / 8;
    const std::uint64_t index = leaves > root_slots ? div_ceil(leaves, (b - 16) / 8) : 0;
    return 1 + leaves + index;
}

Cost ext_cost(const NewFs& fs, const Entry& e) {
    const bool ext4 = fs.fs == FsType::Ext4;
    const std::uint64_t b = fs.block;
    switch (e.kind) {
        case EntryKind::File: {
            const std::uint64_t n = div_ceil(e.size, b);
            std::uint64_t meta = 0;
            if (ext4) {
                // Four extents fit the inode; an extent covers at most one group's worth of
                // blocks (32768 at 4 KiB, the group boundary at 1 KiB), more under fragmentation.
                const std::uint64_t extents = div_ceil(n, std::min<std::uint64_t>(32768, 8 * b));
                if (extents > 4) meta = div_ceil(extents, (b - 12) / 12);
            } else {
                meta = ext_indirect_blocks(n, b);
            }
            return {(n + meta) * b, 0};
        }
        case EntryKind::Directory: return {ext_directory_blocks(e, b, ext4) * b, 0};
        // Targets shorter than the 60 bytes of the inode's block map stay in the inode.
        case EntryKind::Symlink: return {e.size < 60 ? 0 : b, 0};
        case EntryKind::Special: return {};
    }
    return {};
}

// ---- XFS, as mkfs.xfs 6.1 makes it -------------------------------------------------------
//
// 4 KiB blocks, 512-byte inodes, no file system below 300 MiB. Measured from 300 MiB to 1 TiB,
// f_bfree is the blocks less an internal log of blocks/2048 (64 MiB to 2 GiB), the reserve pool
// the kernel keeps (5 % up to 8192 blocks) and the per-group headers, free-space and inode trees
// and the per-group reservations for reflink's tree, which grow to 0.697 % of the blocks.

constexpr std::uint64_t kXfsMinimum = 300 * kMiB;
constexpr std::uint64_t kXfsInodeSize = 512;
// The inode's literal area after the 176-byte core of a v5 inode: short directories, short
// link targets and the first extents stay there.
constexpr std::uint64_t kXfsInodeRoom = kXfsInodeSize - 176;

std::uint64_t xfs_free_blocks(std::uint64_t bytes) {
    if (bytes < kXfsMinimum) return 0;
    const std::uint64_t blocks = bytes / 4096;
    const std::uint64_t log = std::clamp<std::uint64_t>(blocks / 2048, 16384, 524288);
    const std::uint64_t pool = std::min<std::uint64_t>(blocks / 20, 8192);
    const std::uint64_t groups_and_trees = div_ceil(blocks * 7, 1000);
    const std::uint64_t used = log + pool + groups_and_trees;
    return blocks > used ? blocks - used : 0;
}

// An XFS directory: in the inode while its short form fits (entries of name + 8 bytes after a
// 10-byte header); else one 4 KiB block holding data entries (name + 12 bytes, in 8-byte steps)
// and their 8-byte hash entries; else data blocks filled in order, hash leaves that split to
// about half full, a free-space index block and a node block above the leaves.
std::uint64_t xfs_directory_bytes(const Entry& e) {
    const std::uint64_t short_form = 10 + e.names * 8 + e.name_bytes;
    if (short_form <= kXfsInodeRoom) return 0;
    const std::uint64_t data = e.names * 19 + e.name_bytes + 32;  // 12 + name, up to 7 of padding; . and ..
    const std::uint64_t hash = (e.names + 2) * 8;
    if (64 + data + hash + 8 <= 4096) return 4096;
    const std::uint64_t data_blocks = div_ceil(data, 4096 - 64);
    const std::uint64_t leaf_blocks = div_ceil(hash * 2, 4096 - 64);
    return (data_blocks + leaf_blocks + 2) * 4096;
}

Cost xfs_cost(const Entry& e) {
    std::uint64_t bytes = kXfsInodeSize;
    switch (e.kind) {
        case EntryKind::File: {
            const std::uint64_t n = div_ceil(e.size, 4096);
            bytes += n * 4096;
            // About 21 extents of up to 8 GiB fit the inode; more go to a tree of 4 KiB blocks.
            const std::uint64_t extents = div_ceil(n, std::uint64_t{1} << 21);
            if (extents > kXfsInodeRoom / 16) bytes += div_ceil(extents, 254) * 4096;
            break;
        }
        case EntryKind::Directory: bytes += xfs_directory_bytes(e); break;
        case EntryKind::Symlink: bytes += e.size <= kXfsInodeRoom ? 0 : 4096; break;
        case EntryKind::Special: break;
    }
    return {bytes, 0};
}

// ---- btrfs, as mkfs.btrfs 6.2 makes it on one device ------------------------------------
//
// mkfs leaves the first MiB alone and makes a system chunk of 8 MiB and a metadata chunk, both
// mirrored on the device (DUP), and a data chunk of 8 MiB. The metadata chunk, measured from
// 109 MiB to 1 TiB: 5 % of the device in 64 KiB steps, at least 32 MiB; 256 MiB once a tenth of
// the device reaches 256 MiB; 1 GiB beyond 50 GiB. Data takes the rest, in chunks the kernel
// cuts to what is left; metadata beyond the first chunk takes mirrored chunks out of the same
// room. The kernel keeps a global reserve in metadata (5.5 MiB on a new file system, growing
// with the extent and checksum trees).

constexpr std::uint64_t kBtrfsFixed = kMiB + 2 * 8 * kMiB;

std::uint64_t btrfs_metadata_chunk(std::uint64_t bytes) {
    const std::uint64_t largest = bytes > 50 * kGiB ? kGiB : 256 * kMiB;
    if (bytes / 10 >= largest) return largest;
    return std::max<std::uint64_t>(32 * kMiB, bytes / 20 / (64 * kKiB) * (64 * kKiB));
}

// Items in 16 KiB leaves, each behind a 25-byte header: an inode item of 160 bytes; per name a
// directory item and a directory index of 30 bytes and the name, and the inode's back reference
// of 10 bytes and the name; a file of up to 2048 bytes (max_inline) inline in a 21-byte extent
// item, as is a link's target; a larger one in 4 KiB sectors with, per extent (counted per
// 8 MiB written), a file extent item of 53 bytes and an extent item with its reference of 53, and
// a 4-byte checksum per sector. Leaves are counted at four fifths full (a copy inserts mostly in
// key order; measured, the trees of the copies came to 1.05 to 1.1 times the items).
constexpr std::uint64_t kBtrfsItem = 25;
constexpr std::uint64_t kBtrfsMaxInline = 2048;

Cost btrfs_cost(const Entry& e) {
    std::uint64_t items = kBtrfsItem + 160;
    std::uint64_t data = 0;
    switch (e.kind) {
        case EntryKind::File:
            if (e.size == 0) break;
            if (e.size <= kBtrfsMaxInline) {
                items += kBtrfsItem + 21 + e.size;
            } else {
                const std::uint64_t sectors = div_ceil(e.size, 4096);
                const std::uint64_t extents = 1 + e.size / (8 * kMiB);
                data = sectors * 4096;
                items += extents * (2 * kBtrfsItem + 53 + 53) + sectors * 4 + kBtrfsItem;
            }
            break;
        case EntryKind::Directory: items += e.names * (3 * kBtrfsItem + 30 + 30 + 10) + 3 * e.name_bytes; break;
        case EntryKind::Symlink: items += kBtrfsItem + 21 + e.size; break;
        case EntryKind::Special: break;
    }
    return {data, div_ceil(items * 5, 4)};
}

// The global reserve follows the extent, checksum and root trees, an eighth or so of the rest.
std::uint64_t btrfs_global_reserve(std::uint64_t metadata) { return std::max<std::uint64_t>(6 * kMiB, metadata / 8); }

// ---- FAT32, as mkfs.fat 4.2 makes it -------------------------------------------------------
//
// 512-byte sectors, 32 reserved ones (padded to the cluster), two FATs of 4 bytes per cluster
// rounded to the cluster, and the cluster by size as mkfs.fat picks it for -F32: 512 bytes up to
// 260 MiB, 4 KiB up to 8 GiB, 8 KiB to 16 GiB, 16 KiB to 32 GiB, 32 KiB beyond. The root
// directory takes one cluster. Against the boot sector and FSInfo of the real mkfs.fat on 27
// sizes from 32 MiB to 195 GiB this counts 3 to 136 clusters (at most 68 KiB) fewer than it
// leaves free, never more.

std::uint64_t fat_sectors_per_cluster(std::uint64_t bytes) {
    if (bytes <= 260 * kMiB) return 1;
    if (bytes <= 8 * kGiB) return 8;
    if (bytes <= 16 * kGiB) return 16;
    if (bytes <= 32 * kGiB) return 32;
    return 64;
}

std::uint64_t fat_free_clusters(std::uint64_t bytes) {
    const std::uint64_t spc = fat_sectors_per_cluster(bytes);
    const std::uint64_t sectors = bytes / 512;
    const std::uint64_t fat = round_up(div_ceil((sectors / spc + 2) * 4, 512), spc);
    // mkfs.fat also aligns the data area and trims the total to it: a few clusters.
    const std::uint64_t overhead = round_up(32, spc) + 2 * fat + 8 * spc;
    if (sectors <= overhead) return 0;
    const std::uint64_t clusters = (sectors - overhead) / spc;
    return clusters > 1 ? clusters - 1 : 0;
}

// Every name takes a 32-byte entry and, written as a long name, one more per 13 characters.
Cost fat_cost(const NewFs& fs, const Entry& e) {
    switch (e.kind) {
        case EntryKind::File: return {round_up(e.size, fs.block), 0};
        case EntryKind::Directory: return {round_up(32 * (2 + 2 * e.names) + 32 * div_ceil(e.name_bytes, 13), fs.block), 0};
        case EntryKind::Symlink:
        case EntryKind::Special: return {};  // FAT cannot hold them; the copy fails on them, not on space
    }
    return {};
}

// ---- NTFS, as mkfs.ntfs (ntfs-3g 2022.10) makes it -----------------------------------------
//
// 4 KiB clusters to 16 TiB. What mkfs.ntfs -f leaves free, read with ntfsinfo from 2 MiB to
// 256 GiB, is the volume less its log file (1/200 of it, 2 to 64 MiB), the cluster bitmap (a
// bit per cluster) and under a MiB of system files; the rule takes 2.5 MiB at least for the log
// and a whole MiB for the rest. The copy goes through ntfs-3g, whose writes were measured only
// on small trees, so the cost is counted generously: a 1 KiB file record for every entry (the
// MFT grows into the free space), a file's data in whole clusters unless it is short enough
// to stay in its record, and a directory's index in 4 KiB blocks at half their room once it
// leaves the record.

std::uint64_t ntfs_free_bytes(std::uint64_t bytes) {
    const std::uint64_t log = std::clamp<std::uint64_t>(bytes / 200, 5 * kMiB / 2, 64 * kMiB);
    const std::uint64_t used = log + bytes / 32768 + kMiB + 4096;
    return bytes > used ? (bytes - used) / 4096 * 4096 : 0;
}

Cost ntfs_cost(const Entry& e) {
    std::uint64_t bytes = kKiB;
    // Short data stays in the file record beside the names and times.
    if (e.kind == EntryKind::File && e.size > 256) bytes += round_up(e.size, 4096);
    if (e.kind == EntryKind::Directory) {
        const std::uint64_t index = e.names * 82 + 2 * e.name_bytes;  // UTF-16 names
        if (index > 512) bytes += round_up(index * 2, 4096);
    }
    return {bytes, 0};
}

}  // namespace

// ---- the containers ---------------------------------------------------------------------

std::uint64_t luks2_payload_bytes(std::uint64_t partition_bytes) {
    if (partition_bytes <= kLuks2DataOffset) return 0;
    return (partition_bytes - kLuks2DataOffset) / 4096 * 4096;
}

// ---- the file system ---------------------------------------------------------------------

NewFs new_fs(FsType fs, std::uint64_t device_bytes) {
    NewFs n;
    n.fs = made_as(fs);
    n.bytes = device_bytes;
    if (is_ext(n.fs)) n.block = device_bytes / kMiB < 512 ? 1024 : 4096;
    if (n.fs == FsType::Fat32) n.block = static_cast<std::uint32_t>(fat_sectors_per_cluster(device_bytes) * 512);
    return n;
}

NewFs new_fs(const Mount& mount) {
    return new_fs(mount.fs, mount.encrypted ? luks2_payload_bytes(mount.device_bytes) : mount.device_bytes);
}

Cost entry_cost(const NewFs& fs, const Entry& entry) {
    switch (fs.fs) {
        case FsType::Ext4:
        case FsType::Ext3: return ext_cost(fs, entry);
        case FsType::Xfs: return xfs_cost(entry);
        case FsType::Btrfs: return btrfs_cost(entry);
        case FsType::Fat32: return fat_cost(fs, entry);
        case FsType::Ntfs: return ntfs_cost(entry);
        case FsType::Swap:
        case FsType::LvmPv:
        case FsType::LvmLv: return {};
    }
    return {};
}

Capacity capacity(const NewFs& fs) {
    switch (fs.fs) {
        case FsType::Ext4:
        case FsType::Ext3: {
            const ExtLayout l = ext_layout(fs.bytes, fs.fs == FsType::Ext4);
            std::uint64_t free = l.free_blocks;
            if (fs.fs == FsType::Ext4) free -= std::min(free, ext4_reserved_clusters(l.blocks));
            return {free * l.block, l.inodes > kExtFirstFreeInode ? l.inodes - kExtFirstFreeInode : 0};
        }
        case FsType::Xfs: return {xfs_free_blocks(fs.bytes) * 4096, std::nullopt};
        case FsType::Btrfs: return {fs.bytes > kBtrfsFixed ? fs.bytes - kBtrfsFixed : 0, std::nullopt};
        case FsType::Fat32: return {fat_free_clusters(fs.bytes) * fs.block, std::nullopt};
        case FsType::Ntfs: return {ntfs_free_bytes(fs.bytes), std::nullopt};
        case FsType::Swap:
        case FsType::LvmPv:
        case FsType::LvmLv: return {};
    }
    return {};
}

std::uint64_t bytes_required(const NewFs& fs, const Need& need) {
    switch (fs.fs) {
        case FsType::Ext4:
        case FsType::Ext3:
            // A file system a few hundred blocks from full can already refuse a write (the
            // delayed allocation's reservations and the switch to direct allocation).
            return need.bytes + need.bytes / 100 + 2 * kMiB;
        // Inodes come in chunks of 64 per allocation group, and delayed allocation reserves
        // room for extent trees until the data is written.
        case FsType::Xfs: return need.bytes + need.bytes / 100 + 2 * kMiB;
        case FsType::Btrfs: {
            // Metadata is mirrored, and the kernel takes chunks for it while the reservations
            // of the writes in flight, far larger than what they end up using, pass 80 % of
            // what it has, before the data has claimed its room: copies of /usr/share and of a
            // tree of 33,000 small files onto file systems sized near their need ended with
            // their metadata chunks holding 1.4 to 2.1 times what they used, and a copy of
            // /usr/share whose metadata took 1.67 and 2.0 times failed for want of data room.
            // Twice the count (which runs 1.14 times what the trees use) holds in every case.
            const std::uint64_t wanted = (need.metadata + btrfs_global_reserve(need.metadata)) * 2;
            const std::uint64_t metadata = std::max(btrfs_metadata_chunk(fs.bytes), wanted);
            return need.bytes + need.bytes / 100 + 2 * metadata + 2 * kMiB;
        }
        // FAT has no metadata to grow; NTFS grows its file table into the free space.
        case FsType::Fat32:
        case FsType::Ntfs: return need.bytes + need.bytes / 100 + kMiB;
        case FsType::Swap:
        case FsType::LvmPv:
        case FsType::LvmLv: return need.bytes;
    }
    return need.bytes;
}

// ---- the mount points of a layout --------------------------------------------------------

std::vector<Mount> plan_mounts(const PartitionPlan& plan, const DiskShape& shape) {
    std::vector<Mount> mounts;
    const auto extents = plan_extents(plan, shape);
    const std::uint64_t sector = shape.geometry.logical_sector;
    const auto& root = extents.back();
    // The partitioning job encrypts only with a passphrase; the check before it refuses the rest.
    if (root) mounts.push_back({"/", FsType::Ext4, root->sectors() * sector, plan.encrypt && !plan.luks_password.empty()});
    if (plan.efi_mb != 0 && extents.front())
        mounts.push_back({"/boot/efi", FsType::Fat32, extents.front()->sectors() * sector, false});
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
            if (bytes[i]) mounts.push_back({"/", rows[i].fs, *bytes[i], rows[i].encrypt});
        }
    for (std::size_t i = 0; i < volumes.size() && !root; ++i)
        if (volumes[i].mount_point == "/") {
            root = true;
            if (volume_bytes[i]) mounts.push_back({"/", volumes[i].fs, *volume_bytes[i], false});
        }
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].mount_point != "/" && wanted(rows[i].mount_point, rows[i].fs) && row_has_own_file_system(rows[i]) &&
            bytes[i])
            mounts.push_back({rows[i].mount_point, rows[i].fs, *bytes[i], rows[i].encrypt});
    for (std::size_t i = 0; i < volumes.size(); ++i)
        if (volumes[i].mount_point != "/" && wanted(volumes[i].mount_point, volumes[i].fs) && volume_bytes[i])
            mounts.push_back({volumes[i].mount_point, volumes[i].fs, *volume_bytes[i], false});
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
        if (room.inodes && it->inodes + 64 > *room.inodes)
            return Shortfall{m.mount_point, true, it->inodes + 64, *room.inodes};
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
