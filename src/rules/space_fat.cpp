// The space rule of FAT32, as mkfs.fat 4.2 makes it.
//
// Sectors of the device's logical size (mkfs.fat asks the device), 32 reserved ones (padded to the
// cluster), two FATs of 4 bytes per cluster rounded to the cluster, and the cluster by the device's
// sector count as mkfs.fat picks it for -F32: one sector up to 532,480 sectors (260 MiB of 512-byte
// ones), 8 sectors up to 2^24, 16 to 2^25, 32 to 2^26, 64 beyond. On 512-byte sectors that is 512
// bytes to 260 MiB, 4 KiB to 8 GiB, 8, 16 and 32 KiB beyond; on 4096-byte ones 4 KiB to 2080 MiB,
// 32 KiB to 64 GiB, 64, 128 and 256 KiB beyond. It counts at most 2^32 − 1 sectors and leaves the
// rest of a larger device unused. The root directory takes one cluster. Against the boot sector and
// FSInfo of the real mkfs.fat from 1 MiB to 195 GiB on 512-byte sectors and to 977 GiB on 4096-byte
// ones this counts 2 to 136 clusters fewer than it leaves free (at most 68 KiB on 512-byte sectors,
// 2.3 MiB with the 256 KiB clusters of 4096-byte ones), never more. mkfs.fat refuses no size a
// partition can have: below 65,525 clusters it warns and makes the file system all the same.
#include <algorithm>

#include "rules/space_kinds.h"

namespace space::detail {

namespace {

constexpr std::uint64_t kFatMaxSectors = 0xffffffff;

// No disk has sectors below 512 bytes; a sector of 0 would be no size at all.
std::uint64_t fat_sector(std::uint32_t sector) { return std::max<std::uint64_t>(sector, 512); }

std::uint64_t fat_sectors(std::uint64_t bytes, std::uint64_t sector) { return std::min(bytes / sector, kFatMaxSectors); }

std::uint64_t fat_sectors_per_cluster(std::uint64_t sectors) {
    if (sectors <= 532480) return 1;
    if (sectors <= std::uint64_t{1} << 24) return 8;
    if (sectors <= std::uint64_t{1} << 25) return 16;
    if (sectors <= std::uint64_t{1} << 26) return 32;
    return 64;
}

std::uint64_t fat_free_clusters(std::uint64_t bytes, std::uint64_t sector) {
    const std::uint64_t sectors = fat_sectors(bytes, sector);
    const std::uint64_t spc = fat_sectors_per_cluster(sectors);
    const std::uint64_t fat = round_up(div_ceil((sectors / spc + 2) * 4, sector), spc);
    // mkfs.fat also aligns the data area and trims the total to it: a few clusters.
    const std::uint64_t overhead = round_up(32, spc) + 2 * fat + 8 * spc;
    if (sectors <= overhead) return 0;
    const std::uint64_t clusters = (sectors - overhead) / spc;
    return clusters > 1 ? clusters - 1 : 0;
}

}  // namespace

std::uint32_t fat_cluster(std::uint64_t bytes, std::uint32_t sector) {
    const std::uint64_t s = fat_sector(sector);
    return static_cast<std::uint32_t>(fat_sectors_per_cluster(fat_sectors(bytes, s)) * s);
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

Capacity fat_capacity(const NewFs& fs) { return {fat_free_clusters(fs.bytes, fat_sector(fs.sector)) * fs.block, std::nullopt}; }

// FAT has no metadata to grow.
std::uint64_t fat_required(const NewFs&, const Need& need) { return sat_add(need.bytes, percent(need.bytes) + kMiB); }

}  // namespace space::detail
