// What parted makes of the manual rows, against what the layout rules count on: the
// partitioning job's own parted calls, made again by the real parted on a sparse image file,
// give exactly the partitions partition_extents foretells, so that a group's capacity is what
// LVM will find. On a file parted aligns to 1 MiB; a disk with a 4 MiB optimal I/O size is a
// virtual-machine case (lvm_optimal_io).
#include <gtest/gtest.h>

#include <filesystem>

#include "disk_fixture.h"
#include "jobs/kernel_view.h"
#include "jobs/partition_jobs.h"
#include "rules/layout_rules.h"
#include "sys/process.h"

using namespace disktest;

namespace {

namespace fs = std::filesystem;

// Looked up before any test puts its stand-in parted first on PATH.
const std::string real_parted = [] {
    try {
        return testsupport::detail::find_tool("parted");
    } catch (const std::exception&) {
        return std::string();
    }
}();

CustomPartition row(std::string device, FsType fs, std::uint64_t size) {
    CustomPartition r;
    r.device = std::move(device);
    r.mount_point = fs == FsType::LvmPv ? "" : "/srv" + std::to_string(size);
    r.fs = fs;
    r.size_mb = size;
    return r;
}

}  // namespace

TEST_F(DiskJobTest, PartedPlacesTheRowsWhereTheRulesCountThem) {
    if (real_parted.empty()) GTEST_SKIP() << "parted is not installed";
    standins.add("lsblk", "sda disk\n");
    // 10 GiB and a bit: the rest of the disk ends off a MiB boundary.
    const std::uint64_t disk_bytes = (10ull << 30) + 6173 * 1024;
    struct Case {
        const char* what;
        std::vector<std::uint64_t> sizes;  // MiB, 0: the rest of the disk
    };
    const Case cases[] = {
        // Each bound finds a MiB boundary within half a MB, but the last but one.
        {"aligned", {1001, 2047, 3333, 0}},
        // 12MB and 32MB have none: their partitions keep the bounds as asked for, the start
        // right after the partition before.
        {"unaligned", {11, 20, 2, 0}},
        {"automatic sizes", {512, 4096, 0}},
        // 1436MB has a boundary exactly as far as parted reaches, 2688MB one a sector further.
        {"edges of reach", {1435, 1252, 0}},
    };
    for (const Case& c : cases) {
        for (const bool uefi : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (uefi ? " on GPT" : " on MBR"));
            std::vector<CustomPartition> rows;
            for (std::size_t i = 0; i < c.sizes.size(); ++i)
                rows.push_back(row(part_path("/dev/sda", static_cast<std::uint32_t>(i + 1)), FsType::LvmPv, c.sizes[i]));
            // The stand-ins' table differs from what was asked for, so the job stops after parted.
            const std::size_t earlier = standins.calls("parted").size();
            CustomPartitionJob job("/dev/sda", rows, uefi ? sys::Firmware::Uefi : sys::Firmware::Bios);
            (void)job.run(watcher.ui());
            const auto calls = standins.calls("parted");

            testsupport::TempDir dir;
            const fs::path image = dir.path() / "disk.img";
            std::ofstream(image).close();
            fs::resize_file(image, disk_bytes);
            std::size_t made = 0;
            for (std::size_t k = earlier; k < calls.size(); ++k) {
                const auto& call = calls[k];
                if (call.args.size() < 3 || (call.args[2] != "mktable" && call.args[2] != "mkpart")) continue;
                std::vector<std::string> args = call.args;
                args[1] = image.string();
                const auto r = sys::run_process(real_parted, args);
                ASSERT_TRUE(r.success()) << r.err << r.out;
                made += args[2] == "mkpart";
            }
            ASSERT_EQ(made, rows.size());
            sys::ProcessOptions o;
            o.env = {{"LC_ALL", "C"}};
            const auto printed = sys::run_process(real_parted, {"-s", "-m", image.string(), "unit", "s", "print"}, o);
            const auto table = jobs::parse_parted_sectors(printed.out);
            ASSERT_TRUE(table) << printed.out;

            LayoutFacts facts;
            facts.is_uefi = uefi;
            facts.disk_bytes = disk_bytes;
            const auto extents = partition_extents(rows, facts);
            ASSERT_EQ(table->size(), rows.size()) << printed.out;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                ASSERT_TRUE(extents[i]) << i;
                EXPECT_EQ((*table)[i].start, extents[i]->first) << "partition " << i + 1;
                EXPECT_EQ((*table)[i].start + (*table)[i].size - 1, extents[i]->last) << "partition " << i + 1;
            }
        }
    }
}
