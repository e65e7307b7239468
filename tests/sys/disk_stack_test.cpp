// The walk of what is stacked on a disk, against a /sys and /proc of the test's own: what it
// reaches from the disk (beyond the holders: an array's partitions, loop devices reading from
// what it reached, the other devices of a btrfs), in which order the disk preparation takes it
// down, and the first use it finds above the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "fixtures/support/block_tree.h"
#include "fixtures/support/standins.h"
#include "sys/disk_stack.h"

namespace fs = std::filesystem;
using testsupport::FakeBlockTree;

namespace {

// The result keeps the order of the indices, which for release_order() is the very order under
// test. The indices must come from the same walk, since devices[i] is not range-checked.
std::vector<std::string> names(const sys::DiskStack& st, const std::vector<std::size_t>& indices) {
    std::vector<std::string> out;
    for (std::size_t i : indices) out.push_back(st.devices[i].name);
    return out;
}

}  // namespace

TEST(DiskStack, WhatTheWalkReachesAndTakesDown) {
    struct Case {
        const char* what;
        // Runs on a fresh two-disk tree before the walk. The second argument is a real directory,
        // for cases that open, swap to or loop over the file named image.
        std::function<void(FakeBlockTree&, const fs::path& files)> arrange;
        std::vector<std::string> release;  // top first
        std::string use;                   // the first use above the disk; empty: none
        // Devices the walk records but does not take down: a name listed here is absent from the
        // release list of its case. The default initialisers let most cases stop after the use.
        std::vector<std::string> beside = {};
        std::string held = {};             // what that use holds
    };
    const Case cases[] = {
        {"nothing stacked", [](FakeBlockTree&, const fs::path&) {}, {}, ""},
        {"an array over both disks with a partition table of its own, its partition mounted",
         [](FakeBlockTree& m, const fs::path&) {
             m.md("md0", "clean", {"sda1", "sdb1"});
             // The partition lies on the array, so it has to go before it: md0p1, then md0.
             m.partition("md0", "md0p1", 1);
             m.mount("/dev/md0p1", "/srv");
         },
         {"md0p1", "md0"}, "/srv"},
        {"an array over a mapping on each disk, mounted",
         [](FakeBlockTree& m, const fs::path&) {
             m.mapping("dm-0", "c1", {"sda1"}, "CRYPT-PLAIN-c1");
             m.mapping("dm-1", "c2", {"sdb1"}, "CRYPT-PLAIN-c2");
             // Only dm-0 stands on sda. dm-1 stands on sdb1, so it is missing from the expected
             // order md0, dm-0 although the array uses both.
             m.md("md0", "clean", {"dm-0", "dm-1"});
             m.mount("/dev/md0", "/srv");
         },
         {"md0", "dm-0"}, "/srv"},
        {"a loop device reading a volume, mounted (loop devices make no holders link)",
         [](FakeBlockTree& m, const fs::path&) {
             m.mapping("dm-0", "data-lv", {"sda1", "sdb1"}, "LVM-x");
             // The loop device names its backing by the mapping's name, while the release list has
             // the kernel name dm-0. Unless the two are matched, loop0 and its mount go unnoticed.
             m.loop("loop0", "/dev/mapper/data-lv");
             m.mount("/dev/loop0", "/srv");
         },
         {"loop0", "dm-0"}, "/srv"},
        {"a loop device reading a file on the disk's file system, with a partition of its own",
         [](FakeBlockTree& m, const fs::path& files) {
             // Ties sda2 to the file system that really holds the directory, so the image counts
             // as lying on the disk.
             m.dev_of("sda2", files);
             m.loop("loop3", (files / "image").string());
             m.partition("loop3", "loop3p1", 1);
             m.swap("/dev/loop3p1");
         },
         {"loop3p1", "loop3"}, "swap"},
        {"a volume that is the second device of a btrfs, whose mount names only the first",
         [](FakeBlockTree& m, const fs::path&) {
             m.mapping("dm-0", "data-lv", {"sda1", "sdb1"}, "LVM-x");
             m.loop("loop0", "/run/first.img");
             // The mount on loop0 must count as a use of sda, because dm-0 belongs to the same
             // btrfs. loop0 reads a file that is not on the disk, so it is expected beside and not
             // in the release list.
             m.btrfs("0d5c", {"dm-0", "loop0"});
             m.mount("/dev/loop0", "/srv", "", "0:41", "btrfs");
         },
         {"dm-0"}, "/srv", {"loop0"}},
        {"a btrfs that no mount table shows any more, still in use",
         [](FakeBlockTree& m, const fs::path&) { m.btrfs("0d5c", {"sda2", "sdb1"}); },
         {}, "btrfs", {"sdb1"}},
        {"a btrfs over two partitions of the disk: both are the disk's",
         [](FakeBlockTree& m, const fs::path&) {
             // Unlike sdb1 in the case before, neither device here is beside, since sda2 and sda1
             // are both reached from sda itself.
             m.btrfs("0d5c", {"sda2", "sda1"});
             m.mount("/dev/sda1", "/data", "", "0:41", "btrfs");
         },
         {}, "/data"},
        {"a file still open on a file system unmounted lazily",
         [](FakeBlockTree& m, const fs::path& files) {
             m.dev_of("sda2", files);
             // No mount is arranged, so the open file alone shows that sda2 is busy. The use is
             // expected to name the process and to hold the path of the image.
             m.open("812", "rsync", (files / "image").string());
         },
         {}, "pid 812 (rsync)", {}, "image"},
        // A btrfs gives its files an anonymous number that no device has: its mount tells.
        {"a loop device reading a file on the disk's mounted btrfs",
         [](FakeBlockTree& m, const fs::path& files) {
             // The number 8:2 differs from that of the files, so comparing numbers cannot lead
             // from the image to sda2. The mount line below carries the files' number next to
             // /dev/sda2 and joins them.
             m.dev("sda2", "8:2");
             m.mount("/dev/sda2", "/data", "", FakeBlockTree::number_of(files), "btrfs");
             m.loop("loop3", (files / "image").string());
         },
         {"loop3"}, "/data"},
        {"a file open on the disk's mounted btrfs",
         [](FakeBlockTree& m, const fs::path& files) {
             m.dev("sda2", "8:2");
             m.mount("/dev/sda2", "/data", "", FakeBlockTree::number_of(files), "btrfs");
             // The expected first use is the mount /data, not pid 900, although both are there.
             m.open("900", "tail", (files / "image").string());
         },
         {}, "/data"},
        {"a swap file on a partition's file system",
         [](FakeBlockTree& m, const fs::path& files) {
             m.dev_of("sda2", files);
             m.swap((files / "image").string(), "file");
         },
         {}, "swap", {}, "image"},
        {"a process working in a directory of it",
         [](FakeBlockTree& m, const fs::path& files) {
             m.dev_of("sda2", files);
             // Only a cwd link is made for this process, with no open file, and the expected text
             // has no program name after the pid.
             fs::create_directories(m.root() / "proc/77");
             fs::create_directory_symlink(files, m.root() / "proc/77/cwd");
         },
         {}, "pid 77"},
        {"a mapping on the whole disk, mounted in another namespace only",
         [](FakeBlockTree& m, const fs::path&) {
             m.mapping("dm-2", "leftover", {"sda"});
             // The mount is filed under 4343 instead of the default table, so reading just one
             // mount table would show the mapping as unused.
             m.mount("/dev/mapper/leftover", "/x", "4343");
         },
         {"dm-2"}, "/x"},
    };
    testsupport::TempDir tmp;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // n rises between this line and the next, so the first case gets the directories 0 and
        // files1. Each case has its own pair and sees nothing of the one before.
        FakeBlockTree machine = FakeBlockTree::two_disks(tmp.path() / std::to_string(n++));
        const fs::path files = machine.files_dir(tmp.path() / ("files" + std::to_string(n)), "image");
        c.arrange(machine, files);

        const sys::DiskStack st = sys::walk_disk_stack("sda", machine.roots());
        EXPECT_EQ(names(st, st.release_order()), c.release);
        // Index 0 is the disk the walk started from. A null result means that nothing uses it,
        // which the table writes as an empty string.
        const sys::DeviceUse* use = st.first_use_at_or_above(0);
        EXPECT_EQ(use ? use->text() : "", c.use);
        if (!c.held.empty()) {
            // Stops before a null pointer is followed. As an ASSERT it leaves the whole test, so
            // later cases do not run.
            ASSERT_TRUE(use);
            EXPECT_EQ(use->what, (files / c.held).string());
        }
        std::vector<std::string> beside;
        for (const auto& d : st.devices)
            if (d.beside) beside.push_back(d.name);
        EXPECT_EQ(beside, c.beside);
        // The walk never reaches the other disk itself, nor what only lies below it.
        EXPECT_FALSE(st.index_of("sdb"));
    }
}

// Device mapper joins group and volume with one dash and doubles each dash inside a name. In
// my--vg-root the first single dash follows my--vg, which gives my-vg. A name without a single
// dash, such as vg--, has no group and yields an empty string.
TEST(DiskStack, TheGroupOfALogicalVolumesMapping) {
    const std::pair<const char*, const char*> cases[] = {
        {"vg0-root", "vg0"}, {"my--vg-root", "my-vg"}, {"a-b--c", "a"}, {"vg0-lv--x--y", "vg0"},
        {"nodash", ""},      {"vg--", ""},             {"", ""},
    };
    for (const auto& [mapping, group] : cases) EXPECT_EQ(sys::lvm_group_of_mapping(mapping), group) << mapping;
}
