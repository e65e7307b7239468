// The space rule of XFS, as mkfs.xfs 6.1 makes it.
//
// 4 KiB blocks, 512-byte inodes, no file system below 300 MiB. Measured from 300 MiB to 1 TiB,
// f_bfree is the blocks less an internal log of blocks/2048 (64 MiB to 2 GiB), the reserve pool
// the kernel keeps (5 % up to 8192 blocks) and the per-group headers, free-space and inode trees
// and the per-group reservations for reflink's tree, which grow to 0.697 % of the blocks.
#include <algorithm>

#include "rules/space_kinds.h"

namespace space::detail {

namespace {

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

}  // namespace

Cost xfs_cost(const NewFs&, const Entry& e) {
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

Capacity xfs_capacity(const NewFs& fs) { return {xfs_free_blocks(fs.bytes) * 4096, std::nullopt}; }

// Inodes come in chunks of 64 per allocation group, and delayed allocation reserves room for
// extent trees until the data is written.
std::uint64_t xfs_required(const NewFs&, const Need& need) { return sat_add(need.bytes, percent(need.bytes) + 2 * kMiB); }

}  // namespace space::detail
