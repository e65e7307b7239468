// The btrfs rule near full, against the real mkfs.btrfs and the job's one-pass rsync: a tree of
// a large file the copy meets first and many small files after it copies onto the smallest root
// the rule accepts, whether its metadata fits mkfs's chunk or must grow; the count covers the
// trees the copy makes, and a little more is refused. The copies of hundreds of thousands of files at sizes up to
// tens of GiB are tools/measure_btrfs_edge.sh's, run by hand.
#include <gtest/gtest.h>

#include <cstdio>

#include "loop_fs.h"
#include "rules/space_rules.h"
#include "rules/source_tally.h"

namespace {

using namespace spacetest;
using space::kMiB;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

space::Mount btrfs_root(std::uint64_t mib) { return {"/", FsType::Btrfs, mib * kMiB, false}; }

// The walk of `source` as the check before the first job makes it for a btrfs root of `mib`
// MiB, and that check: the one place these tests reach the walk.
struct Checked {
    space::Need need;
    bool accepted = false;
};
Checked check_btrfs_root(const fs::path& source, std::uint64_t mib) {
    const space::Mount m = btrfs_root(mib);
    const auto tally = space::tally_source(source.string(), {{"/", space::new_fs(m)}});
    if (!tally) return {};
    return {tally->needs.front(), !space::first_shortfall({m}, tally->needs)};
}

std::uint64_t smallest_accepted_mib(const fs::path& source, std::uint64_t lo, std::uint64_t hi) {
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (check_btrfs_root(source, mid).accepted) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// A tree as the copy of a live system meets it at its worst: a large file first (rsync takes
// "0-large" before "files"), sparse in the source and written whole, then `small` files of up to
// `small_max` bytes (those of 2048 bytes or less inlined), 200 to a directory, their names padded
// to `name_bytes`.
void make_large_first_tree(const fs::path& root, std::uint64_t large_bytes, int small, std::size_t small_max,
                           std::size_t name_bytes) {
    std::mt19937_64 rng(38);
    fs::create_directories(root / "0-large");
    const int fd = ::open((root / "0-large" / "0.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(large_bytes)), 0);
    ::close(fd);
    std::string data(small_max, '\0');
    for (auto& c : data) c = static_cast<char>('a' + rng() % 26);
    fs::path dir;
    for (int i = 0; i < small; ++i) {
        if (i % 200 == 0) fs::create_directories(dir = root / "files" / ("d" + std::to_string(i / 200)));
        std::string name = "file-" + std::to_string(i) + ".conf";
        name.insert(0, name_bytes > name.size() ? name_bytes - name.size() : 0, 'n');
        testsupport::put(dir / name, data.substr(0, rng() % (small_max + 1)));
    }
}

// What `btrfs filesystem usage -b` shows one profile's chunks using, in bytes: "Metadata,DUP:
// Size:301989888, Used:25165824 (8.33%)".
std::uint64_t btrfs_used(const std::string& usage, const std::string& profile) {
    const auto at = usage.find("\n" + profile + ",");
    if (at == std::string::npos) return 0;
    const auto used = usage.find("Used:", at);
    return used == std::string::npos ? 0 : std::stoull(usage.substr(used + 5));
}

// Small files after a large file of 100 MiB: 5,000 of up to 8 KiB with short names, whose
// metadata stays within mkfs's chunk, so that the smallest root the rule accepts is their data
// and that chunk; 9,000 inlined ones with names of 255 bytes, whose metadata must grow, and the rule keeps room for the data chunks the copy takes
// ahead. On the smallest accepted root the copy succeeds; the trees it makes (metadata used, one
// copy) stay within what the rule counts and not far below; the same tree with its large file
// 3 % of the root larger is refused there.
TEST(SpaceBtrfs, LargeFileFirstThenManySmallCopiesOntoTheSmallestAcceptedRoot) {
    if (!have_program("rsync") || !have_program("btrfs")) GTEST_SKIP() << "rsync or btrfs-progs is not installed";
    if (const auto why = loop_devices_unusable()) GTEST_SKIP() << *why;
    struct Case {
        const char* what;
        int small;
        std::size_t small_max;
        std::size_t name_bytes;
        bool grows;
    };
    const Case cases[] = {{"metadata within mkfs's chunk", 5000, 8192, 0, false},
                          {"metadata must grow", 9000, 2048, 255, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path source = dir.path() / "source";
        make_large_first_tree(source, 100 * kMiB, c.small, c.small_max, c.name_bytes);
        const std::uint64_t mib = smallest_accepted_mib(source, 100, 4096);
        const Checked edge = check_btrfs_root(source, mib);
        ASSERT_TRUE(edge.accepted);
        // The room kept for the data chunks taken ahead: what the need takes beyond its data
        // alone, three data chunks or more where metadata must grow, nothing where it need not.
        const space::NewFs f = space::new_fs(btrfs_root(mib));
        const std::uint64_t beyond = space::bytes_required(f, edge.need) -
                                     space::bytes_required(f, {"/", edge.need.bytes, 0, edge.need.inodes});
        EXPECT_EQ(beyond >= 3 * (mib * kMiB / 10), c.grows) << beyond / kMiB << " MiB";

        LoopFs loop(dir.path(), FsType::Btrfs, mib * kMiB);
        ASSERT_TRUE(loop.ok()) << loop.error();
        const auto copy = copy_as_the_job_does(source, loop.mount_point());
        EXPECT_TRUE(copy.success()) << "rsync onto " << mib << " MiB: " << copy.err.substr(0, 2000);
        (void)run_c("sync", {"-f", loop.mount_point().string()});
        const std::string usage = run_c("btrfs", {"filesystem", "usage", "-b", loop.mount_point().string()}).out;
        const std::uint64_t metadata = btrfs_used(usage, "Metadata");
        std::printf("[ btrfs edge ] %s: %llu MiB root, data %.1f MiB used, metadata %.1f MiB used of %.1f MiB counted\n",
                    c.what, static_cast<unsigned long long>(mib), double(btrfs_used(usage, "Data")) / kMiB,
                    double(metadata) / kMiB, double(edge.need.metadata) / kMiB);
        EXPECT_GT(metadata, 0u) << usage;
        EXPECT_LE(metadata, edge.need.metadata);
        EXPECT_GE(metadata * 3 / 2, edge.need.metadata);

        const auto larger = static_cast<off_t>(100 * kMiB + mib * kMiB * 3 / 100);
        ASSERT_EQ(::truncate((source / "0-large" / "0.img").c_str(), larger), 0);
        EXPECT_FALSE(check_btrfs_root(source, mib).accepted);
    }
}

// The rule as arithmetic. A need whose metadata stays below four fifths of mkfs's chunk takes
// only its data and that chunk; one that must grow also keeps room for the data chunks taken
// ahead. Between the sizes where mkfs changes its metadata chunk (2.5 GiB, 50 GiB), a larger
// device never refuses what a smaller one accepts.
TEST(SpaceBtrfs, RoomKeptAheadOfTheDataOnlyWhereMetadataMustGrow) {
    const space::NewFs four_gib = space::new_fs(FsType::Btrfs, 4 * kGiB);
    const std::uint64_t data = 3 * kGiB;
    const std::uint64_t alone = space::bytes_required(four_gib, {"/", data, 0, 10});
    EXPECT_EQ(alone, data + data / 100 + 2 * kMiB + 2 * 256 * kMiB);
    // 180 MiB of trees with their reserve fit the 256 MiB chunk below four fifths: nothing more.
    EXPECT_EQ(space::bytes_required(four_gib, {"/", data, 180 * kMiB, 190000}), alone);
    // 220 MiB must grow: its mirrored share, and 3.25 data chunks of a tenth and 16 MiB.
    const std::uint64_t grows = space::bytes_required(four_gib, {"/", data, 220 * kMiB, 230000});
    const std::uint64_t chunk = 4 * kGiB / 10 + 16 * kMiB;
    EXPECT_GE(grows, alone + chunk * 3);
    EXPECT_LE(grows, alone + chunk * 7 / 2);

    const space::Need needs[] = {
        {"/", 300 * kMiB, 30 * kMiB, 30000},  {"/", 1500 * kMiB, 120 * kMiB, 100000},
        {"/", 5 * kGiB, 300 * kMiB, 300000},   {"/", 30 * kGiB, 340 * kMiB, 300000},
        {"/", 9 * kGiB, 200 * kMiB, 160000},   {"/", 12 * kGiB, 0, 5},
    };
    const std::pair<std::uint64_t, std::uint64_t> ranges[] = {{100, 2559}, {2560, 51200}};
    for (const space::Need& need : needs) {
        for (const auto& [lo, hi] : ranges) {
            bool accepted = false;
            for (std::uint64_t mib = lo; mib <= hi; mib += 7) {
                const bool now = !space::first_shortfall({btrfs_root(mib)}, {need});
                EXPECT_FALSE(accepted && !now) << need.bytes / kMiB << " MiB of data refused on " << mib << " MiB";
                accepted = accepted || now;
            }
        }
    }
}

}  // namespace
