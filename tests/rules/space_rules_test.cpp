// The space rule against what is real: what each file system the jobs make leaves free after
// the real mkfs, the LUKS2 header the real cryptsetup writes, and copies with the real rsync onto
// file systems sized to what the rule says just fits. And the comparison itself: the first mount
// point short of room refused with its figures, a little spare never refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "i18n/i18n.h"
#include "jobs/partition_jobs.h"
#include "loop_fs.h"
#include "rules/space_rules.h"
#include "rules/source_tally.h"

namespace {

using namespace spacetest;
using space::kMiB;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

std::string fs_name(FsType t) { return std::string(to_string(t)); }

// What a copy of file data can still put on the file system as the rule counts it: its
// capacity less the slack required even for nothing.
std::uint64_t rule_room(const space::NewFs& f) {
    const std::uint64_t cap = space::capacity(f).bytes;
    const std::uint64_t fixed = space::bytes_required(f, {});
    return cap > fixed ? cap - fixed : 0;
}

// ---- what mkfs leaves ----------------------------------------------------------------------

// statvfs after the real mkfs, mounted: what root can write (ext4: f_bfree less the clusters the
// kernel keeps from everyone; btrfs: f_bavail, the data chunk and what new chunks can take) and
// the free inodes. The rule counts no more, and not much less.
TEST(SpaceRules, FreeSpaceAfterTheRealMkfs) {
    struct Case {
        FsType fs;
        std::uint64_t mib;
    };
    const Case cases[] = {
        {FsType::Ext4, 24},   {FsType::Ext4, 300},  {FsType::Ext4, 513},   {FsType::Ext4, 3000},
        {FsType::Ext4, 9000}, {FsType::Ext3, 64},   {FsType::Ext3, 2000},  {FsType::Xfs, 300},
        {FsType::Xfs, 1500},  {FsType::Xfs, 20000}, {FsType::Btrfs, 120},  {FsType::Btrfs, 1024},
        {FsType::Btrfs, 3000}, {FsType::Btrfs, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fs_name(c.fs) + " on " + std::to_string(c.mib) + " MiB");
        testsupport::TempDir dir;
        LoopFs loop(dir.path(), c.fs, c.mib * kMiB);
        if (!loop.ok()) {
            if (const auto why = loop_devices_unusable()) GTEST_SKIP() << *why;
            if (loop.tool_missing()) std::printf("[ left out ] %s\n", loop.error().c_str());
            else ADD_FAILURE() << loop.error();
            continue;
        }
        const struct statvfs s = loop.stats();
        std::uint64_t real = 0;
        switch (c.fs) {
            case FsType::Ext4: real = (s.f_bfree - loop.ext4_reserved_clusters()) * s.f_bsize; break;
            case FsType::Btrfs: real = s.f_bavail * s.f_bsize; break;
            default: real = s.f_bfree * s.f_bsize; break;
        }
        const space::NewFs f = space::new_fs(c.fs, c.mib * kMiB);
        const std::uint64_t rule = rule_room(f);
        EXPECT_LE(rule, real);
        EXPECT_LE(real - std::min(rule, real), real / 50 + 6 * kMiB) << "rule " << rule / kMiB << " MiB, real "
                                                                      << real / kMiB << " MiB";
        if (c.fs == FsType::Ext4 || c.fs == FsType::Ext3) {
            EXPECT_EQ(space::capacity(f).inodes, std::optional<std::uint64_t>(s.f_ffree));
            EXPECT_EQ(f.block, s.f_bsize);
        }
    }
}

std::uint64_t le(const std::string& data, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    return v;
}

// mkfs.fat writes its free cluster count into FSInfo; the kernel here cannot mount FAT.
TEST(SpaceRules, Fat32FreeClustersOfTheRealMkfs) {
    if (!have_program("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed (dosfstools)";
    for (std::uint64_t mib : {40, 260, 261, 550, 8193, 40000}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        testsupport::TempDir dir;
        const fs::path image = dir.path() / "esp.img";
        ASSERT_TRUE(make_image(image, mib * kMiB));
        const auto [program, args] = mkfs_command(FsType::Fat32, image.string());
        ASSERT_TRUE(run_c(program, args).success());
        std::string head(1024, '\0');
        std::ifstream(image, std::ios::binary).read(head.data(), 1024);
        const std::uint64_t cluster = le(head, 11, 2) * le(head, 13, 1);
        const std::uint64_t real = le(head, 512 + 488, 4) * cluster;
        const space::NewFs f = space::new_fs(FsType::Fat32, mib * kMiB);
        EXPECT_EQ(f.block, cluster);
        EXPECT_LE(rule_room(f), real);
        EXPECT_LE(real - rule_room(f), real / 50 + 2 * kMiB);
    }
}

// ntfsinfo reads what mkfs.ntfs left free without mounting.
TEST(SpaceRules, NtfsFreeClustersOfTheRealMkfs) {
    if (!have_program("mkfs.ntfs") || !have_program("ntfsinfo")) GTEST_SKIP() << "mkfs.ntfs is not installed (ntfs-3g)";
    for (std::uint64_t mib : {16, 700, 5000, 70000}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        testsupport::TempDir dir;
        const fs::path image = dir.path() / "data.img";
        ASSERT_TRUE(make_image(image, mib * kMiB));
        auto [program, args] = mkfs_command(FsType::Ntfs, image.string());
        args.insert(args.begin(), "-F");  // an image file, not a block device
        ASSERT_TRUE(run_c(program, args).success());
        const std::string info = run_c("ntfsinfo", {"-m", "-f", image.string()}).out;
        const auto at = info.find("Free Clusters:");
        ASSERT_NE(at, std::string::npos) << info;
        const std::uint64_t real = std::stoull(info.substr(at + 14)) * 4096;
        const std::uint64_t rule = rule_room(space::new_fs(FsType::Ntfs, mib * kMiB));
        EXPECT_LE(rule, real);
        EXPECT_LE(real - rule, real / 50 + 4 * kMiB);
    }
}

// The data offset luksDump shows after the job's own luksFormat, for either key derivation.
TEST(SpaceRules, Luks2DataOffsetOfTheRealCryptsetup) {
    if (!have_program("cryptsetup")) GTEST_SKIP() << "cryptsetup is not installed";
    for (const auto opener : {jobs::LuksOpener::Initramfs, jobs::LuksOpener::Grub}) {
        testsupport::TempDir dir;
        const fs::path image = dir.path() / "crypt.img";
        ASSERT_TRUE(make_image(image, 64 * kMiB));
        // The key derivation's time only sets its own cost, not where the data starts; a short
        // one keeps the benchmark cryptsetup runs first from taking seconds.
        auto args = jobs::luks_format_arguments(image.string(), opener);
        args.insert(args.end(), {"--iter-time", "1"});
        const auto r = run_c("cryptsetup", args, "passphrase");
        ASSERT_TRUE(r.success()) << r.err;
        const std::string dump = run_c("cryptsetup", {"luksDump", image.string()}).out;
        const auto segments = dump.find("Data segments:");
        ASSERT_NE(segments, std::string::npos) << dump;
        const auto offset = dump.find("offset:", segments);
        ASSERT_NE(offset, std::string::npos) << dump;
        EXPECT_EQ(std::stoull(dump.substr(offset + 7)), space::kLuks2DataOffset);
    }
    EXPECT_EQ(space::luks2_payload_bytes(64 * kMiB + 512), 48 * kMiB);
    EXPECT_EQ(space::luks2_payload_bytes(space::kLuks2DataOffset), 0u);
}

// ---- copies that just fit ------------------------------------------------------------------

// The smallest device, in whole MiB from `lo` on, that the rule lets the tree of `source` go onto.
std::uint64_t smallest_accepted_mib(const std::string& source, FsType type, std::uint64_t lo, std::uint64_t hi) {
    auto accepted = [&](std::uint64_t mib) {
        const space::Mount m{"/", type, mib * kMiB, false};
        const auto tally = space::tally_source(source, {{"/", space::new_fs(m)}});
        return tally && !space::first_shortfall({m}, tally->needs);
    };
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (accepted(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// A tree of every kind of entry, copied with the job's rsync onto a file system the rule
// sizes to just fit it: the copy succeeds, and not much is left over. Sparse ballast takes the
// file system past the sizes where mkfs changes its layout (ext4's 4 KiB blocks from 512 MiB)
// or starts at all (XFS from 300 MiB) without costing the test the writing of it.
TEST(SpaceRules, CopyOntoWhatTheRuleSaysJustFits) {
    if (!have_program("rsync")) GTEST_SKIP() << "rsync is not installed";
    struct Case {
        const char* what;
        FsType fs;
        std::uint64_t ballast_mib;
        std::uint64_t lo_mib;
    };
    const Case cases[] = {
        {"ext4, 1 KiB blocks", FsType::Ext4, 0, 8},  {"ext4, 4 KiB blocks", FsType::Ext4, 440, 512},
        {"ext3", FsType::Ext3, 0, 8},                 {"xfs", FsType::Xfs, 250, 300},
        {"btrfs", FsType::Btrfs, 0, 110},           {"ntfs (ntfs-3g)", FsType::Ntfs, 0, 8},
    };
    if (const auto why = loop_devices_unusable()) GTEST_SKIP() << *why;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path source = dir.path() / "source";
        TreeShape shape;
        shape.sparse_bytes = c.ballast_mib * kMiB;
        make_tree(source, shape);
        const std::uint64_t mib = smallest_accepted_mib(source.string(), c.fs, c.lo_mib, 4096);
        LoopFs loop(dir.path(), c.fs, mib * kMiB);
        if (!loop.ok()) {
            std::printf("[ calibration ] %s: left out, %s\n", c.what, loop.error().c_str());
            continue;
        }
        const auto r = copy_as_the_job_does(source, loop.mount_point());
        EXPECT_TRUE(r.success()) << "rsync onto " << mib << " MiB: " << r.err.substr(0, 2000);
        const std::uint64_t spare = loop.room_left();
        std::printf("[ calibration ] %s: %llu MiB device, %.1f MiB spare after the copy (%.1f %%)\n", c.what,
                    static_cast<unsigned long long>(mib), double(spare) / kMiB, 100.0 * double(spare) / double(mib * kMiB));
        // On XFS the rule also keeps what delayed allocation holds while the copy runs, 5 blocks
        // a file, which the kernel gives back once it has written the files out.
        std::uint64_t held = 0;
        if (c.fs == FsType::Xfs)
            for (const auto& e : fs::recursive_directory_iterator(source))
                if (fs::is_regular_file(e.symlink_status())) held += 5 * 4096;
        EXPECT_LE(spare, mib * kMiB * 3 / 100 + 6 * kMiB + held) << "the rule asks for much more than the copy takes";
    }
}

// ---- the comparison ----------------------------------------------------------------------

TEST(SpaceRules, FirstMountPointShortOfRoomIsRefusedWithItsFigures) {
    set_current_locale("en");
    const std::vector<space::Mount> mounts = {
        {"/", FsType::Ext4, 1024 * kMiB, false},
        {"/home", FsType::Ext4, 20 * kGiB, false},
        {"/boot/efi", FsType::Fat32, 512 * kMiB, false},
    };
    const std::uint64_t root_room = space::capacity(space::new_fs(mounts[0])).bytes;
    // The copy of a 1.1 GB live system onto a root of 1024 MiB: refused at "/", whatever /home holds.
    const std::vector<space::Need> needs = {{"/home", 1 * kMiB, 0, 10}, {"/", 1100 * kMiB, 0, 40000}};
    const auto s = space::first_shortfall(mounts, needs);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mount_point, "/");
    EXPECT_FALSE(s->inodes);
    EXPECT_EQ(s->hold, root_room / kMiB);
    EXPECT_GT(s->need, 1100u);
    const std::string text = space::shortfall_text(*s);
    for (const std::string& part : {std::string("/"), std::to_string(s->need) + " MB", std::to_string(s->hold) + " MB"})
        EXPECT_NE(text.find(part), std::string::npos) << text;
    EXPECT_EQ(space::check_space(mounts, needs).error(), text);

    // More files than mke2fs made inodes for: its own refusal, in inodes.
    const auto inodes = space::first_shortfall(mounts, {{"/", 10 * kMiB, 0, 70000}});
    ASSERT_TRUE(inodes);
    EXPECT_TRUE(inodes->inodes);
    EXPECT_EQ(inodes->hold, 65536u - 11u);
    EXPECT_NE(space::shortfall_text(*inodes).find("70064"), std::string::npos);

    // The same root inside a LUKS2 container gets a file system on 16 MiB less.
    auto encrypted = mounts;
    encrypted[0].encrypted = true;
    EXPECT_EQ(space::new_fs(encrypted[0]), space::new_fs(FsType::Ext4, 1008 * kMiB));
}

// A copy that leaves 3 % and 6 MiB of the room free passes on every kind and size.
TEST(SpaceRules, LittleSpareIsNeverRefused) {
    for (FsType t : {FsType::Ext4, FsType::Ext3, FsType::Xfs, FsType::Btrfs, FsType::Fat32, FsType::Ntfs}) {
        for (std::uint64_t mib : {300, 512, 1024, 4096, 30000, 500000}) {
            const space::Mount m{"/", t, mib * kMiB, false};
            const std::uint64_t room = space::capacity(space::new_fs(m)).bytes;
            // On btrfs the metadata lives in its own mirrored chunk, taken from the room first.
            const std::uint64_t fixed = t == FsType::Btrfs ? space::bytes_required(space::new_fs(m), {}) : 0;
            const std::uint64_t bytes = (room - fixed) * 97 / 100 - 6 * kMiB;
            EXPECT_FALSE(space::first_shortfall({m}, {{"/", bytes, 0, 1000}}))
                << fs_name(t) << " on " << mib << " MiB";
        }
    }
}

}  // namespace

// ---- the mount points of a layout ------------------------------------------------------------

namespace {

CustomPartition layout_row(std::string device, std::string mp, FsType fs, std::uint64_t size, bool encrypt = false) {
    CustomPartition r;
    r.device = std::move(device);
    r.mount_point = std::move(mp);
    r.fs = fs;
    r.size_mb = size;
    r.encrypt = encrypt;
    r.luks_password = encrypt ? "x" : "";
    return r;
}

}  // namespace

// What the copy fills, as the mount job mounts it, on the partitions as they are placed and the
// volumes as LVM makes them: swap, physical volumes and unmounted rows fill nothing.
TEST(SpaceRules, TheMountPointsOfALayout) {
    using space::Mount;
    LayoutFacts facts;
    facts.is_uefi = false;
    facts.disk_bytes = 20 * kGiB;
    // 1024 MB rows: the MiB nearest to each MB bound gives the first 977 MiB, the third 976.
    const std::vector<CustomPartition> rows = {
        layout_row("/dev/sda1", "/", FsType::Ext4, 1024),
        layout_row("/dev/sda2", "swap", FsType::Swap, 2048),
        layout_row("/dev/sda3", "/boot", FsType::Ext4, 1024, true),
        layout_row("/dev/sda4", "", FsType::LvmPv, 0),
    };
    const std::vector<VolumeGroup> groups = {{"vg0", {"/dev/sda4"}, 0}};
    const std::vector<LogicalVolume> volumes = {{"var", "vg0", "/var", 1001, FsType::Xfs},
                                                {"home", "vg0", "/home", 0, FsType::Ext4},
                                                {"sw", "vg0", "swap", 512, FsType::Swap}};
    const auto home_mb = *group_capacity_mb(groups[0], rows, facts) - 1004;
    const auto mounts = space::layout_mounts(rows, groups, volumes, facts);
    const std::vector<Mount> expected = {
        {"/", FsType::Ext4, 977 * kMiB, false},
        {"/boot", FsType::Ext4, 976 * kMiB, true},
        {"/var", FsType::Xfs, 1004 * kMiB, false},  // whole extents
        {"/home", FsType::Ext4, home_mb * kMiB, false},
    };
    ASSERT_EQ(mounts.size(), expected.size());
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        EXPECT_EQ(mounts[i].mount_point, expected[i].mount_point);
        EXPECT_EQ(mounts[i].fs, expected[i].fs) << mounts[i].mount_point;
        EXPECT_EQ(mounts[i].device_bytes, expected[i].device_bytes) << mounts[i].mount_point;
        EXPECT_EQ(mounts[i].encrypted, expected[i].encrypted) << mounts[i].mount_point;
    }

    // The automatic plan: the root to the disk's end, in LUKS2 when asked, and the EFI partition.
    PartitionPlan plan;
    plan.disk = "/dev/sda";
    plan.efi_mb = 512;
    plan.swap_mb = 4096;
    plan.encrypt = true;
    plan.luks_password = "x";
    const DiskShape shape{{}, 20 * kGiB, true};
    const auto automatic = space::plan_mounts(plan, shape);
    ASSERT_EQ(automatic.size(), 2u);
    EXPECT_EQ(automatic[0].mount_point, "/");
    EXPECT_TRUE(automatic[0].encrypted);
    EXPECT_EQ(automatic[0].device_bytes, plan_extents(plan, shape).back()->sectors() * 512);
    EXPECT_EQ(automatic[1].mount_point, "/boot/efi");
    EXPECT_EQ(automatic[1].fs, FsType::Fat32);
}
