#include "rules/placement.h"

#include <algorithm>

#include "sys/saturating.h"

namespace {

constexpr std::uint64_t kMB = 1000000;
constexpr std::uint64_t kMiB = 1048576;
// GPT keeps this many bytes of partition entries after its header, at the start and again
// before its copy at the disk's end.
constexpr std::uint64_t kGptEntryBytes = 16384;

using sys::sat_add;

// The sector a bound of `mb` MB falls in.
std::uint64_t sector_of_mb(std::uint64_t mb, std::uint64_t sector) {
    return mb > UINT64_MAX / kMB ? UINT64_MAX : mb * kMB / sector;
}

// The grain sector at or below `s`, if any.
std::optional<std::uint64_t> grain_at_or_below(std::uint64_t s, const PartitionGrain& g) {
    if (s < g.offset) return std::nullopt;
    return s - (s - g.offset) % g.sectors;
}

// The grain sector at or above `s` (saturating at the top of the range).
std::uint64_t grain_at_or_above(std::uint64_t s, const PartitionGrain& g) {
    if (s <= g.offset) return g.offset;
    const std::uint64_t rest = (s - g.offset) % g.sectors;
    return rest == 0 ? s : sat_add(s, g.sectors - rest);
}

// The grain sector nearest to `s`, a tie going up, and never below `floor`.
std::uint64_t nearest_grain(std::uint64_t s, std::uint64_t floor, const PartitionGrain& g) {
    const std::uint64_t above = grain_at_or_above(s, g);
    std::uint64_t best = above;
    if (const auto below = grain_at_or_below(s, g); below && s - *below < above - s) best = *below;
    return best < floor ? grain_at_or_above(floor, g) : best;
}

}  // namespace

PartitionGrain partition_grain(const sys::DiskGeometry& g) {
    const std::uint64_t sector = std::max<std::uint64_t>(g.logical_sector, 1);
    const auto divides_mib = [](std::uint64_t io) { return io == 0 || kMiB % io == 0; };
    std::uint64_t bytes = kMiB;
    if (!divides_mib(g.optimal_io) || !divides_mib(g.minimum_io)) bytes = g.optimal_io ? g.optimal_io : g.minimum_io;
    PartitionGrain out;
    out.sectors = std::max<std::uint64_t>(bytes / sector, 1);
    out.offset = (g.alignment_offset / sector) % out.sectors;
    return out;
}

bool on_grain(std::uint64_t sector, const PartitionGrain& g) {
    return sector >= g.offset && (sector - g.offset) % g.sectors == 0;
}

std::uint64_t first_usable_sector(const DiskShape& shape) {
    if (!shape.gpt) return 1;
    const std::uint64_t ss = std::max<std::uint64_t>(shape.geometry.logical_sector, 1);
    return 2 + (kGptEntryBytes + ss - 1) / ss;
}

std::optional<std::uint64_t> last_usable_sector(const DiskShape& shape) {
    if (!shape.bytes) return std::nullopt;
    const std::uint64_t ss = std::max<std::uint64_t>(shape.geometry.logical_sector, 1);
    const std::uint64_t length = *shape.bytes / ss;
    // GPT's copy: its entries, then its header in the very last sector.
    const std::uint64_t tail = shape.gpt ? 1 + (kGptEntryBytes + ss - 1) / ss : 0;
    if (length < tail + 1) return std::nullopt;
    return length - 1 - tail;
}

std::vector<std::optional<PartitionExtent>> place_partitions(const std::vector<std::uint64_t>& sizes_mb,
                                                             const DiskShape& shape) {
    const std::uint64_t ss = std::max<std::uint64_t>(shape.geometry.logical_sector, 1);
    const PartitionGrain grain = partition_grain(shape.geometry);
    const std::uint64_t first_usable = first_usable_sector(shape);
    const std::optional<std::uint64_t> last_usable = last_usable_sector(shape);

    std::vector<std::optional<PartitionExtent>> out;
    out.reserve(sizes_mb.size());
    std::uint64_t bound_mb = 1;
    std::uint64_t start = nearest_grain(sector_of_mb(bound_mb, ss), first_usable, grain);
    for (const std::uint64_t size : sizes_mb) {
        if (size == 0) {
            // The rest of the disk: up to the last grain before the end of the usable sectors.
            std::optional<std::uint64_t> end;
            if (last_usable) end = grain_at_or_below(sat_add(*last_usable, 1), grain);
            if (!end) {
                out.push_back(last_usable ? std::optional(PartitionExtent{start, start - 1}) : std::nullopt);
                continue;
            }
            // Ends before it starts when it does not fit; nothing can follow it anyway.
            out.push_back(PartitionExtent{start, *end == 0 ? 0 : *end - 1});
            start = std::max(*end, start);
            continue;
        }
        bound_mb = sat_add(bound_mb, size);
        const std::uint64_t next =
            nearest_grain(sector_of_mb(bound_mb, ss), sat_add(start, grain.sectors), grain);
        out.push_back(PartitionExtent{start, next - 1});
        start = next;
    }
    return out;
}

bool placement_fits(const std::vector<std::optional<PartitionExtent>>& extents, const DiskShape& shape) {
    const std::uint64_t first_usable = first_usable_sector(shape);
    const std::optional<std::uint64_t> last_usable = last_usable_sector(shape);
    for (const auto& e : extents) {
        if (!e || e->last < e->first || e->first < first_usable) return false;
        if (last_usable && e->last > *last_usable) return false;
    }
    return true;
}

namespace {

// The largest size a partition of the first MB on may have and still be placed well (0 when
// none may), by halving: its end only moves on with its size. `limit` is the first sector it
// must not take. A bound may lie up to half a grain past it and still go back onto the grain
// before it; one a whole grain past it never does, so the search ends there.
template <typename Accept>
std::uint64_t largest_first_mb(const DiskShape& shape, std::uint64_t limit, Accept placed_well) {
    const std::uint64_t ss = std::max<std::uint64_t>(shape.geometry.logical_sector, 1);
    const std::uint64_t beyond = sat_add(limit, partition_grain(shape.geometry).sectors);
    std::uint64_t lo = 0, hi = beyond > UINT64_MAX / ss ? UINT64_MAX / kMB : beyond * ss / kMB + 1;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo + 1) / 2;
        const auto placed = place_partitions({mid}, shape);
        if (placed.front() && placed_well(*placed.front())) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

}  // namespace

std::uint64_t largest_fitting_mb(const DiskShape& shape) {
    const std::optional<std::uint64_t> last_usable = last_usable_sector(shape);
    if (!last_usable) return 0;
    return largest_first_mb(shape, sat_add(*last_usable, 1), [&](const PartitionExtent& e) {
        return placement_fits({e}, shape) && (shape.gpt || within_mbr_limit(e));
    });
}

bool within_mbr_limit(const PartitionExtent& extent) { return extent.last < kMbrSectors; }

std::uint64_t mbr_limit_mb(const sys::DiskGeometry& geometry) {
    // Only where a partition ends counts, not where the disk does.
    const DiskShape shape{geometry, std::nullopt, false};
    return 1 + largest_first_mb(shape, kMbrSectors, within_mbr_limit);
}
