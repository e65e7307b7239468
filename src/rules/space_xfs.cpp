// The space rule of XFS, as mkfs.xfs 6.1 makes it and the kernel fills it.
//
// 4 KiB blocks, 512-byte inodes, no file system below 300 MiB. Measured from 300 MiB to 5.7 TiB,
// f_bfree is the blocks less an internal log of blocks/2048 (64 MiB to 2 GiB), the reserve pool
// the kernel keeps (5 % up to 8192 blocks) and the per-group headers, free-space and inode trees
// and the per-group reservations for reflink's tree, which grow to 0.697 % of the blocks. On
// 4096-byte logical sectors each group's four header sectors take a block each, 3 blocks more a
// group than on 512-byte sectors, where they share one; the log and everything else are the same.
#include <algorithm>

#include "rules/space_kinds.h"

namespace space::detail {

namespace {

constexpr std::uint64_t kXfsMinimum = 300 * kMiB;
constexpr std::uint64_t kXfsBlock = 4096;
constexpr std::uint64_t kXfsInodeSize = 512;
// The inode's literal area after the 176-byte core of a v5 inode: short directories, short
// link targets and the first extents stay there.
constexpr std::uint64_t kXfsInodeRoom = kXfsInodeSize - 176;

// Four groups on one device below 4 TiB; beyond, groups of the largest size, 2^28 - 1 blocks.
std::uint64_t xfs_groups(std::uint64_t blocks) {
    constexpr std::uint64_t largest = (std::uint64_t{1} << 28) - 1;
    return blocks < (std::uint64_t{1} << 28) ? 4 : div_ceil(blocks, largest);
}

std::uint64_t xfs_free_blocks(const NewFs& fs) {
    if (fs.bytes < kXfsMinimum) return 0;
    const std::uint64_t blocks = fs.bytes / kXfsBlock;
    const std::uint64_t log = std::clamp<std::uint64_t>(blocks / 2048, 16384, 524288);
    const std::uint64_t pool = std::min<std::uint64_t>(blocks / 20, 8192);
    const std::uint64_t groups_and_trees = div_ceil(blocks * 7, 1000);
    const std::uint64_t header_blocks = (div_ceil(4 * std::uint64_t{fs.sector}, kXfsBlock) - 1) * xfs_groups(blocks);
    const std::uint64_t used = log + pool + groups_and_trees + header_blocks;
    return blocks > used ? blocks - used : 0;
}

// The inodes the kernel surely hands out: imaxpct of the blocks (25 % below 1 TiB, 5 % below
// 50 TiB, 1 % beyond), in whole chunks of 64 inodes (8 blocks), as statvfs's f_files shows after
// mkfs, of which the root directory and the two real-time inodes take 3. The kernel refuses a new
// chunk once fewer than 64 inodes are left below that limit, and where it allocates chunks in
// sparse parts of 32 its count can stop up to 63 short of it: made until refused on 300 MiB, the
// kernel gave 153,565 to 153,853 against f_ffree's 153,597 (its count is kept per CPU and read
// loosely, so it mostly gives a few more).
std::uint64_t xfs_free_inodes(const NewFs& fs) {
    if (fs.bytes < kXfsMinimum) return 0;
    const std::uint64_t blocks = fs.bytes / kXfsBlock;
    const std::uint64_t tib = (std::uint64_t{1} << 40) / kXfsBlock;
    const std::uint64_t percent = blocks < tib ? 25 : blocks < 50 * tib ? 5 : 1;
    const std::uint64_t chunks = blocks * percent / 100 / 8;
    return chunks * 64 - 3 - 63;
}

// What delayed allocation holds for a file's data from its write until the kernel writes it back:
// its blocks and, for each extent of up to 2^21 blocks, the extent tree it could need at worst
// (xfs_bmap_worst_indlen): a leaf per 251 blocks, a node per 251 leaves and so on, and at least the
// tree's 5 levels. The kernel writes back on its own only data older than 30 s (by default) or once
// a tenth of the memory is dirty, and the copy writes faster, so at its end every file it wrote may
// still be held so. Once the holds reach the free space, each write and each new file makes the
// kernel write everything back and try again, but a rename or a hard link that needs a new
// directory block fails at once (rsync's "rename ... No space left on device"), whatever is free
// once the data is written. Measured (kernel 7.3, 24 GiB of memory, one copy at a time): with files
// of 0 to 8 KiB the free space falls 5.0 blocks a file below what the copy leaves taken. Copies
// failed on sizes the count without this hold accepted: 12,000 such files 20 to a directory on 313
// to 318 MiB (1 run in 5), 40,000 on 352 to 400 MiB (9 runs in 10, up to 14 % free after) and on
// 520 to 862 MiB (1 or 2 runs in 6, up to 45 % free after), /usr/include (8,722 files) on 306 MiB,
// /usr/share (59,139 files) on 1406 MiB (22 % free after). At the rule's edge every copy succeeded
// (11 trees from 300 MiB to 12 GiB, /usr among them, 3 to 15 runs each, either sector), the free
// space falling to 5 to 12 MiB at the least where the tree stayed below the kernel's writeback
// threshold, to 0.4 to 2.3 GiB on larger ones, whose older files the kernel wrote back on the way.
std::uint64_t xfs_delalloc_tree_blocks(std::uint64_t blocks) {
    constexpr std::uint64_t extent = std::uint64_t{1} << 21;
    auto worst = [](std::uint64_t n) {
        constexpr std::uint64_t levels = 5, per_block = 251;
        std::uint64_t total = 0;
        for (std::uint64_t level = 0; level < levels; ++level) {
            n = div_ceil(n, per_block);
            total += n;
            if (n == 1) return total + levels - level - 1;
        }
        return total;
    };
    const std::uint64_t whole = blocks / extent, rest = blocks % extent;
    return whole * worst(extent) + (rest != 0 ? worst(rest) : 0);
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
    if (64 + data + hash + 8 <= kXfsBlock) return kXfsBlock;
    const std::uint64_t data_blocks = div_ceil(data, kXfsBlock - 64);
    const std::uint64_t leaf_blocks = div_ceil(hash * 2, kXfsBlock - 64);
    return (data_blocks + leaf_blocks + 2) * kXfsBlock;
}

}  // namespace

// An entry's inode, its blocks and, for a file, what delayed allocation holds beyond them while
// the copy runs: what the copy needs is what it holds at its end, before the kernel writes back.
Cost xfs_cost(const NewFs&, const Entry& e) {
    std::uint64_t bytes = kXfsInodeSize;
    switch (e.kind) {
        case EntryKind::File: {
            const std::uint64_t n = div_ceil(e.size, kXfsBlock);
            bytes = sat_add(bytes, sat_mul(sat_add(n, xfs_delalloc_tree_blocks(n)), kXfsBlock));
            break;
        }
        case EntryKind::Directory: bytes += xfs_directory_bytes(e); break;
        case EntryKind::Symlink: bytes += e.size <= kXfsInodeRoom ? 0 : kXfsBlock; break;
        case EntryKind::Special: break;
    }
    return {bytes, 0};
}

Capacity xfs_capacity(const NewFs& fs) { return {xfs_free_blocks(fs) * kXfsBlock, xfs_free_inodes(fs)}; }

// The slack near full: the count comes up to 0.25 % short of what the copy takes with rsync's
// temporary names in the directories (/usr/include), and each rename and new file reserves room
// of its own for a moment.
std::uint64_t xfs_required(const NewFs&, const Need& need) { return sat_add(need.bytes, percent(need.bytes) + 2 * kMiB); }

}  // namespace space::detail
