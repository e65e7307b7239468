// The space rule on disks of 4096-byte logical sectors, against the real tools on loop devices
// of that sector: mke2fs's blocks and inodes there, mkfs.fat's sectors and clusters, mkfs.ntfs's
// records, cryptsetup's encryption sector; copies with the real rsync onto what the rule says
// just fits; and the disk's sector carried into each mount point of a layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <tuple>

#include "jobs/partition_jobs.h"
#include "loop_fs.h"
#include "rules/space_rules.h"
#include "sys/machine.h"
#include "rules/source_tally.h"

namespace {

using namespace spacetest;
using space::kMiB;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

std::string fs_name(FsType t) { return std::string(to_string(t)); }

// The one walk of a tree and check against a mount point in this file: whether the rule lets
// the copy of `source` go onto `m`.
bool copy_accepted(const std::string& source, const space::Mount& m) {
    const auto tally = space::tally_source(source, {{m.mount_point, space::new_fs(m)}});
    return tally && !space::first_shortfall({m}, tally->needs);
}

// What the copy's file data can still take as the rule counts it: the capacity less the slack
// required even for nothing.
std::uint64_t rule_room(const space::NewFs& f) {
    const std::uint64_t cap = space::capacity(f).bytes;
    const std::uint64_t fixed = space::bytes_required(f, {});
    return cap > fixed ? cap - fixed : 0;
}

std::uint64_t le(const std::string& data, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    return v;
}

// The value after "key:" in a tool's report, as a number; none when the key is missing.
std::optional<std::uint64_t> reported(const std::string& text, const std::string& key) {
    const auto at = text.find(key + ":");
    if (at == std::string::npos) return std::nullopt;
    return std::stoull(text.substr(at + key.size() + 1));
}

// ---- what mkfs leaves on 4096-byte sectors -------------------------------------------------

// mke2fs makes 4 KiB blocks at every size there, and keeps the "small" type's inode per 4 KiB
// below 512 MiB: free blocks (less ext4's reserved clusters) and free inodes as the rule counts
// them, at sizes around each of mke2fs's steps.
TEST(SpaceSectors, ExtFreeBlocksAndInodesOfTheRealMkfs) {
    if (const auto why = loop_devices_unusable()) GTEST_SKIP() << *why;
    struct Case {
        FsType fs;
        std::uint64_t mib;
    };
    const Case cases[] = {{FsType::Ext4, 3},   {FsType::Ext4, 24},  {FsType::Ext4, 100}, {FsType::Ext4, 300},
                          {FsType::Ext4, 511}, {FsType::Ext4, 513}, {FsType::Ext4, 3000}, {FsType::Ext3, 8},
                          {FsType::Ext3, 300}, {FsType::Ext3, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fs_name(c.fs) + " on " + std::to_string(c.mib) + " MiB");
        testsupport::TempDir dir;
        LoopFs loop(dir.path(), c.fs, c.mib * kMiB, 4096);
        ASSERT_TRUE(loop.ok()) << loop.error();
        const struct statvfs s = loop.stats();
        const std::uint64_t real = (s.f_bfree - loop.ext4_reserved_clusters()) * s.f_bsize;
        const space::NewFs f = space::new_fs(c.fs, c.mib * kMiB, 4096);
        const space::Capacity room = space::capacity(f);
        EXPECT_EQ(f.block, 4096u);
        EXPECT_EQ(f.block, s.f_bsize);
        EXPECT_EQ(room.inodes, std::optional<std::uint64_t>(s.f_ffree));
        EXPECT_LE(room.bytes, real);
        EXPECT_LE(real - std::min(room.bytes, real), real / 100) << "rule " << room.bytes << ", real " << real;
    }
}

// mkfs.fat takes the device's sector and picks the cluster by the sector count: 4 KiB clusters
// up to 2080 MiB, 32 KiB from there to 64 GiB, 64 KiB beyond. The free clusters FSInfo holds,
// read from the device (this kernel cannot mount FAT). It warns below 65,525 clusters and
// makes the file system all the same, down to a MiB.
TEST(SpaceSectors, Fat32OfTheRealMkfs) {
    if (const auto why = loop_devices_unusable()) GTEST_SKIP() << *why;
    if (!have_program("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed (dosfstools)";
    for (std::uint64_t mib : {1, 40, 260, 2080, 2081, 9000, 65537}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        testsupport::TempDir dir;
        const fs::path image = dir.path() / "esp.img";
        ASSERT_TRUE(make_image(image, mib * kMiB));
        LoopDevice loop(image, 4096);
        ASSERT_TRUE(loop.ok()) << loop.error();
        const auto [program, args] = mkfs_command(FsType::Fat32, loop.device());
        const auto made = run_c(program, args);
        ASSERT_TRUE(made.success()) << made.err;
        std::string head(8192, '\0');
        std::ifstream(loop.device(), std::ios::binary).read(head.data(), 8192);
        const std::uint64_t sector = le(head, 11, 2);
        ASSERT_EQ(sector, 4096u);
        const std::uint64_t cluster = sector * le(head, 13, 1);
        const std::uint64_t real = le(head, le(head, 48, 2) * sector + 488, 4) * cluster;
        const space::NewFs f = space::new_fs(FsType::Fat32, mib * kMiB, 4096);
        EXPECT_EQ(f.block, cluster);
        EXPECT_LE(rule_room(f), real);
        EXPECT_LE(real - std::min(rule_room(f), real), real / 50 + 3 * kMiB);
    }
}

// mkfs.ntfs gives every file record the device's sector (4 KiB) and leaves a little less free
// than on 512-byte sectors; a device of 1 MiB it refuses on either, and the rule leaves nothing
// there.
TEST(SpaceSectors, NtfsOfTheRealMkfs) {
    if (const auto why = loop_devices_unusable()) GTEST_SKIP() << *why;
    if (!have_program("mkfs.ntfs") || !have_program("ntfsinfo")) GTEST_SKIP() << "mkfs.ntfs is not installed (ntfs-3g)";
    struct Case {
        std::uint32_t sector;
        std::uint64_t mib;
    };
    for (const Case c : {Case{512, 1}, Case{4096, 1}, Case{4096, 16}, Case{4096, 700}, Case{4096, 5000}}) {
        SCOPED_TRACE(std::to_string(c.mib) + " MiB on " + std::to_string(c.sector) + "-byte sectors");
        testsupport::TempDir dir;
        const fs::path image = dir.path() / "data.img";
        ASSERT_TRUE(make_image(image, c.mib * kMiB));
        LoopDevice loop(image, c.sector);
        ASSERT_TRUE(loop.ok()) << loop.error();
        const space::NewFs f = space::new_fs(FsType::Ntfs, c.mib * kMiB, c.sector);
        const auto [program, args] = mkfs_command(FsType::Ntfs, loop.device());
        if (c.mib == 1) {
            EXPECT_FALSE(run_c(program, args).success());
            EXPECT_EQ(space::capacity(f).bytes, 0u);
            continue;
        }
        ASSERT_TRUE(run_c(program, args).success());
        const std::string info = run_c("ntfsinfo", {"-m", "-f", loop.device()}).out;
        const auto record = reported(info, "MFT Record Size");
        const auto free = reported(info, "Free Clusters");
        ASSERT_TRUE(record && free) << info;
        EXPECT_EQ(*record, 4096u);
        EXPECT_GE(space::entry_cost(f, {space::EntryKind::Special, 0, 0, 0}).bytes, *record);
        const std::uint64_t real = *free * 4096;
        EXPECT_LE(rule_room(f), real);
        EXPECT_LE(real - std::min(rule_room(f), real), real / 50 + 4 * kMiB);
    }
}

// ---- copies that just fit ------------------------------------------------------------------

// The smallest device, in whole MiB from `lo` on, onto whose file system of `sector`-byte
// sectors the rule lets the tree of `source` go.
std::uint64_t smallest_accepted_mib(const std::string& source, FsType type, std::uint32_t sector, std::uint64_t lo,
                                    std::uint64_t hi) {
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (copy_accepted(source, {"/", type, mid * kMiB, false, sector})) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// A small row on a disk of 4096-byte sectors: 4 KiB blocks below 512 MiB, 4 KiB file records.
// The tree the rule just lets onto it copies with the job's rsync, with little left over; the
// count of 512-byte sectors (1 KiB blocks and records) lets it onto a smaller device, where
// that copy fails.
TEST(SpaceSectors, CopyOntoWhatTheRuleSaysJustFits) {
    if (!have_program("rsync")) GTEST_SKIP() << "rsync is not installed";
    if (const auto why = loop_devices_unusable()) GTEST_SKIP() << *why;
    testsupport::TempDir dir;
    const fs::path source = dir.path() / "source";
    make_tree(source, TreeShape{});
    for (const FsType type : {FsType::Ext4, FsType::Ext3, FsType::Ntfs}) {
        SCOPED_TRACE(fs_name(type));
        const std::uint64_t mib = smallest_accepted_mib(source.string(), type, 4096, 8, 511);
        ASSERT_LT(mib, 511u);
        EXPECT_GT(mib, smallest_accepted_mib(source.string(), type, 512, 8, 511));
        const fs::path at = dir.path() / fs_name(type);
        fs::create_directories(at);
        LoopFs loop(at, type, mib * kMiB, 4096);
        if (!loop.ok()) {
            if (loop.tool_missing()) std::printf("[ left out ] %s\n", loop.error().c_str());
            else ADD_FAILURE() << loop.error();
            continue;
        }
        const auto r = copy_as_the_job_does(source, loop.mount_point());
        EXPECT_TRUE(r.success()) << "rsync onto " << mib << " MiB: " << r.err.substr(0, 2000);
        const std::uint64_t spare = loop.room_left();
        std::printf("[ calibration ] %s on 4096-byte sectors: %llu MiB device, %.1f MiB spare after the copy\n",
                    fs_name(type).c_str(), static_cast<unsigned long long>(mib), double(spare) / kMiB);
        EXPECT_LE(spare, mib * kMiB * 3 / 100 + 6 * kMiB) << "the rule asks for much more than the copy takes";
    }
}

// ---- the sector a mount point's file system is made on ------------------------------------

CustomPartition row(const char* device, const char* mp, FsType fs, std::uint64_t size_mb, bool encrypt = false) {
    CustomPartition r;
    std::tie(r.device, r.mount_point, r.fs, r.size_mb, r.encrypt) = std::tuple(device, mp, fs, size_mb, encrypt);
    if (encrypt) r.luks_password = "x";
    return r;
}

// A disk's logical sector reaches every mount point made on it, partition or logical volume;
// an encrypted one gets the container's sector, 4096 also where the disk emulates 512-byte
// sectors on 4096-byte physical ones. What is read from the disk's queue is what decides.
TEST(SpaceSectors, TheMountsOfALayoutCarryTheSector) {
    struct Case {
        const char* what;
        std::uint64_t logical;
        std::uint64_t physical;  // 0: not reported
        std::uint32_t plain;
        std::uint32_t encrypted;
    };
    const Case cases[] = {
        {"512-byte sectors", 512, 512, 512, 512},
        {"512-byte sectors, physical size not reported", 512, 0, 512, 512},
        {"512-byte sectors on 4096-byte physical ones", 512, 4096, 512, 4096},
        {"4096-byte sectors", 4096, 4096, 4096, 4096},
    };
    const std::vector<CustomPartition> rows = {
        row("/dev/sdx1", "/boot/efi", FsType::Fat32, 300),
        row("/dev/sdx2", "/", FsType::Ext4, 400),
        row("/dev/sdx3", "/home", FsType::Ext4, 300, true),
        row("/dev/sdx4", "", FsType::LvmPv, 0),
    };
    const std::vector<VolumeGroup> groups = {{"vg0", {"/dev/sdx4"}, 0}};
    const std::vector<LogicalVolume> volumes = {{"var", "vg0", "/var", 1000, FsType::Ext4}};
    // The automatic plan, its root in LUKS2.
    PartitionPlan plan;
    plan.efi_mb = 512;
    plan.swap_mb = 1024;
    plan.encrypt = true;
    plan.luks_password = "x";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir root;
        const fs::path queue = root.path() / "block/sdx/queue";
        fs::create_directories(queue);
        testsupport::put(queue / "logical_block_size", std::to_string(c.logical) + "\n");
        if (c.physical) testsupport::put(queue / "physical_block_size", std::to_string(c.physical) + "\n");
        sys::MachineRoots machine;
        machine.sys = root.path().string();
        LayoutFacts facts;
        facts.is_uefi = true;
        facts.disk_bytes = 20 * kGiB;
        facts.geometry = sys::read_disk_geometry("sdx", machine);
        EXPECT_EQ(facts.geometry.physical_sector, c.physical);

        const auto mounts = space::layout_mounts(rows, groups, volumes, facts);
        ASSERT_EQ(mounts.size(), 4u);
        for (const space::Mount& m : mounts) {
            SCOPED_TRACE(m.mount_point);
            EXPECT_EQ(m.sector, m.encrypted ? c.encrypted : c.plain);
            // The file system's unit is never below the sector it is made on: a small ext row
            // gets 4 KiB blocks, a small FAT32 row 4 KiB clusters.
            EXPECT_GE(space::new_fs(m).block, m.sector);
        }
        EXPECT_EQ(mounts[2].mount_point, "/home");
        EXPECT_TRUE(mounts[2].encrypted);
        EXPECT_EQ(space::new_fs(mounts[2]).block, c.encrypted == 4096 ? 4096u : 1024u);

        const auto automatic = space::plan_mounts(plan, {facts.geometry, facts.disk_bytes, true});
        ASSERT_EQ(automatic.size(), 2u);
        EXPECT_EQ(automatic[0].sector, c.encrypted);  // the root, in LUKS2
        EXPECT_EQ(automatic[1].sector, c.plain);      // the EFI partition
    }
}

// luksFormat, as the job runs it, on loop devices of either sector: the encryption sector
// luksDump shows is the one the rule gives an encrypted row on that device's geometry.
TEST(SpaceSectors, Luks2SectorOfTheRealCryptsetup) {
    if (const auto why = loop_devices_unusable()) GTEST_SKIP() << *why;
    if (!have_program("cryptsetup")) GTEST_SKIP() << "cryptsetup is not installed";
    for (const std::uint32_t sector : {512u, 4096u}) {
        SCOPED_TRACE(std::to_string(sector) + "-byte sectors");
        testsupport::TempDir dir;
        const fs::path image = dir.path() / "crypt.img";
        ASSERT_TRUE(make_image(image, 64 * kMiB));
        LoopDevice loop(image, sector);
        ASSERT_TRUE(loop.ok()) << loop.error();
        // The key derivation sets only its own cost: pbkdf2 (as for a row GRUB opens) at a fixed
        // count, without the benchmark cryptsetup otherwise runs first.
        auto args = jobs::luks_format_arguments(loop.device(), jobs::LuksOpener::Grub);
        args.insert(args.end(), {"--pbkdf-force-iterations", "1000"});
        const auto r = run_c("cryptsetup", args, "passphrase");
        ASSERT_TRUE(r.success()) << r.err;
        const std::string dump = run_c("cryptsetup", {"luksDump", loop.device()}).out;
        const auto segments = dump.find("Data segments:");
        ASSERT_NE(segments, std::string::npos) << dump;
        const auto made = reported(dump.substr(segments), "sector");
        ASSERT_TRUE(made) << dump;

        LayoutFacts facts;
        facts.is_uefi = true;
        facts.disk_bytes = 64 * kMiB;
        facts.geometry = sys::read_disk_geometry(loop.name());
        const auto mounts = space::layout_mounts({row("/dev/loop-test1", "/", FsType::Ext4, 40, true)}, {}, {}, facts);
        ASSERT_EQ(mounts.size(), 1u);
        EXPECT_EQ(mounts[0].sector, *made);
    }
}

}  // namespace
