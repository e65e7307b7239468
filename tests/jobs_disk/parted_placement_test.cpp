// Where the partitioning jobs put every partition, against the real parted: the jobs' own
// parted calls, made again on a sparse image file (512-byte sectors) or a loop device over one
// (4096-byte sectors), give exactly the partitions the placement foretells, each on the grain
// and right after the one before, the last one where parted's own "100%" ends. Layouts at the
// edges parted used to refuse or move (a bound at the far end of its half-MB reach, a swap
// size it could align at neither end) and seeded random ones. A disk with a 4 MiB optimal I/O
// size is one parted sees as an ordinary one here: what is placed on its 4 MiB grain is on the
// 1 MiB grain too, and parted must keep it there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "disk_fixture.h"
#include "jobs/kernel_view.h"
#include "jobs/partition_jobs.h"
#include "rules/layout_rules.h"
#include "sys/process.h"
#include "sys/text.h"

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

// 12 GiB and a bit: the rest of the disk ends off a MiB boundary.
constexpr std::uint64_t kImageBytes = (12ull << 30) + 6172 * 1024;

CustomPartition row(std::uint32_t n, std::uint64_t size) {
    CustomPartition r;
    r.device = part_path("/dev/sda", n);
    r.mount_point = "/srv" + std::to_string(n);
    r.fs = FsType::Ext4;
    r.size_mb = size;
    return r;
}

// Where the replayed calls go: an image file, or a loop device of 4096-byte sectors over one,
// detached by name when the test ends.
class RealDisk {
public:
    RealDisk(const fs::path& image, std::uint64_t sector) {
        std::ofstream(image).close();
        fs::resize_file(image, kImageBytes);
        if (sector == 512) {
            path_ = image.string();
            return;
        }
        if (::geteuid() != 0) {
            why_ = "4096-byte sectors need a loop device, which needs root";
            return;
        }
        struct stat st {};
        if (::stat("/dev/loop-control", &st) != 0) {
            why_ = "no /dev/loop-control on this machine";
            return;
        }
        const auto r = sys::run_process("losetup", {"--find", "--show", "--sector-size", std::to_string(sector),
                                                    "--partscan", image.string()});
        if (r.success()) path_ = loop_ = sys::trim(r.out);
        else why_ = "losetup failed: " + sys::trim(r.err);
    }
    ~RealDisk() {
        if (!loop_.empty()) (void)sys::run_process("losetup", {"-d", loop_});
    }
    RealDisk(const RealDisk&) = delete;
    RealDisk& operator=(const RealDisk&) = delete;
    const std::string& path() const { return path_; }
    const std::string& why_not() const { return why_; }

private:
    std::string path_, loop_, why_;
};

std::vector<jobs::TablePartition> real_table(const std::string& disk) {
    sys::ProcessOptions o;
    o.env = {{"LC_ALL", "C"}};
    const auto printed = sys::run_process(real_parted, {"-s", "-m", disk, "unit", "s", "print"}, o);
    auto table = jobs::parse_parted_sectors(printed.out);
    return table ? *table : std::vector<jobs::TablePartition>{};
}

struct Layout {
    std::string what;
    std::vector<std::uint64_t> sizes;  // MB, 0: the rest of the disk
};

}  // namespace

TEST_F(DiskJobTest, EveryPartitionIsMadeWhereThePlacementPutsIt) {
    if (real_parted.empty()) GTEST_SKIP() << "parted is not installed";
    struct Geometry {
        const char* what;
        std::uint64_t sector;
        std::uint64_t optimal_io;
    };
    const Geometry geometries[] = {
        {"512-byte sectors", 512, 0},
        {"512-byte sectors, 4 MiB optimal I/O", 512, 4 << 20},
        {"4096-byte sectors", 4096, 0},
    };
    std::vector<Layout> layouts = {
        // parted found no room for the root's start after /boot, aligned at the far end of its reach.
        {"/boot of 3312 and the rest", {3312, 0}},
        // The swap of a BIOS plan that parted could align at neither end: both left off the grain.
        {"swap of 2190 and the rest", {2190, 0}},
        {"EFI, swap and the rest", {512, 4096, 0}},
        // Bounds closer together than a grain: each partition still gets one.
        {"rows smaller than a grain", {1, 1, 3, 0}},
        {"sized rows only, the disk's end left free", {1001, 2047, 3333}},
    };
    std::mt19937 random(20270103);
    for (int n = 0; n < 4; ++n) {
        Layout l{"random layout " + std::to_string(n), {}};
        const int rows = 1 + static_cast<int>(random() % 3);  // an MBR table holds four
        for (int i = 0; i < rows; ++i) l.sizes.push_back(1 + random() % 2500);
        if (random() % 2) l.sizes.push_back(0);
        layouts.push_back(l);
    }

    testsupport::TempDir dir;
    const fs::path queue = tmp.path() / "sys/class/block/sda/queue";
    fs::create_directories(queue);
    disk_size("sda", kImageBytes);
    for (const Geometry& g : geometries) {
        RealDisk real(dir.path() / (std::to_string(g.sector) + "-" + std::to_string(g.optimal_io) + ".img"), g.sector);
        if (real.path().empty()) {
            std::cout << "[ SKIPPED  ] " << g.what << ": " << real.why_not() << "\n";
            continue;
        }
        testsupport::detail::write_file(queue / "logical_block_size", std::to_string(g.sector) + "\n");
        testsupport::detail::write_file(queue / "optimal_io_size", std::to_string(g.optimal_io) + "\n");
        sys::DiskGeometry geometry;
        geometry.logical_sector = g.sector;
        geometry.optimal_io = g.optimal_io;
        const PartitionGrain grain = partition_grain(geometry);
        for (const bool uefi : {true, false}) {
            for (const Layout& l : layouts) {
                SCOPED_TRACE(std::string(g.what) + ", " + (uefi ? "GPT" : "MBR") + ", " + l.what);
                std::vector<CustomPartition> rows;
                for (std::size_t i = 0; i < l.sizes.size(); ++i)
                    rows.push_back(row(static_cast<std::uint32_t>(i + 1), l.sizes[i]));
                LayoutFacts facts;
                facts.is_uefi = uefi;
                facts.disk_bytes = kImageBytes;
                facts.geometry = geometry;
                const auto placed = partition_extents(rows, facts);

                const std::size_t earlier = standins.calls("parted").size();
                CustomPartitionJob job("/dev/sda", rows, uefi ? sys::Firmware::Uefi : sys::Firmware::Bios);
                const auto ran = job.run(watcher.ui());
                ASSERT_TRUE(ran) << ran.error();
                const auto calls = standins.calls("parted");
                for (std::size_t k = earlier; k < calls.size(); ++k) {
                    std::vector<std::string> args = calls[k].args;
                    if (args.size() < 3 || (args[2] != "mktable" && args[2] != "mkpart")) continue;
                    args[1] = real.path();
                    const auto r = sys::run_process(real_parted, args);
                    ASSERT_TRUE(r.success()) << r.err << r.out;
                }

                const auto table = real_table(real.path());
                ASSERT_EQ(table.size(), rows.size());
                const std::uint64_t factor = g.sector / 512;
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    SCOPED_TRACE("partition " + std::to_string(i + 1));
                    ASSERT_TRUE(placed[i]);
                    EXPECT_EQ(table[i].start, placed[i]->first * factor);
                    EXPECT_EQ(table[i].start + table[i].size, (placed[i]->last + 1) * factor);
                    EXPECT_TRUE(on_grain(placed[i]->first, grain)) << placed[i]->first;
                    if (i > 0) EXPECT_EQ(placed[i]->first, placed[i - 1]->last + 1);
                }
                if (l.sizes.back() == 0 && g.optimal_io == 0) {
                    // The rest of the disk ends where parted's own "100%" does (on the grain
                    // parted sees: the image reports no I/O size of 4 MiB).
                    const std::string last = std::to_string(rows.size());
                    ASSERT_TRUE(sys::run_process(real_parted, {"-s", real.path(), "rm", last}).success());
                    ASSERT_TRUE(sys::run_process(real_parted, {"-s", real.path(), "mkpart", "primary", "ext4",
                                                               std::to_string(placed.back()->first) + "s", "100%"})
                                    .success());
                    const auto again = real_table(real.path());
                    ASSERT_EQ(again.size(), rows.size());
                    EXPECT_EQ(again.back().start + again.back().size, (placed.back()->last + 1) * factor);
                }
            }
        }
    }
}
