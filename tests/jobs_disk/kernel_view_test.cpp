// What the disk jobs decide from the kernel's view, against a /sys and /proc of the test's
// own: which volume groups and mappings an earlier installation left are taken down (and
// with which commands), and when the kernel's partitions differ from the new table, that the
// job stops before any file system with a line that names the disk and what holds it. LVM
// and LUKS cannot run on this kernel, so only the commands are looked at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "disk_fixture.h"
#include "fixtures/support/block_tree.h"
#include "fixtures/support/files.h"
#include "jobs/kernel_view.h"
#include "jobs/partition_jobs.h"

using namespace disktest;
namespace fs = std::filesystem;

namespace {

PartitionPlan bios_plan() {
    PartitionPlan p;
    p.disk = "/dev/sda";
    p.swap_mb = 2048;
    p.table_type = PartitionTableType::Mbr;
    return p;
}

// A root of `root_mb` and /home for the rest of sda.
std::vector<CustomPartition> root_and_home(std::uint64_t root_mb) {
    std::vector<CustomPartition> rows(2);
    rows[0].device = "/dev/sda1";
    rows[0].mount_point = "/";
    rows[0].size_mb = root_mb;
    rows[1].device = "/dev/sda2";
    rows[1].mount_point = "/home";
    return rows;
}

bool ran(const std::vector<Cmd>& all, const std::string& program) {
    return std::any_of(all.begin(), all.end(), [&](const Cmd& c) { return c.front() == program; });
}

}  // namespace

// An earlier installation: LUKS on sda2 with LVM inside (root and swap), and a plain mapping
// and an md array on sda1.
TEST_F(DiskJobTest, PreparationTakesDownTheVolumeGroupsAndMappingsOnTheDisk) {
    mapping("sda2", "dm-0", "cryptold", "CRYPT-LUKS2-0123-cryptold");
    mapping("dm-0", "dm-1", "vg0-root", "LVM-aaaa");
    mapping("dm-0", "dm-2", "vg0-swap", "LVM-bbbb");
    mapping("sda1", "dm-3", "leftover", "");
    md_array({"sda1"}, "md0");
    // Each tool takes down what it is asked to, as the kernel then shows it: LVM the whole
    // group's volumes.
    const fs::path block = tmp.path() / "sys/class/block";
    const auto gone = [&](std::initializer_list<fs::path> paths) {
        std::string cmd = "rm -rf";
        for (const auto& p : paths) cmd += " " + testsupport::detail::sh_quote((block / p).string());
        return cmd;
    };
    standins.add_script("vgchange", gone({"dm-0/holders/dm-1", "dm-0/holders/dm-2", "dm-1", "dm-2"}));
    standins.add_script("dmsetup", gone({"sda1/holders/dm-3", "dm-3"}));
    standins.add_script("mdadm", gone({"sda1/holders/md0", "md0"}));
    standins.add_script("cryptsetup", gone({"sda2/holders/dm-0", "dm-0"}));
    // The old root, still mounted.
    fs::create_directories(tmp.path() / "proc/self");
    testsupport::detail::write_file(tmp.path() / "proc/self/mountinfo",
                                    "90 1 253:1 / /srv/old rw - ext4 /dev/mapper/vg0-root rw\n");

    // The last look before the table finds nothing left, and the job goes on.
    const auto ran = PartitionJob(bios_plan()).run(watcher.ui());
    ASSERT_TRUE(ran) << ran.error();

    const auto all = commands();
    const std::vector<Cmd> preparation(all.begin(), all.begin() + 14);
    EXPECT_EQ(preparation, (std::vector<Cmd>{
                               {"lsblk", "-o", "NAME,TYPE", "-l", "--noheadings", "/dev/sda"},
                               {"swapoff", "/dev/sda"},  // swap on the whole disk
                               // what sits on top first, so nothing is still in use when its turn comes
                               {"swapoff", "/dev/mapper/leftover"},
                               {"swapoff", "/dev/md0"},
                               {"swapoff", "/dev/mapper/vg0-root"},
                               {"swapoff", "/dev/mapper/vg0-swap"},
                               {"swapoff", "/dev/mapper/cryptold"},
                               {"dmsetup", "remove", "leftover"},
                               // dmsetup cannot take an md array down
                               {"mdadm", "--stop", "/dev/md0"},
                               // LVM takes the whole group down, before the container it lies in
                               {"vgchange", "-an", "vg0"},
                               {"cryptsetup", "close", "cryptold"},
                               {"partprobe", "/dev/sda"},
                               {"udevadm", "settle", "--timeout=10"},
                               {"parted", "-s", "/dev/sda", "mktable", "msdos"},
                           }));
    const auto logs = watcher.logs();
    const std::vector<std::string> first(logs.begin(), logs.begin() + 7);
    EXPECT_EQ(first, (std::vector<std::string>{"Swap ayrılıyor: /dev/sda…", "Bağlantılar ayrılıyor: /dev/sda…",
                                               "dmsetup remove leftover", "mdadm --stop /dev/md0",
                                               // each device's mounts go before it
                                               "umount -lf /srv/old", "vgchange -an vg0",
                                               "cryptsetup close cryptold"}));
}

// An earlier attempt left its "cryptroot" open on this very disk: that is no reason to refuse
// (it would stop every retry); the preparation closes it and the new container is made. One
// open on another disk is still refused before the disk is touched.
TEST_F(DiskJobTest, AnEarlierAttemptsCryptrootOnThisDiskIsClosedNotRefused) {
    const fs::path dm = tmp.path() / "sys/class/block/dm-0";
    jobs::DeviceChecks checks;
    checks.is_block_device = [](const std::string&) { return true; };
    checks.mapping_exists = [dm](const std::string& n) { return n == "cryptroot" && fs::exists(dm); };
    checks.open_exclusive = [](const std::string&) { return 0; };
    jobs::set_device_checks(checks);
    mapping("sda2", "dm-0", "cryptroot", "CRYPT-LUKS2-0123-cryptroot");
    standins.add_script("cryptsetup", "[ \"$1\" = close ] || exit 0; rm -rf " +
                                          testsupport::detail::sh_quote(dm.string()) + " " +
                                          testsupport::detail::sh_quote((tmp.path() / "sys/class/block/sda2/holders/dm-0").string()));
    PartitionPlan plan = bios_plan();
    plan.encrypt = true;
    plan.luks_password = kSentinel;
    ASSERT_TRUE(PartitionJob(plan).run(watcher.ui()));
    std::vector<Cmd> crypt;
    for (const auto& c : commands())
        if (c.front() == "cryptsetup") crypt.push_back(c);
    EXPECT_EQ(crypt, (std::vector<Cmd>{{"cryptsetup", "close", "cryptroot"},
                                       {"cryptsetup", "luksFormat", "--batch-mode", "--type", "luks2", "--pbkdf", "pbkdf2",
                           "/dev/sda2",
                                        "--key-file=-"},
                                       {"cryptsetup", "open", "/dev/sda2", "cryptroot", "--key-file=-"}}));

    // The same name open on another disk: refused, nothing run.
    fs::remove_all(tmp.path() / "sys/class/block/sda2/holders");
    fs::create_directories(tmp.path() / "sys/class/block/sdb1/holders/dm-0");
    fs::create_directories(dm / "dm");
    testsupport::detail::write_file(dm / "dm/name", "cryptroot\n");
    const std::size_t before = standins.calls().size();
    auto r = PartitionJob(plan).run(watcher.ui());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), jobs::mapping_in_use_text("cryptroot"));
    EXPECT_EQ(standins.calls().size(), before);
    expect_secret_kept();
}

// What the release could not end is still there at the last look before the table: a mapping
// that stays open, a prober with sda2 open, mounts (here and in another namespace) and swap.
// The disk is released once more, looked at again, and both partitioning jobs stop before their
// first parted call, naming all of it.
TEST_F(DiskJobTest, WhatStillHoldsTheDiskAtTheLastLookStopsBeforeTheTable) {
    fs::create_directories(tmp.path() / "sys/class/block/sda/sda1");
    testsupport::detail::write_file(tmp.path() / "sys/class/block/sda/sda1/dev", "8:1\n");
    mapping("sda2", "dm-0", "cryptold", "CRYPT-LUKS2-0123-cryptold");
    const fs::path proc = tmp.path() / "proc";
    fs::create_directories(proc / "self/ns");
    fs::create_symlink("mnt:[4026531841]", proc / "self/ns/mnt");
    testsupport::detail::write_file(proc / "self/mountinfo",
                                    "32 2 254:0 / / rw - ext4 /dev/vda rw\n"
                                    "90 32 8:1 / /media/old\\040disk rw - ext4 /dev/sda1 rw\n");
    fs::create_directories(proc / "4242/fd");
    fs::create_directories(proc / "4242/ns");
    fs::create_symlink("/dev/sda2", proc / "4242/fd/3");
    fs::create_symlink("/dev/null", proc / "4242/fd/0");
    fs::create_symlink("mnt:[4026531841]", proc / "4242/ns/mnt");
    testsupport::detail::write_file(proc / "4242/comm", "prober\n");
    fs::create_directories(proc / "4343/ns");
    fs::create_symlink("mnt:[4026532999]", proc / "4343/ns/mnt");
    testsupport::detail::write_file(proc / "4343/mountinfo", "7 1 8:2 / /run/media/x rw - ext4 /dev/sda2 rw\n");
    testsupport::detail::write_file(proc / "swaps", "Filename Type Size Used Priority\n"
                                                    "/dev/sda1 partition 1024 0 -2\n");
    const std::string expected =
        "/dev/sda: disk hâlâ kullanımda, yeni bölüm tablosu yazılmadı; diskte hiçbir şey değiştirilmedi. Diski "
        "tutan: sda2 üzerinde cryptold eşlemesi, sda1 bağlı: /media/old disk, sda2 bağlı: /run/media/x (süreç 4343 "
        "ad alanında), sda1 takas alanı olarak açık, sda2 açık: süreç 4242 (prober).";

    const std::vector<CustomPartition> rows = root_and_home(1000);
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        const std::size_t before = standins.calls().size();
        testsupport::CollectingUi w;
        auto r = automatic ? PartitionJob(bios_plan()).run(w.ui()) : CustomPartitionJob("/dev/sda", rows).run(w.ui());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), expected);
        const auto calls = standins.calls();
        std::vector<std::string> closed;
        for (std::size_t i = before; i < calls.size(); ++i) {
            EXPECT_NE(calls[i].program, "parted") << "a table was written";
            if (calls[i].program == "cryptsetup") closed.push_back(calls[i].args.at(1));
        }
        // Once in the preparation, once more at the last look.
        EXPECT_EQ(closed, (std::vector<std::string>{"cryptold", "cryptold"}));
    }
}

// The kernel did not take up the new table (it kept an old sda2 that something held a moment
// too long): both partitioning jobs stop before anything is formatted, encrypted or turned on.
TEST_F(DiskJobTest, AKernelViewThatDiffersFromTheTableStopsBeforeAnyFileSystem) {
    fs::remove_all(tmp.path() / "sys/class/block/sda/sda2");
    kernel_partition("sda", 2, 81920, 114688);
    freeze_kernel_view();
    // Partition 1 as both jobs place it: the kernel agrees on it.
    fs::remove_all(tmp.path() / "sys/class/block/sda/sda1");
    kernel_partition("sda", 1, 2048, 4001792 - 2048);
    const std::string expected =
        "/dev/sda: çekirdek yeni bölüm tablosunu alamadı, eski bölümler hâlâ kullanımda (bölüm 2 çekirdekte "
        "başlangıç 81920, boyut 114688; tabloda başlangıç 4001792, boyut 205713408 (512 baytlık kesim)). Diski "
        "tutan: bulunamadı (başka bir ad alanındaki bir bağlama olabilir). Hiçbir dosya sistemi oluşturulmadı.";

    std::vector<CustomPartition> rows = root_and_home(2048);
    rows[0].encrypt = true;
    rows[0].luks_password = kSentinel;
    PartitionPlan plan = bios_plan();
    plan.encrypt = true;
    plan.luks_password = kSentinel;
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        testsupport::CollectingUi w;
        auto r = automatic ? PartitionJob(plan).run(w.ui()) : CustomPartitionJob("/dev/sda", rows).run(w.ui());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), expected);
        // The view was asked for once more, partition by partition, and still differed.
        const auto all = commands();
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(std::vector<Cmd>(all.end() - 3, all.end()),
                  (std::vector<Cmd>{{"parted", "-s", "-m", "/dev/sda", "unit", "s", "print"},
                                    {"partprobe", "/dev/sda"},
                                    {"udevadm", "settle", "--timeout=10"}}));
        for (const char* p : {"mkfs.ext4", "mkfs.fat", "mkswap", "swapon", "cryptsetup"}) EXPECT_FALSE(ran(all, p)) << p;
    }
    expect_secret_kept();
}

// parted is handed exact sectors; a parted that put a partition anywhere else (here, the
// table a test froze) stops the job before anything is formatted.
TEST_F(DiskJobTest, APartitionPartedMovedStopsBeforeAnyFileSystem) {
    set_table(kAgreeingTable);
    auto r = PartitionJob(bios_plan()).run(watcher.ui());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "/dev/sda: parted bölümleri istenen yere koymadı (bölüm 1 tabloda başlangıç 2048, boyut 2048; "
                         "istenen başlangıç 2048, boyut 3999744; bölüm 2 tabloda başlangıç 4096, boyut 4096; istenen "
                         "başlangıç 4001792, boyut 205713408, 512 baytlık kesim); biçimlendirme yapılmadı.");
    for (const char* p : {"mkfs.ext4", "mkswap", "swapon", "wipefs"}) EXPECT_FALSE(ran(commands(), p)) << p;
}

// What the release could not take down keeps the kernel from handing out the disk
// exclusively: a file system unmounted lazily while a copy an earlier attempt left running
// writes into it. Both partitioning jobs stop before their first parted call, say what holds
// the disk, and nothing is written.
TEST_F(DiskJobTest, ADiskTheKernelWillNotHandOutExclusivelyIsNotWritten) {
    // sda2 holds the file system that rsync still writes into: a file of ours stands for it.
    const fs::path files = tmp.path() / "old-root";
    fs::create_directories(files);
    std::ofstream(files / "usr.tar") << "x";
    struct stat st {};
    ASSERT_EQ(::stat(files.c_str(), &st), 0);
    testsupport::detail::write_file(tmp.path() / "sys/class/block/sda/sda2/dev",
                                    std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + "\n");
    const fs::path proc = tmp.path() / "proc";
    fs::create_directories(proc / "812/fd");
    fs::create_symlink(files / "usr.tar", proc / "812/fd/4");
    testsupport::detail::write_file(proc / "812/comm", "rsync\n");
    busy_devices.insert("/dev/sda");

    std::vector<CustomPartition> rows(1);
    rows[0].device = "/dev/sda1";
    rows[0].mount_point = "/";
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        const std::size_t before = commands().size();
        testsupport::CollectingUi w;
        auto r = automatic ? PartitionJob(bios_plan()).run(w.ui()) : CustomPartitionJob("/dev/sda", rows).run(w.ui());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "/dev/sda: disk hâlâ kullanımda, yeni bölüm tablosu yazılmadı; diskte hiçbir şey "
                             "değiştirilmedi. Diski tutan: sda2 açık: süreç 812 (rsync).");
        // The release ran; nothing after it did.
        const auto all = commands();
        EXPECT_EQ(std::vector<Cmd>(all.begin() + static_cast<long>(before), all.end()), preparation("/dev/sda", {}));
        for (const auto& l : w.logs()) EXPECT_EQ(l.rfind("parted", 0), std::string::npos) << l;
    }

    // Another refusal than busy: the disk is not written either, and the reason is given.
    jobs::DeviceChecks checks;
    checks.open_exclusive = [](const std::string&) { return EACCES; };
    jobs::set_device_checks(checks);
    auto r = PartitionJob(bios_plan()).run(watcher.ui());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "/dev/sda açılamadı: Permission denied; bölüm tablosu yazılmadı.");
    EXPECT_FALSE(ran(commands(), "parted"));
}

// The machine's volume groups with the disks below their physical volumes: a partition's
// disk, a mapping's member disk, nothing for a volume pvs cannot find.
TEST_F(DiskJobTest, ExistingGroupsLieOnTheDisksOfTheirPhysicalVolumes) {
    mapping("sdb2", "dm-0", "luks-x", "CRYPT-LUKS2-0123-luks-x");
    const std::string pvs = "  /dev/sda2          vg0\n"
                            "  /dev/mapper/luks-x vg0\n"
                            "  /dev/nvme0n1p1     data\n"
                            "  /dev/sdb1\n"
                            "  [unknown]          lost\n";
    const std::string sys = (tmp.path() / "sys").string();
    EXPECT_EQ(jobs::existing_groups_from(pvs, sys),
              (std::vector<ExistingGroup>{{"vg0", {"sda", "sdb"}}, {"data", {"nvme0n1"}}, {"lost", {}}}));
    EXPECT_EQ(jobs::disks_below("dm-0", sys), (std::vector<std::string>{"sdb"}));
    EXPECT_EQ(jobs::disks_below("sda", sys), (std::vector<std::string>{"sda"}));
}

// The new table read back with parted against the kernel's view, as plain values.
TEST(KernelView, TableAgainstTheKernel) {
    using jobs::KernelPartition;
    using jobs::TablePartition;
    const std::string disk512 = "BYT;\n/dev/sda:500118192s:scsi:512:4096:gpt:Disk:;\n";
    const std::string disk4k = "BYT;\n/dev/sdb:122096646s:scsi:4096:4096:gpt:Disk:;\n";
    struct Case {
        const char* what;
        std::string parted;
        std::vector<KernelPartition> kernel;
        std::vector<std::string> differences;
    };
    const std::vector<Case> cases = {
        {"the same",
         disk512 + "1:2048s:1050623s:1048576s:fat32::esp;\n2:1050624s:500117503s:499066880s:ext4::;\n",
         {{1, "sda1", 2048, 1048576}, {2, "sda2", 1050624, 499066880}},
         {}},
        {"an old extent kept",
         disk512 + "1:2048s:32767s:30720s:::;\n2:32768s:196607s:163840s:::;\n",
         {{1, "sda1", 2048, 30720}, {2, "sda2", 81920, 114688}},
         {"bölüm 2 çekirdekte başlangıç 81920, boyut 114688; tabloda başlangıç 32768, boyut 163840 (512 baytlık "
          "kesim)"}},
        {"a new partition the kernel lacks, an old one it keeps",
         disk512 + "1:2048s:32767s:30720s:::;\n",
         {{2, "sda2", 81920, 114688}},
         {"bölüm 1 çekirdekte yok", "bölüm 2 tabloda yok, çekirdekte duruyor (sda2)"}},
        {"parted counts 4096-byte sectors, the kernel 512-byte ones",
         disk4k + "1:256s:131327s:131072s:ext4::;\n",
         {{1, "sdb1", 2048, 1048576}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto table = jobs::parse_parted_sectors(c.parted);
        ASSERT_TRUE(table) << table.error();
        EXPECT_EQ(jobs::view_differences(*table, c.kernel), c.differences);
    }
    for (const std::string& bad : std::vector<std::string>{"", "Error: /dev/sdz: unrecognised disk label\n",
                                                           "BYT;\n1:2048s:x:2048s:::;\n",
                                                           disk512 + "1:2048:4095:2048:::;\n"})
        EXPECT_FALSE(jobs::parse_parted_sectors(bad)) << bad;
}

// ---- what the running system holds on a disk -------------------------------------------------

namespace {

using testsupport::FakeBlockTree;

}  // namespace

namespace jobs {
void PrintTo(const SharedHold& h, std::ostream* os) {
    *os << (h.kind == SharedHold::Kind::Group ? "group " : "array ") << h.name << " [";
    for (const auto& d : h.other_disks) *os << d << " ";
    *os << "] " << h.use;
}
}  // namespace jobs

// What keeps the disk preparation from taking a group or an array down: only one that the
// running system uses and that is not this disk's alone (a group) or that is active (an array).
// Everything else an earlier installation left is released, as before.
TEST(SharedHolds, WhatTheRunningSystemHoldsOnTheDisk) {
    using jobs::SharedHold;
    const std::string spanning = "  /dev/sda2 vg0\n  /dev/sdb1 vg0\n";
    struct Case {
        const char* what;
        std::function<void(FakeBlockTree&)> arrange;
        std::string pvs;
        std::vector<SharedHold> holds;  // empty: released
    };
    const auto home_over_both = [](FakeBlockTree& m) { m.mapping("dm-0", "vg0-home", {"sda2", "sdb1"}); };
    const Case cases[] = {
        {"a group across two disks, its volume mounted",
         [&](FakeBlockTree& m) { home_over_both(m); m.mount("/dev/mapper/vg0-home", "/home"); }, spanning,
         {{SharedHold::Kind::Group, "vg0", {"sdb"}, "/home"}}},
        {"mounted in another namespace only",
         [&](FakeBlockTree& m) { home_over_both(m); m.mount("/dev/dm-0", "/srv", "4343"); }, spanning,
         {{SharedHold::Kind::Group, "vg0", {"sdb"}, "/srv"}}},
        {"its volume used as swap",
         [&](FakeBlockTree& m) { m.mapping("dm-1", "vg0-swap", {"sdb1"}); m.swap("/dev/dm-1"); }, spanning,
         {{SharedHold::Kind::Group, "vg0", {"sdb"}, "swap"}}},
        {"its volume held open",
         [&](FakeBlockTree& m) { home_over_both(m); m.open("4242", "prober", "/dev/dm-0"); }, spanning,
         {{SharedHold::Kind::Group, "vg0", {"sdb"}, "pid 4242 (prober)"}}},
        {"an encrypted volume on it mounted",
         [&](FakeBlockTree& m) {
             home_over_both(m);
             m.mapping("dm-5", "crypthome", {"dm-0"});
             m.mount("/dev/mapper/crypthome", "/home");
         },
         spanning, {{SharedHold::Kind::Group, "vg0", {"sdb"}, "/home"}}},
        {"a group across two disks, nothing in use", home_over_both, spanning, {}},
        {"a group of this disk alone, mounted",
         [](FakeBlockTree& m) { m.mapping("dm-0", "vg0-home", {"sda2"}); m.mount("/dev/mapper/vg0-home", "/home"); },
         "  /dev/sda2 vg0\n", {}},
        {"a group of other disks", [](FakeBlockTree& m) { m.mapping("dm-0", "data-x", {"sdb1"}); m.mount("/dev/dm-0", "/x"); },
         "  /dev/sdb1 data\n  /dev/sdc1 data\n", {}},
        {"an active array in use",
         [](FakeBlockTree& m) { m.md("md0", "clean", {"sda1", "sdb2"}); m.mount("/dev/md0", "/data"); }, "",
         {{SharedHold::Kind::Array, "md0", {}, "/data"}}},
        {"an active array of this disk alone in use",
         [](FakeBlockTree& m) { m.md("md0", "active", {"sda1", "sda2"}); m.swap("/dev/md0"); }, "",
         {{SharedHold::Kind::Array, "md0", {}, "swap"}}},
        {"an active array, unused", [](FakeBlockTree& m) { m.md("md0", "clean", {"sda1", "sdb2"}); }, "", {}},
        {"an inactive array", [](FakeBlockTree& m) { m.md("md0", "inactive", {"sda1", "sdb2"}); }, "", {}},
        // Beyond the holders of the disk's own partitions: what the walk reaches further up.
        {"an array over both disks, a partition of it mounted",
         [](FakeBlockTree& m) {
             m.md("md0", "clean", {"sda1", "sdb1"});
             m.partition("md0", "md0p1", 1);
             m.mount("/dev/md0p1", "/srv");
         },
         "", {{SharedHold::Kind::Array, "md0", {}, "/srv"}}},
        {"an array over a mapping on each disk, mounted",
         [](FakeBlockTree& m) {
             m.mapping("dm-0", "c1", {"sda1"});
             m.mapping("dm-1", "c2", {"sdb1"});
             m.md("md0", "clean", {"dm-0", "dm-1"});
             m.mount("/dev/md0", "/srv");
         },
         "", {{SharedHold::Kind::Array, "md0", {}, "/srv"}}},
        {"a group across two disks, its volume read by a mounted loop device",
         [&](FakeBlockTree& m) {
             home_over_both(m);
             m.loop("loop0", "/dev/mapper/vg0-home");
             m.mount("/dev/loop0", "/srv");
         },
         spanning, {{SharedHold::Kind::Group, "vg0", {"sdb"}, "/srv"}}},
        {"a group across two disks, its volume the second device of a mounted btrfs",
         [&](FakeBlockTree& m) {
             home_over_both(m);
             m.loop("loop0", "/run/first.img");
             m.btrfs("0d5c", {"loop0", "dm-0"});
             m.mount("/dev/loop0", "/srv", "", "0:41", "btrfs");
         },
         spanning, {{SharedHold::Kind::Group, "vg0", {"sdb"}, "/srv"}}},
        {"a group whose physical volume on this disk is a LUKS mapping, its volume on the other disk mounted",
         [](FakeBlockTree& m) {
             m.mapping("dm-0", "luks-a", {"sda2"});
             m.mapping("dm-1", "vg1-data", {"sdb1"});
             m.mount("/dev/mapper/vg1-data", "/data");
         },
         "  /dev/mapper/luks-a vg1\n  /dev/sdb1 vg1\n", {{SharedHold::Kind::Group, "vg1", {"sdb"}, "/data"}}},
        {"a group on an array across the disks, its volume mounted",
         [](FakeBlockTree& m) {
             m.md("md0", "clean", {"sda1", "sdb2"});
             m.mapping("dm-0", "raid-root", {"md0"});
             m.mount("/dev/mapper/raid-root", "/");
         },
         "  /dev/md0 raid\n",
         {{SharedHold::Kind::Group, "raid", {"sdb"}, "/"}, {SharedHold::Kind::Array, "md0", {}, "/"}}},
    };
    testsupport::TempDir tmp;
    int n = 0;
    for (const Case& c : cases) {
        FakeBlockTree machine(tmp.path() / std::to_string(n++));
        machine.disk("sda", {"sda1", "sda2"});
        machine.disk("sdb", {"sdb1", "sdb2"});
        machine.disk("sdc", {"sdc1"});
        c.arrange(machine);
        EXPECT_EQ(jobs::shared_holds("sda", c.pvs, machine.roots()), c.holds) << c.what;
    }
}

namespace jobs {
void PrintTo(const UnreleasableUse& u, std::ostream* os) {
    *os << (u.kind == UnreleasableUse::Kind::Process ? "process " + u.pid + " (" + u.comm + ") " + u.what
                                                      : "btrfs at " + u.mount_point);
}
}  // namespace jobs

// What no release step can end, which the check before the first job refuses before anything
// is released: a process holding a device of the disk or a file on one of its file systems, and
// a btrfs that also lies on another disk. What the release does end is not listed.
TEST(UnreleasableUses, WhatNoReleaseCanEnd) {
    using jobs::UnreleasableUse;
    using Kind = UnreleasableUse::Kind;
    struct Case {
        const char* what;
        std::function<void(FakeBlockTree&, const fs::path& files)> arrange;
        std::optional<UnreleasableUse> use;
    };
    const Case cases[] = {
        {"nothing", [](FakeBlockTree&, const fs::path&) {}, std::nullopt},
        {"a partition mounted, a volume on it swapped on: the release ends both",
         [](FakeBlockTree& m, const fs::path&) {
             m.mount("/dev/sda1", "/data");
             m.mapping("dm-0", "vg0-swap", {"sda2"});
             m.swap("/dev/dm-0");
         },
         std::nullopt},
        {"a partition held open read-only",
         [](FakeBlockTree& m, const fs::path&) { m.open("4242", "prober", "/dev/sda2"); },
         UnreleasableUse{Kind::Process, "4242", "prober", "/dev/sda2", {}, {}}},
        {"a loop device over a partition, held open",
         [](FakeBlockTree& m, const fs::path&) {
             m.loop("loop0", "/dev/sda2");
             m.open("77", "cat", "/dev/loop0");
         },
         UnreleasableUse{Kind::Process, "77", "cat", "/dev/loop0", {}, {}}},
        {"a working directory on a partition's file system",
         [](FakeBlockTree& m, const fs::path& files) {
             m.dev_of("sda2", files);
             fs::create_directories(m.root() / "proc/78");
             fs::create_directory_symlink(files, m.root() / "proc/78/cwd");
         },
         UnreleasableUse{Kind::Process, "78", "", "", {}, {}}},
        {"a file open on the disk's btrfs",
         [](FakeBlockTree& m, const fs::path& files) {
             m.dev("sda2", "8:2");
             m.mount("/dev/sda2", "/data", "", FakeBlockTree::number_of(files), "btrfs");
             m.open("900", "tail", (files / "log").string());
         },
         UnreleasableUse{Kind::Process, "900", "tail", "", {}, {}}},
        {"a btrfs over a partition of each disk, mounted",
         [](FakeBlockTree& m, const fs::path&) {
             m.btrfs("0d5c", {"sda1", "sdb1"});
             m.mount("/dev/sda1", "/srv", "", "0:41", "btrfs");
         },
         UnreleasableUse{Kind::SharedBtrfs, "", "", "", "/srv", {"sdb"}}},
        {"a btrfs over two partitions of the disk, mounted: the release ends it",
         [](FakeBlockTree& m, const fs::path&) {
             m.btrfs("0d5c", {"sda1", "sda2"});
             m.mount("/dev/sda1", "/srv", "", "0:41", "btrfs");
         },
         std::nullopt},
    };
    testsupport::TempDir tmp;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBlockTree machine = FakeBlockTree::two_disks(tmp.path() / std::to_string(n++));
        const fs::path files = machine.files_dir(tmp.path() / ("files" + std::to_string(n)), "log");
        c.arrange(machine, files);
        auto found = jobs::unreleasable_use("sda", machine.roots());
        auto want = c.use;
        // What a process holds on a file system is its link's own text: a path of the test's tree.
        if (want && want->kind == Kind::Process && want->what.empty() && found) {
            EXPECT_FALSE(found->what.empty());
            found->what.clear();
        }
        EXPECT_EQ(found, want);
    }
}
