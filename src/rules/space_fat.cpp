// The space rule of FAT32, as mkfs.fat 4.2 makes it.
//
// 512-byte sectors, 32 reserved ones (padded to the cluster), two FATs of 4 bytes per cluster
// rounded to the cluster, and the cluster by size as mkfs.fat picks it for -F32: 512 bytes up to
// 260 MiB, 4 KiB up to 8 GiB, 8 KiB to 16 GiB, 16 KiB to 32 GiB, 32 KiB beyond. The root
// directory takes one cluster. Against the boot sector and FSInfo of the real mkfs.fat on 27
// sizes from 32 MiB to 195 GiB this counts 3 to 136 clusters (at most 68 KiB) fewer than it
// leaves free, never more.
#include <algorithm>

#include "rules/space_kinds.h"

namespace space::detail {

namespace {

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

}  // namespace

std::uint32_t fat_cluster(std::uint64_t bytes, std::uint32_t) {
    return static_cast<std::uint32_t>(fat_sectors_per_cluster(bytes) * 512);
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

Capacity fat_capacity(const NewFs& fs) { return {fat_free_clusters(fs.bytes) * fs.block, std::nullopt}; }

// FAT has no metadata to grow.
std::uint64_t fat_required(const NewFs&, const Need& need) { return sat_add(need.bytes, percent(need.bytes) + kMiB); }

}  // namespace space::detail
