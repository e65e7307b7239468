#pragma once
// Where every partition lies on the disk, decided once. The partitioning jobs hand parted these
// very sectors, and every rule that counts space (the rows fitting the disk, the MBR table's
// limit, a volume group's capacity, what a file system holds) counts them, so that what the
// page shows, what the check passes and what is written are one.
//
// Sizes stay what they have always been: the page keeps them as "MB" and the partition of a
// row of N MB runs from parted's decimal MB bound before it to the one N MB further, each bound
// moved to the grain nearest to it. Partitions follow one another without a gap.
#include <cstdint>
#include <optional>
#include <vector>

#include "sys/machine.h"

// A partition in the disk's logical sectors, both ends included.
struct PartitionExtent {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t sectors() const { return last >= first ? last - first + 1 : 0; }
    bool operator==(const PartitionExtent&) const = default;
};

// What the placement needs to know of the disk.
struct DiskShape {
    sys::DiskGeometry geometry;
    std::optional<std::uint64_t> bytes;  // absent: a partition that takes the rest cannot be placed
    bool gpt = true;                      // else an MBR ("msdos") table
};

// The sectors partitions start on: those that are `offset` modulo `sectors`. 1 MiB, unless the
// disk reports an I/O size that 1 MiB is no multiple of: then its optimal I/O size, or its
// minimum one when it reports no optimal; shifted by its alignment offset. parted aligns to the
// same grain, so it keeps a partition placed on it where it was asked for.
struct PartitionGrain {
    std::uint64_t sectors = 2048;
    std::uint64_t offset = 0;
};
PartitionGrain partition_grain(const sys::DiskGeometry& geometry);
bool on_grain(std::uint64_t sector, const PartitionGrain& grain);

// The first and the last sector a partition may take: GPT keeps its header and entries at the
// start and a copy of them at the end, MBR only its first sector. No last one without the size.
std::uint64_t first_usable_sector(const DiskShape& shape);
std::optional<std::uint64_t> last_usable_sector(const DiskShape& shape);

// The partitions of these sizes in this order, from the disk's first MB on (0: the rest of the
// disk, which ends on the last grain the table leaves room for, where parted's "100%" ends).
// Every partition starts on the grain, a grain at least after the one before; each ends right
// before the next starts. There is an extent for every size, also for one that does not fit
// (placement_fits tells); none only for the rest of a disk of unknown size.
std::vector<std::optional<PartitionExtent>> place_partitions(const std::vector<std::uint64_t>& sizes_mb,
                                                             const DiskShape& shape);

// Whether every partition is placed, holds a sector at least and lies within the usable sectors.
bool placement_fits(const std::vector<std::optional<PartitionExtent>>& extents, const DiskShape& shape);

// The largest size a partition of the first MB on may have and still fit, on an MBR table also
// within its limit: what the disk offers. 0 when the size of the disk is unknown.
std::uint64_t largest_fitting_mb(const DiskShape& shape);

// An MBR table counts in 32 bits of logical sectors: parted takes a partition that starts
// below 2^32 sectors and is shorter than that. Ours keep to the table's first 2^32 sectors (2 TiB
// with 512-byte sectors), where every reader of an MBR table finds them.
inline constexpr std::uint64_t kMbrSectors = 1ull << 32;
bool within_mbr_limit(const PartitionExtent& extent);

// The furthest MB bound a partition may end at and stay within that limit, in the rows' MB as
// they add up from the disk's first MB (2199023 on 512-byte sectors and the 1 MiB grain).
std::uint64_t mbr_limit_mb(const sys::DiskGeometry& geometry);
