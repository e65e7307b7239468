// The figures the refusals quote are what the placement really takes: the size the disk offers
// to a first partition, and the MB bound an MBR table's partitions may end at. Each is held
// against the rules themselves (placement_fits, within_mbr_limit): the figure is accepted, one
// MB more is not.
#include <gtest/gtest.h>

#include <string>

#include "rules/placement.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kGiB = 1024 * kMiB;
constexpr std::uint64_t kTiB = 1024 * kGiB;

// A first partition of `mb` MB on this disk, as the partitioning jobs would make it.
bool first_row_taken(std::uint64_t mb, const DiskShape& shape) {
    const auto placed = place_partitions({mb}, shape);
    if (!placement_fits(placed, shape)) return false;
    return shape.gpt || within_mbr_limit(*placed.front());
}

struct Grain {
    const char* name;
    std::uint64_t minimum_io, optimal_io, alignment_offset;
};
// The grain: 1 MiB; else an I/O size that 1 MiB is no multiple of: 4 MiB optimal, a 3 MiB
// stripe, a stripe of 65535 blocks shifted by an alignment offset, an 8 MiB minimum.
const Grain kGrains[] = {
    {"1 MiB", 0, 0, 0},
    {"4 MiB optimal", 4096, 4 * kMiB, 0},
    {"3 MiB stripe", 4096, 3 * kMiB, 0},
    {"odd stripe with offset", 4096, 65535ull * 4096, 3 * 4096},
    {"8 MiB minimum", 8 * kMiB, 0, 0},
};

// Disk sizes off every boundary, below and past what an MBR table reaches with either sector size.
const std::uint64_t kDisks[] = {
    20 * kGiB + 3 * 4096,
    (12ull << 30) + 6172 * 1024,
    2 * kTiB + 5 * kMiB + 4096,
    3 * kTiB + 123 * 4096,
    20 * kTiB + 7 * 4096,
};

std::string label(const Grain& g, std::uint64_t sector, std::uint64_t bytes, bool gpt) {
    return std::string(g.name) + ", " + std::to_string(sector) + "-byte sectors, " + std::to_string(bytes) + " bytes, " +
           (gpt ? "GPT" : "MBR");
}

TEST(Placement, TheDiskOffersTheLargestRowItTakes) {
    for (const std::uint64_t sector : {512ull, 4096ull})
        for (const Grain& g : kGrains)
            for (const std::uint64_t bytes : kDisks)
                for (const bool gpt : {true, false}) {
                    const sys::DiskGeometry geometry{sector, g.minimum_io, g.optimal_io, g.alignment_offset};
                    const DiskShape shape{geometry, bytes, gpt};
                    const std::uint64_t offered = largest_fitting_mb(shape);
                    SCOPED_TRACE(label(g, sector, bytes, gpt) + ": offers " + std::to_string(offered) + " MB");
                    ASSERT_GT(offered, 0u);
                    EXPECT_TRUE(first_row_taken(offered, shape));
                    EXPECT_FALSE(first_row_taken(offered + 1, shape));
                }
}

// The grain nearest to a bound may lie behind it: a bound up to half a grain past the end of the
// disk still ends the partition on it, so a large grain offers more than the bytes before the
// disk's last sector alone would (21475 MB here).
TEST(Placement, ABoundPastTheLastSectorCountsWhenItRoundsBack) {
    const sys::DiskGeometry stripe{512, 512, 65535ull * 512, 0};  // a grain of almost 32 MiB
    const DiskShape shape{stripe, 20 * kGiB, true};
    // The last grain before GPT's copy is sector 640 * 65535; a bound below half a grain past
    // it, sector 41975168 (21491.29 MB), goes back onto it.
    EXPECT_EQ(largest_fitting_mb(shape), 21490u);
    const auto placed = place_partitions({21490}, shape);
    ASSERT_TRUE(placed.front());
    EXPECT_EQ(placed.front()->last + 1, 640u * 65535);
}

// Past 2 TiB a BIOS disk offers what its MBR table reaches, not the disk's end; GPT the disk.
TEST(Placement, ABiosDiskOffersWhatItsTableReaches) {
    const DiskShape mbr{{}, 3 * kTiB, false};
    EXPECT_EQ(largest_fitting_mb(mbr), mbr_limit_mb({}) - 1);
    EXPECT_GT(largest_fitting_mb(DiskShape{{}, 3 * kTiB, true}), 3298000u);
    const DiskShape small{{}, 20 * kGiB, false};
    EXPECT_EQ(largest_fitting_mb(small), 21474u);
}

// The limit an MBR message quotes is where the rows' MB may end: a row ending there is kept
// within the table's first 2^32 sectors, one ending a MB further is not, whichever row it is.
TEST(Placement, TheMbrLimitIsTheFurthestEndTheRuleTakes) {
    for (const std::uint64_t sector : {512ull, 4096ull})
        for (const Grain& g : kGrains) {
            const sys::DiskGeometry geometry{sector, g.minimum_io, g.optimal_io, g.alignment_offset};
            const std::uint64_t limit = mbr_limit_mb(geometry);
            SCOPED_TRACE(std::string(g.name) + ", " + std::to_string(sector) + "-byte sectors: " + std::to_string(limit) +
                         " MB");
            const DiskShape shape{geometry, 30 * kTiB * (sector / 512), false};
            for (const std::uint64_t before : {0ull, 1024ull, 512000ull}) {
                std::vector<std::uint64_t> sizes;
                if (before) sizes.push_back(before);
                sizes.push_back(limit - 1 - before);
                auto placed = place_partitions(sizes, shape);
                ASSERT_TRUE(placed.back());
                EXPECT_TRUE(within_mbr_limit(*placed.back())) << "a row ending at the limit, after " << before;
                sizes.back() += 1;
                placed = place_partitions(sizes, shape);
                EXPECT_FALSE(within_mbr_limit(*placed.back())) << "a row ending a MB past it, after " << before;
            }
        }
    // 2^32 sectors of 512 bytes are 2199023.26 MB; of 4096 bytes, 17592186.04 MB.
    EXPECT_EQ(mbr_limit_mb({}), 2199023u);
    EXPECT_EQ(mbr_limit_mb({4096, 0, 0, 0}), 17592186u);
}

}  // namespace
