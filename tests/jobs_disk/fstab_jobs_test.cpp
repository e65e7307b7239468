// The file-system table jobs: exact fstab and crypttab contents for the automatic and the
// manual layout, with UUIDs from a stand-in blkid.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "disk_fixture.h"
#include "jobs/builders.h"
#include "jobs/fstab_jobs.h"
#include "jobs/mount_jobs.h"

using namespace disktest;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as an empty string instead of throwing, so a table that was
// not written shows up as a failed comparison. Tests that expect a file to be absent ask exists()
// instead.
std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Size, encryption mark and passphrase keep their defaults; tests that need them set them on the
// returned row.
CustomPartition row(std::string device, std::string mp, FsType fs) {
    CustomPartition r;
    r.device = std::move(device);
    r.mount_point = std::move(mp);
    r.fs = fs;
    return r;
}

// The column line shared by the automatic and the manual table. The title line above it differs
// between the two, and a blank line follows it in both.
const char* const kHeader = "# <device>  <mountpoint>  <fs>    <options>         <dump> <pass>\n";

}  // namespace

class FstabTest : public DiskJobTest {
public:
    // The base set-up has to run first, because tmp and standins are used right after it. The etc
    // directory is made here since the jobs do not create it: a target without one ends in a write
    // error, as the failure tests show.
    void SetUp() override {
        DiskJobTest::SetUp();
        std::filesystem::create_directories(tmp.path() / "etc");
        target = tmp.path().string();
        // The UUID of each device the layouts below use; any other device has none.
        standins.add_script("blkid", "case \"$5\" in\n"
                                     "/dev/sda1) echo ABCD-1234 ;;\n"
                                     "/dev/sda2) echo 0b7c6a3e-2f4d-4e8b-9a1c-5d6e7f809102 ;;\n"
                                     "/dev/sda3) echo c0ffee00-1111-4222-8333-444455556666 ;;\n"
                                     "/dev/sda5) echo b00b0000-aaaa-4bbb-8ccc-dddddddddddd ;;\n"
                                     "/dev/nvme0n1p1) echo 5a5a5a5a-0000-4000-8000-000000000001 ;;\n"
                                     "/dev/nvme0n1p2) echo 1c1c1c1c-0000-4000-8000-000000000002 ;;\n"
                                     "*) exit 2 ;;\n"
                                     "esac");
    }
    // Returns the devices in the order they were asked for, and on the way checks that each call
    // used exactly the options the script above relies on.
    std::vector<std::string> blkid_devices() const {
        std::vector<std::string> r;
        for (const auto& c : standins.calls("blkid")) {
            EXPECT_EQ(std::vector<std::string>(c.args.begin(), c.args.end() - 1),
                      (std::vector<std::string>{"-s", "UUID", "-o", "value"}));
            r.push_back(c.args.back());
        }
        return r;
    }
    // Has no trailing slash, so expected log lines can be built as target + "/etc/fstab".
    std::string target;
};

TEST_F(FstabTest, AutomaticUefiLayout) {
    // Old content lets the check at the end tell an untouched file from one that was emptied,
    // rewritten or removed.
    std::ofstream(tmp.path() / "etc/crypttab") << "old\n";
    PartitionPlan plan;
    plan.disk = "/dev/sda";
    // A non-zero EFI size puts the EFI partition first, so swap becomes sda2 and the root sda3.
    plan.efi_mb = 512;
    FstabFromBlkidJob job(plan, target);
    EXPECT_EQ(job.name(), "job_fstab");
    ASSERT_TRUE(job.run(watcher.ui()));

    // Lookup order is root, swap, EFI, while the table below lists root, EFI, swap. The two orders
    // are independent, and both are pinned.
    EXPECT_EQ(blkid_devices(), (std::vector<std::string>{"/dev/sda3", "/dev/sda2", "/dev/sda1"}));
    EXPECT_EQ(read(tmp.path() / "etc/fstab"),
              std::string("# /etc/fstab — Molvar tarafından otomatik oluşturuldu\n") + kHeader +
                  "\n"
                  "UUID=c0ffee00-1111-4222-8333-444455556666  /       ext4  defaults,noatime  0  1\n"
                  "UUID=ABCD-1234  /boot/efi  vfat  umask=0077        0  2\n"
                  "UUID=0b7c6a3e-2f4d-4e8b-9a1c-5d6e7f809102  none    swap  sw                0  0\n");
    EXPECT_EQ(read(tmp.path() / "etc/crypttab"), "old\n");  // no encryption: left as it was
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{"blkid ile UUID'ler okunuyor…",
                                                        "Kök UUID: c0ffee00-1111-4222-8333-444455556666",
                                                        "Yazılıyor: " + target + "/etc/fstab"}));
}

// A copied /etc/fstab that is an absolute link (as live systems have them) is followed inside
// the target: the live system's file it names stays untouched.
TEST_F(FstabTest, LinksInTheCopiedTreeStayInsideTheTarget) {
    // This second directory plays the live system, outside the target.
    testsupport::TempDir outside;
    std::ofstream(outside.path() / "fstab") << "live\n";
    // An absolute link to /a/b/fstab must resolve to TARGET/a/b/fstab, so that directory has to
    // exist inside the target. relative_path() drops the leading slash; joining an absolute path
    // would discard the target and give the outside directory again.
    std::filesystem::create_directories(tmp.path() / outside.path().relative_path());
    std::filesystem::create_symlink(outside.path() / "fstab", tmp.path() / "etc/fstab");
    PartitionPlan plan;
    plan.disk = "/dev/sda";
    plan.efi_mb = 512;
    ASSERT_TRUE(FstabFromBlkidJob(plan, target).run(watcher.ui()));
    EXPECT_EQ(read(outside.path() / "fstab"), "live\n");
    // Read through the mirrored path on purpose: opening etc/fstab from the test would follow the
    // link out to the live file.
    EXPECT_NE(read(tmp.path() / outside.path().relative_path() / "fstab").find("UUID=c0ffee00"), std::string::npos);
}

TEST_F(FstabTest, AutomaticBiosLayoutWithEncryptedRoot) {
    PartitionPlan plan;
    plan.disk = "/dev/nvme0n1";
    // Without an EFI partition the numbers move down by one: swap is 1 and the root 2. The disk
    // name ends in a digit, so a "p" stands before the number, as in nvme0n1p2.
    plan.efi_mb = 0;
    plan.encrypt = true;
    plan.luks_password = kSentinel;
    ASSERT_TRUE(FstabFromBlkidJob(plan, target).run(watcher.ui()));

    EXPECT_EQ(blkid_devices(), (std::vector<std::string>{"/dev/nvme0n1p2", "/dev/nvme0n1p1"}));
    EXPECT_EQ(read(tmp.path() / "etc/fstab"),
              std::string("# /etc/fstab — Molvar tarafından otomatik oluşturuldu\n") + kHeader +
                  "\n"
                  "/dev/mapper/cryptroot  /       ext4  defaults,noatime  0  1\n"
                  "UUID=5a5a5a5a-0000-4000-8000-000000000001  none    swap  sw                0  0\n");
    // The container's UUID is named only in the table of encrypted devices.
    EXPECT_EQ(read(tmp.path() / "etc/crypttab"), "cryptroot UUID=1c1c1c1c-0000-4000-8000-000000000002  none  luks\n");
    // The root UUID in the log is that of the encrypted partition, even though fstab names the
    // mapping instead.
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{
                                  "blkid ile UUID'ler okunuyor…",
                                  "Kök UUID: 1c1c1c1c-0000-4000-8000-000000000002",
                                  "Yazılıyor: " + target + "/etc/fstab",
                                  "Yazılıyor: " + target + "/etc/crypttab",
                              }));
    expect_secret_kept();
    EXPECT_EQ(read(tmp.path() / "etc/crypttab").find(kSentinel), std::string::npos);
}

TEST_F(FstabTest, AutomaticFailures) {
    PartitionPlan plan;
    // The EFI size keeps its default here, which gives the layout without an EFI partition. The
    // root is looked up first, so the error names sdz2.
    plan.disk = "/dev/sdz";  // blkid knows no UUID here
    auto r = FstabFromBlkidJob(plan, target).run(watcher.ui());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "/dev/sdz2 için UUID bulunamadı");
    // The UUIDs are read before the table is opened, so a failed lookup leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "etc/fstab"));

    plan.disk = "/dev/sda";
    plan.efi_mb = 0;
    // Both sda1 and sda2 have UUIDs, so the job gets past the lookups and fails only when it opens
    // the file.
    r = FstabFromBlkidJob(plan, target + "/missing").run(watcher.ui());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "fstab yazılamadı: No such file or directory");

    // A crypttab that cannot be written fails the automatic job (the fstab is already written).
    std::filesystem::create_directory(tmp.path() / "etc/crypttab");
    // The automatic job writes crypttab on this mark alone, with no passphrase set. The manual job
    // treats such a row as plain.
    plan.encrypt = true;
    r = FstabFromBlkidJob(plan, target).run(watcher.ui());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "crypttab yazılamadı: Is a directory");
    // Neither earlier run left an fstab in this target, so the file found here comes from the run
    // that failed on crypttab.
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "etc/fstab"));
}

TEST_F(FstabTest, ManualLayoutWithEncryptedRootAndLvm) {
    // One row of each kind: EFI, swap, the root, a physical volume, a plain mount, and a partition
    // with no mount point, which must appear in neither table.
    std::vector<CustomPartition> rows = {
        row("/dev/sda1", "/boot/efi", FsType::Fat32), row("/dev/sda2", "swap", FsType::Swap),
        row("/dev/sda3", "/", FsType::Ext4),          row("/dev/sda4", "lvm", FsType::LvmPv),
        row("/dev/sda5", "/boot", FsType::Ext4),      row("/dev/sda6", "", FsType::Ext4),
    };
    rows[2].encrypt = true;
    rows[2].luks_password = kSentinel;
    // The first two values are the volume's name and its group, giving /dev/vg0/home. The swap
    // volume is listed with mount point "none" despite its "/swap", and scratch is left out
    // because it has no mount point.
    std::vector<LogicalVolume> lvs = {{"home", "vg0", "/home", 10240, FsType::Ext4},
                                      {"data", "vg0", "/srv/data", 0, FsType::Xfs},
                                      {"swap", "vg0", "/swap", 0, FsType::Swap},
                                      {"scratch", "vg0", "", 0, FsType::Ext4}};
    FstabFromCustomPartitionsJob job(rows, lvs, target);
    EXPECT_EQ(job.name(), "job_fstab");
    ASSERT_TRUE(job.run(watcher.ui()));

    // No UUID is read for the physical volume or the row without a mount point.
    EXPECT_EQ(blkid_devices(), (std::vector<std::string>{"/dev/sda1", "/dev/sda2", "/dev/sda3", "/dev/sda5"}));
    EXPECT_EQ(read(tmp.path() / "etc/fstab"),
              std::string("# /etc/fstab — Molvar tarafından otomatik (manuel mod) oluşturuldu\n") + kHeader +
                  "\n"
                  "UUID=ABCD-1234                        /boot/efi     vfat    umask=0077          0  2\n"
                  "UUID=0b7c6a3e-2f4d-4e8b-9a1c-5d6e7f809102  none          swap    sw                  0  0\n"
                  "/dev/mapper/cryptroot           /             ext4    defaults,noatime    0  1\n"
                  "UUID=b00b0000-aaaa-4bbb-8ccc-dddddddddddd  /boot         ext4    defaults,noatime    0  2\n"
                  "/dev/vg0/home                               /home         ext4    defaults,noatime    0  2\n"
                  "/dev/vg0/data                               /srv/data     xfs     defaults,noatime    0  2\n"
                  "/dev/vg0/swap                               none          swap    sw                  0  0\n");
    // Unlike the automatic crypttab, the manual one starts with a title line.
    EXPECT_EQ(read(tmp.path() / "etc/crypttab"),
              "# /etc/crypttab — Molvar tarafından otomatik oluşturuldu\n"
              "cryptroot UUID=c0ffee00-1111-4222-8333-444455556666  none  luks\n");
    // The fstab line is logged before the lookups, yet a failed lookup still leaves no file. The
    // lookup for the encrypted sda3 gets no line of its own.
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{
                                  "Yazılıyor: " + target + "/etc/fstab",
                                  "/dev/sda1 için UUID okunuyor…",
                                  "/dev/sda2 için UUID okunuyor…",
                                  "/dev/sda5 için UUID okunuyor…",
                                  "Yazılıyor: " + target + "/etc/crypttab",
                              }));
    expect_secret_kept();
}

TEST_F(FstabTest, ManualColumnsAndSpecialRows) {
    CustomPartition ntfs = row("/dev/sda1", "/media/windows-data", FsType::Ntfs);
    CustomPartition fat = row("/dev/sda2", "/efi", FsType::Fat32);  // always /boot/efi in the table
    CustomPartition plain = row("/dev/sda3", "/home", FsType::Ext4);
    plain.encrypt = true;  // marked, but without a passphrase: treated as plain
    // The root is a logical volume listed after the partitions. It still gets pass 1, so the pass
    // follows the mount point and not the position or kind of the entry.
    std::vector<LogicalVolume> lvs = {{"root", "vgsystem", "/", 0, FsType::Ext4}};
    ASSERT_TRUE(FstabFromCustomPartitionsJob({ntfs, fat, plain}, lvs, target).run(watcher.ui()));
    // Columns are padded but never cut. The mount point takes 12 characters plus two spaces, so
    // "/home" is followed by nine spaces, while the 19 characters of "/media/windows-data" push
    // the rest of its line to the right.
    EXPECT_EQ(read(tmp.path() / "etc/fstab"),
              std::string("# /etc/fstab — Molvar tarafından otomatik (manuel mod) oluşturuldu\n") + kHeader +
                  "\n"
                  "UUID=ABCD-1234                        /media/windows-data  ntfs-3g  defaults,noatime    0  2\n"
                  "UUID=0b7c6a3e-2f4d-4e8b-9a1c-5d6e7f809102  /boot/efi     vfat    umask=0077          0  2\n"
                  "UUID=c0ffee00-1111-4222-8333-444455556666  /home         ext4    defaults,noatime    0  2\n"
                  "/dev/vgsystem/root                          /             ext4    defaults,noatime    0  1\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "etc/crypttab"));  // header only: not written
}

// The blocks share one target, so their order matters: the first needs a target without an fstab,
// and the second leaves both an fstab and a crypttab directory behind.
TEST_F(FstabTest, ManualFailures) {
    {
        SCOPED_TRACE("an unknown UUID ends the job before anything is written");
        // The first row has a UUID and only the second fails, which shows that no partial table is
        // written for the rows already resolved.
        auto r = FstabFromCustomPartitionsJob({row("/dev/sda1", "/", FsType::Ext4), row("/dev/sdz9", "/x", FsType::Ext4)},
                                              {}, target)
                     .run(watcher.ui());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "/dev/sdz9 için UUID bulunamadı");
        EXPECT_FALSE(std::filesystem::exists(tmp.path() / "etc/fstab"));
    }
    {
        SCOPED_TRACE("a crypttab that cannot be written is ignored");
        // A directory in the file's place makes the write fail. The automatic job returns an error
        // in the same situation; this one succeeds.
        std::filesystem::create_directory(tmp.path() / "etc/crypttab");
        CustomPartition home = row("/dev/sda3", "/home", FsType::Ext4);
        // An encrypted row with a passphrase is needed here, because without an entry crypttab
        // would not be written and the directory never touched.
        home.encrypt = true;
        home.luks_password = kSentinel;
        EXPECT_TRUE(FstabFromCustomPartitionsJob({row("/dev/sda1", "/", FsType::Ext4), home}, {}, target)
                        .run(watcher.ui()));
        EXPECT_TRUE(std::filesystem::is_regular_file(tmp.path() / "etc/fstab"));
    }
    {
        SCOPED_TRACE("no /etc in the target");
        // With no rows there is nothing to look up, so the error can come only from opening the
        // file.
        auto r = FstabFromCustomPartitionsJob({}, {}, target + "/missing").run(watcher.ui());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "fstab yazılamadı: No such file or directory");
    }
}

// A demo run copies nothing, yet its tables land in the directories the pretend copy made.
TEST_F(FstabTest, DemoRunWritesBothTablesAfterThePretendCopy) {
    testsupport::DemoModeGuard demo(true);
    const std::string t = (tmp.path() / "demo-target").string();
    // The test never creates demo-target. The copy has to run first, since the table job would
    // otherwise find no etc directory to write into.
    ASSERT_TRUE(CopyFilesJob("/run/live/medium/", t).run(watcher.ui()));
    PartitionPlan plan;
    plan.disk = "/dev/sda";
    plan.efi_mb = 512;
    plan.encrypt = true;
    ASSERT_TRUE(FstabFromBlkidJob(plan, t).run(watcher.ui()));
    EXPECT_TRUE(standins.calls().empty());
    // A demo UUID is made from the device path with each slash turned into a dash: /dev/sda3
    // becomes demo-uuid--dev-sda3.
    EXPECT_EQ(read(t + "/etc/crypttab"), "cryptroot UUID=demo-uuid--dev-sda3  none  luks\n");
    EXPECT_NE(read(t + "/etc/fstab").find("UUID=demo-uuid--dev-sda1  /boot/efi  vfat"), std::string::npos);
    EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{3000ms, 1500ms, 1500ms, 1500ms}));
}

// The encrypted root of a manual layout has one mapping name wherever it is written: the
// partitioning job opens it, the mount job mounts it, fstab and crypttab name it and the
// kernel command line tells the initramfs to open the root under it. The jobs come from the
// builder, so that what it hands them is part of the check.
TEST_F(FstabTest, ManualEncryptedRootHasOneMappingNameEverywhere) {
    // The GRUB defaults checked at the end are written into this directory.
    std::filesystem::create_directories(tmp.path() / "etc/default");
    standins.add("chroot");
    // The root is last on purpose: partitioning and crypttab follow the row order, but mounting
    // has to begin with the root.
    std::vector<CustomPartition> rows = {row("/dev/sda1", "/boot/efi", FsType::Fat32),
                                         row("/dev/sda2", "/home", FsType::Ext4), row("/dev/sda3", "/", FsType::Ext4)};
    rows[0].size_mb = 512;
    rows[1].size_mb = 1024;
    // Two encrypted rows show both naming rules: the root is always cryptroot, while /home becomes
    // crypt_home.
    for (auto* r : {&rows[1], &rows[2]}) {
        r->encrypt = true;
        r->luks_password = kSentinel;
    }
    InstallSettings s;
    s.target_root = target;
    // This path need not exist, because the copy job is not among those run below.
    s.source_dir = "/nonexistent-live/";
    JobQueue q = build_custom_job_queue("/dev/sda", rows, {}, {}, s);
    for (const auto& job : q.jobs) {
        const std::string n = job->name();
        // Only the jobs that open, mount or write down the mapping name are run, in the order the
        // builder queued them.
        if (n == "job_custom_partition" || n == "job_mount_custom" || n == "job_fstab" || n == "job_initramfs" ||
            n == "job_bootloader")
            ASSERT_TRUE(job->run(watcher.ui())) << n;
    }

    const std::string root_uuid = "c0ffee00-1111-4222-8333-444455556666";  // of /dev/sda3
    const auto opened = standins.calls("cryptsetup");
    // Each encrypted row takes two cryptsetup calls, the second being the open, so the opens sit
    // at 1 for sda2 and 3 for sda3. With "--key-file=-" the passphrase arrives on standard input
    // and stays out of the arguments.
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[1].args, (std::vector<std::string>{"open", "/dev/sda2", "crypt_home", "--key-file=-"}));
    EXPECT_EQ(opened[3].args, (std::vector<std::string>{"open", "/dev/sda3", "cryptroot", "--key-file=-"}));
    const auto mounts = standins.calls("mount");
    ASSERT_FALSE(mounts.empty());
    // The root is mounted first although its row is last, since the other mount points lie beneath
    // it.
    EXPECT_EQ(mounts[0].args, (std::vector<std::string>{"/dev/mapper/cryptroot", target}));
    const std::string fstab = read(tmp.path() / "etc/fstab");
    // The leading newline ties the match to the start of a line, so the mapping must be the
    // entry's device field.
    EXPECT_NE(fstab.find("\n/dev/mapper/cryptroot           /             ext4"), std::string::npos) << fstab;
    EXPECT_NE(fstab.find("\n/dev/mapper/crypt_home          /home         ext4"), std::string::npos) << fstab;
    EXPECT_EQ(read(tmp.path() / "etc/crypttab"), "# /etc/crypttab — Molvar tarafından otomatik oluşturuldu\n"
                                                 "crypt_home UUID=0b7c6a3e-2f4d-4e8b-9a1c-5d6e7f809102  none  luks\n"
                                                 "cryptroot UUID=" + root_uuid + "  none  luks\n");
    // The UUID belongs to the partition sda3, which the initramfs has to find before any mapping
    // exists; root= then names the mapping opened from it.
    EXPECT_EQ(read(tmp.path() / "etc/default/grub"),
              "\nGRUB_TIMEOUT=5\nGRUB_CMDLINE_LINUX=\"cryptdevice=UUID=" + root_uuid +
                  ":cryptroot root=/dev/mapper/cryptroot\"\nGRUB_ENABLE_CRYPTODISK=y\n");
    // The initramfs is set up for an encrypted root; it learns the name from the lines above.
    EXPECT_EQ(read(tmp.path() / "etc/dracut.conf.d/99-luks.conf"), "add_dracutmodules+=\" crypt lvm \"\n");
    expect_secret_kept();
}
