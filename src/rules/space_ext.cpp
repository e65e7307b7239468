// The space rule of ext3 and ext4, as mke2fs 1.47 lays them out.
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
// mke2fs makes no block smaller than the device's logical sector and keeps the type's inode
// ratio: on 4096-byte sectors 4 KiB blocks at every size, below 512 MiB with an inode per 4 KiB
// (the inode tables take a sixteenth of the device). Against the real mkfs.ext4 and mkfs.ext3 on
// loop devices of 4096-byte sectors at 39 sizes from 1 MiB to 20 GiB it gives f_bfree (less
// ext4's reserved clusters) and the free inodes exactly, and on 2048-byte sectors too.
#include <algorithm>

#include "rules/space_kinds.h"

namespace space::detail {

namespace {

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

// The inode ratio of the usage type mke2fs picks by size, whatever block the sector makes.
std::uint64_t ext_inode_ratio(std::uint64_t bytes) {
    const std::uint64_t megs = bytes / kMiB;
    if (megs < 3) return 8192;
    if (megs < 512) return 4096;
    if (megs >= 16 * 1024 * 1024) return 65536;
    if (megs >= 4 * 1024 * 1024) return 32768;
    return 16384;
}

ExtLayout ext_layout(std::uint64_t bytes, std::uint32_t sector, bool ext4) {
    ExtLayout l;
    l.block = ext_block(bytes, sector);
    const std::uint64_t ratio = std::max<std::uint64_t>(ext_inode_ratio(bytes), l.block);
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
    used += std::min<std::uint64_t>(12, 16384 / b);  // lost+found: 16 KiB in its 12 direct blocks at most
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

}  // namespace

std::uint32_t ext_block(std::uint64_t bytes, std::uint32_t sector) {
    const std::uint32_t block = bytes / kMiB < 512 ? 1024 : 4096;
    return std::max(block, sector);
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

Capacity ext_capacity(const NewFs& fs) {
    const ExtLayout l = ext_layout(fs.bytes, fs.sector, fs.fs == FsType::Ext4);
    std::uint64_t free = l.free_blocks;
    if (fs.fs == FsType::Ext4) free -= std::min(free, ext4_reserved_clusters(l.blocks));
    return {free * l.block, l.inodes > kExtFirstFreeInode ? l.inodes - kExtFirstFreeInode : 0};
}

// A file system a few hundred blocks from full can already refuse a write (the delayed
// allocation's reservations and the switch to direct allocation).
std::uint64_t ext_required(const NewFs&, const Need& need) { return sat_add(need.bytes, percent(need.bytes) + 2 * kMiB); }

}  // namespace space::detail
