// The space rule of btrfs, as mkfs.btrfs 6.2 makes it on one device and the kernel fills it
// while the copy runs.
//
// mkfs leaves the first MiB alone and makes a system chunk of 8 MiB and a metadata chunk, both
// mirrored on the device (DUP), and a data chunk of 8 MiB. The metadata chunk, measured from
// 109 MiB to 1 TiB: 5 % of the device in 64 KiB steps, at least 32 MiB; 256 MiB once a tenth of
// the device reaches 256 MiB; 1 GiB beyond 50 GiB. Everything else is taken by chunks the
// kernel makes as the copy needs them, each cut to what is left: data chunks of a tenth of the
// device rounded up to 16 MiB, at most 1 GiB; metadata chunks of the same tenth, at most 256 MiB
// (1 GiB beyond 50 GiB), mirrored. The kernel keeps a global reserve in metadata, sized to its
// extent, checksum and root trees (5.5 MiB on a new file system).
#include <algorithm>

#include "rules/space_kinds.h"

namespace space::detail {

namespace {

constexpr std::uint64_t kBtrfsFixed = kMiB + 2 * 8 * kMiB;

std::uint64_t btrfs_metadata_chunk(std::uint64_t bytes) {
    const std::uint64_t largest = bytes > 50 * kGiB ? kGiB : 256 * kMiB;
    if (bytes / 10 >= largest) return largest;
    return std::max<std::uint64_t>(32 * kMiB, bytes / 20 / (64 * kKiB) * (64 * kKiB));
}

// The kernel's data chunk on a device of this size, no smaller than it: a tenth of the device
// rounded up to 16 MiB, at most 1 GiB. Counted as a tenth and 16 MiB, so that a larger device
// never needs less.
std::uint64_t btrfs_data_chunk(std::uint64_t bytes) { return std::min(kGiB, bytes / 10 + 16 * kMiB); }

// Items in 16 KiB leaves, each behind a 25-byte header: an inode item of 160 bytes; per name a
// directory item and a directory index of 30 bytes and the name, and the inode's back reference
// of 10 bytes and the name; a file of up to 2048 bytes (max_inline) inline in a 21-byte extent
// item, as is a link's target; a larger one in 4 KiB sectors with, per extent (counted per
// 8 MiB written), a file extent item of 53 bytes and an extent item with its reference of 53, and
// a 4-byte checksum per sector. Leaves are counted at four fifths full. Measured after copies of
// trees of 30,000 to 300,000 files (200 to 1,000 names a directory, names in hash order) and of
// /usr: the file system tree's leaves were 85 to 94 % full, the extent and checksum trees' 98 %,
// and the count came to 1.08 to 1.19 times what the trees took.
constexpr std::uint64_t kBtrfsItem = 25;
constexpr std::uint64_t kBtrfsMaxInline = 2048;

// The global reserve follows the extent and checksum trees: measured 5 MiB for trees of inlined
// files, 13 to 23 MiB for 160,000 to 300,000 files with data, 47 MiB with 34 GiB of data
// (its checksums alone 36 MiB).
std::uint64_t btrfs_global_reserve(const Need& need) {
    return std::max<std::uint64_t>(6 * kMiB, sat_add(need.metadata / 16, need.bytes / 1024));
}

}  // namespace

Cost btrfs_cost(const NewFs&, const Entry& e) {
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

Capacity btrfs_capacity(const NewFs& fs) { return {fs.bytes > kBtrfsFixed ? fs.bytes - kBtrfsFixed : 0, std::nullopt}; }

std::uint64_t btrfs_required(const NewFs& fs, const Need& need) {
    // What metadata must hold at its fullest: the trees, the global reserve, and room for the
    // reservations of the writes in flight (the count runs a tenth or more above what the trees
    // take). mkfs's chunk holds it, or the kernel must add chunks during the copy.
    const std::uint64_t wanted = sat_add(need.metadata, btrfs_global_reserve(need));
    const std::uint64_t first = btrfs_metadata_chunk(fs.bytes);
    const std::uint64_t metadata = std::max(first, wanted);
    // Once metadata fills four fifths of its chunks the kernel adds one, if the data chunks have
    // left room for it. Where metadata never must grow, data takes the rest to the last MiB:
    // copies at that edge (4.5 GiB of large files alone; 100,000 and 190,000 small files after
    // 3 GiB of large ones; /usr) succeeded in every run. Where it must grow, the data chunks must
    // not have taken its room, and they take room ahead of the data: the large files met first
    // make new chunks while their writeback is in flight, for extents that do not fit the gaps of
    // the last ones, and each class of extent size (below 128 KiB, below 8 MiB, larger) gets
    // chunks of its own, which the others do not use while chunks can still be made (kernel 6.3
    // on). On kernel 7.3, trees of 30,000 to 300,000 small files after 100 MiB to 32 GiB of large
    // files, onto 300 MiB to 40 GiB, ended with up to 3.1 data chunks allocated beyond their
    // data; where that left metadata no room, the copy crawled for many minutes with 1 MiB
    // unallocated and metadata 90 to 95 % used, and failed with "No space left on device". The
    // other way round, metadata takes whole chunks while there is room, up to four times what it
    // uses, and the data then lacks it (on Debian's 6.1 as well, whose data takes less ahead).
    // Where metadata must grow, 3.25 data chunks are kept for the one to take ahead of the other.
    const std::uint64_t ahead = wanted * 5 >= first * 4 ? btrfs_data_chunk(fs.bytes) * 13 / 4 : 0;
    return sat_add(sat_add(need.bytes, percent(need.bytes)), sat_add(sat_add(sat_mul(metadata, 2), 2 * kMiB), ahead));
}

}  // namespace space::detail
