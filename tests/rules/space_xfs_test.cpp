// The XFS rule against the real mkfs.xfs, the real kernel and the job's rsync, on loop devices of
// 512- and 4096-byte logical sectors: what mkfs leaves (blocks and inodes), a copy at the rule's
// edge that never runs into what delayed allocation holds, and the inode limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "loop_fs.h"
#include "rules/space_rules.h"
#include "rules/source_tally.h"

namespace {

using namespace spacetest;
using space::kMiB;

constexpr std::uint32_t kSectors[] = {512, 4096};

#define XFS_LOOP_OR_SKIP(loop)                                              \
    if (!(loop).ok()) {                                                     \
        if (const auto why = loop_devices_unusable()) GTEST_SKIP() << *why; \
        FAIL() << (loop).error();                                           \
    }

// The check before the first job on a tree bound for an XFS root on this device: the walk as it
// makes it, and the comparison. nullopt: accepted.
std::optional<space::Shortfall> verdict(const fs::path& tree, std::uint64_t device_bytes, std::uint32_t sector) {
    const space::Mount m{"/", FsType::Xfs, device_bytes, false, sector};
    const auto tally = space::tally_source(tree.string(), {{"/", space::new_fs(m)}});
    if (!tally) {
        ADD_FAILURE() << tally.error();
        return space::Shortfall{"/", false, 0, 0};
    }
    return space::first_shortfall({m}, tally->needs);
}

std::uint64_t smallest_accepted_mib(const fs::path& tree, std::uint32_t sector) {
    std::uint64_t lo = 300, hi = 8192;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (!verdict(tree, mid * kMiB, sector)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// ---- what mkfs.xfs leaves ------------------------------------------------------------------

// f_bfree and f_ffree after the real mkfs.xfs: the rule counts no more room than is there and
// barely less, and the inodes less the 63 the kernel may leave unused, on either sector; from 300 MiB (the least mkfs.xfs makes)
// past 1 TiB (imaxpct from 25 to 5 %) and 4 TiB (more than four groups).
TEST(XfsRule, WhatMkfsLeavesOnEitherSector) {
    const std::uint64_t sizes_mib[] = {300, 2000, 30000, 1500000, 5000000};
    for (const std::uint32_t sector : kSectors) {
        for (const std::uint64_t mib : sizes_mib) {
            SCOPED_TRACE(std::to_string(mib) + " MiB on " + std::to_string(sector) + "-byte sectors");
            testsupport::TempDir dir;
            LoopFs loop(dir.path(), FsType::Xfs, mib * kMiB, sector);
            XFS_LOOP_OR_SKIP(loop);
            const struct statvfs s = loop.stats();
            const std::uint64_t real = s.f_bfree * s.f_bsize;
            const space::Capacity rule = space::capacity(space::new_fs(FsType::Xfs, mib * kMiB, sector));
            EXPECT_LE(rule.bytes, real);
            EXPECT_LE(real - std::min(rule.bytes, real), 256 * 1024 + mib * kMiB / 20000)
                << "rule " << rule.bytes << ", real " << real;
            EXPECT_EQ(rule.inodes, std::optional<std::uint64_t>(s.f_ffree - 63));
        }
    }
}

// ---- a copy at the rule's edge -------------------------------------------------------------

// The least free space of a mounted file system while it lives, read every millisecond.
class FreeSpaceWatch {
public:
    explicit FreeSpaceWatch(const fs::path& mount_point)
        : thread_([this, mount_point] {
              while (!stop_) {
                  struct statvfs s {};
                  if (::statvfs(mount_point.c_str(), &s) == 0)
                      least_ = std::min<std::uint64_t>(least_, std::uint64_t{s.f_bfree} * s.f_bsize);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~FreeSpaceWatch() { stop(); }
    std::uint64_t stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return least_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> least_{~std::uint64_t{0}};
    std::thread thread_;
};

// Files of 0 to 8 KiB, 20 to a directory, after a large file the copy meets first: the shape whose
// copy failed with "No space left on device" on a rename while tens of MB were still free, once
// delayed allocation held 5 blocks a file more than it writes.
void make_small_file_tree(const fs::path& root, int files, std::uint64_t large_bytes) {
    std::mt19937_64 rng(7);
    fs::create_directories(root / "0-large");
    const int fd = ::open((root / "0-large" / "disk.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    (void)::ftruncate(fd, static_cast<off_t>(large_bytes));  // sparse here, written whole by the copy
    ::close(fd);
    for (int i = 0; i < files; ++i) {
        const fs::path d = root / "files" / std::to_string(i / 2000) / ("d" + std::to_string(i / 20));
        if (i % 20 == 0) fs::create_directories(d);
        write_bytes(d / ("file-" + std::to_string(i) + ".conf"), rng() % 8193, rng);
        if (i % 500 == 0) fs::create_symlink("../d0/file-0.conf", d / ("link-" + std::to_string(i)));
        if (i % 700 == 0)
            fs::create_hard_link(d / ("file-" + std::to_string(i) + ".conf"), d / ("hard-" + std::to_string(i)));
    }
}

// The rule's edge for the tree, on either sector: the job's rsync copies it, and what delayed
// allocation holds never reaches the free space on the way; with 3 % more files the same device is
// refused.
TEST(XfsRule, CopyAtTheRulesEdgeOnEitherSector) {
    if (!have_program("rsync")) GTEST_SKIP() << "rsync is not installed";
    if (const auto why = loop_devices_unusable()) GTEST_SKIP() << *why;
    testsupport::TempDir dir;
    const fs::path source = dir.path() / "source";
    make_small_file_tree(source, 8000, 140 * kMiB);
    const fs::path more = dir.path() / "more";
    make_small_file_tree(more, 8240, 140 * kMiB);
    for (const std::uint32_t sector : kSectors) {
        SCOPED_TRACE(std::to_string(sector) + "-byte sectors");
        const std::uint64_t mib = smallest_accepted_mib(source, sector);
        ASSERT_GT(mib, 300u) << "the tree must reach past the least XFS to be at the rule's edge";
        const auto refused = verdict(more, mib * kMiB, sector);
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->inodes);

        LoopFs loop(dir.path(), FsType::Xfs, mib * kMiB, sector);
        XFS_LOOP_OR_SKIP(loop);
        FreeSpaceWatch watch(loop.mount_point());
        const auto r = copy_as_the_job_does(source, loop.mount_point());
        const std::uint64_t least = watch.stop();
        EXPECT_TRUE(r.success()) << "rsync onto " << mib << " MiB: " << r.err.substr(0, 2000);
        const struct statvfs after = loop.stats();
        const std::uint64_t spare = after.f_bfree * after.f_bsize;
        std::printf("[ xfs edge ] %u-byte sectors: %llu MiB, least free while copying %.1f MiB, %.1f MiB free after\n",
                    sector, static_cast<unsigned long long>(mib), double(least) / kMiB, double(spare) / kMiB);
        // Where the reservations reach the free space the kernel writes back and tries again, but a
        // rename that needs a new directory block fails at once.
        EXPECT_GT(least, 1 * kMiB) << "the copy's reservations reached the free space";
        // Written back, each file gives back most of the 5 blocks it held.
        EXPECT_GE(spare, 8000 * 4 * 4096u) << "the rule no longer counts what delayed allocation holds";
    }
}

// ---- the inode limit -----------------------------------------------------------------------

// Empty files, the entries that cost an inode and no block, made until the kernel refuses one: at
// least as many as the rule counts (the kernel may stop up to 63 short of its limit, or, checking
// its count per CPU, give a few chunks of 64 more); the rule refuses a tree 63 entries short of it, keeping room for what the jobs after
// the copy write. The limit is a share of the blocks, the same on either sector: made on 4096-byte
// sectors here, counted on both in WhatMkfsLeavesOnEitherSector.
TEST(XfsRule, InodeLimit) {
    testsupport::TempDir dir;
    LoopFs loop(dir.path(), FsType::Xfs, 300 * kMiB, 4096);
    XFS_LOOP_OR_SKIP(loop);
    const space::Mount m{"/", FsType::Xfs, 300 * kMiB, false, 4096};
    const std::uint64_t inodes = space::capacity(space::new_fs(m)).inodes.value_or(0);
    ASSERT_GT(inodes, 100000u);

    std::uint64_t made = 0;
    for (bool room = true; room;) {
        const fs::path d = loop.mount_point() / ("d" + std::to_string(made / 4096));
        if (::mkdir(d.c_str(), 0755) != 0) break;
        ++made;
        for (int i = 0; i < 4096 && room; ++i) {
            const int fd = ::open((d / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            room = fd >= 0;
            if (room) {
                ::close(fd);
                ++made;
            }
        }
    }
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_GE(made, inodes);
    const std::uint64_t cpus = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_LE(made, inodes + 63 + 128 * cpus + 64) << "the kernel gives many more inodes than the rule counts";

    // The walk counts the root as an entry of its own, which mkfs already made.
    EXPECT_FALSE(space::first_shortfall({m}, {{"/", 100 * kMiB, 0, inodes - 64}}));
    const auto s = space::first_shortfall({m}, {{"/", 100 * kMiB, 0, inodes - 63}});
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->inodes);
    EXPECT_EQ(s->hold, inodes);
}

}  // namespace
