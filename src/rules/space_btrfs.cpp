// The space rule of btrfs, as mkfs.btrfs 6.2 makes it on one device.
//
// mkfs leaves the first MiB alone and makes a system chunk of 8 MiB and a metadata chunk, both
// mirrored on the device (DUP), and a data chunk of 8 MiB. The metadata chunk, measured from
// 109 MiB to 1 TiB: 5 % of the device in 64 KiB steps, at least 32 MiB; 256 MiB once a tenth of
// the device reaches 256 MiB; 1 GiB beyond 50 GiB. Data takes the rest, in chunks the kernel
// cuts to what is left; metadata beyond the first chunk takes mirrored chunks out of the same
// room. The kernel keeps a global reserve in metadata (5.5 MiB on a new file system, growing
// with the extent and checksum trees).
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

// Items in 16 KiB leaves, each behind a 25-byte header: an inode item of 160 bytes; per name a
// directory item and a directory index of 30 bytes and the name, and the inode's back reference
// of 10 bytes and the name; a file of up to 2048 bytes (max_inline) inline in a 21-byte extent
// item, as is a link's target; a larger one in 4 KiB sectors with, per extent (counted per
// 8 MiB written), a file extent item of 53 bytes and an extent item with its reference of 53, and
// a 4-byte checksum per sector. Leaves are counted at four fifths full (a copy inserts mostly in
// key order; measured, the trees of the copies came to 1.05 to 1.1 times the items).
constexpr std::uint64_t kBtrfsItem = 25;
constexpr std::uint64_t kBtrfsMaxInline = 2048;

// The global reserve follows the extent, checksum and root trees, an eighth or so of the rest.
std::uint64_t btrfs_global_reserve(std::uint64_t metadata) { return std::max<std::uint64_t>(6 * kMiB, metadata / 8); }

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
    // Metadata is mirrored, and the kernel takes chunks for it while the reservations of the
    // writes in flight, far larger than what they end up using, pass 80 % of what it has,
    // before the data has claimed its room: copies of /usr/share and of a tree of 33,000 small
    // files onto file systems sized near their need ended with their metadata chunks holding
    // 1.4 to 2.1 times what they used, and a copy of /usr/share whose metadata took 1.67 and
    // 2.0 times failed for want of data room. Twice the count (which runs 1.14 times what the
    // trees use) holds in every case.
    const std::uint64_t wanted = sat_mul(sat_add(need.metadata, btrfs_global_reserve(need.metadata)), 2);
    const std::uint64_t metadata = std::max(btrfs_metadata_chunk(fs.bytes), wanted);
    return sat_add(sat_add(need.bytes, percent(need.bytes)), sat_add(sat_mul(metadata, 2), 2 * kMiB));
}

}  // namespace space::detail
