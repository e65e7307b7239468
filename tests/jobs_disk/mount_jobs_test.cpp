// The mount, bind-mount, copy and unmount jobs against stand-ins.
#include <gtest/gtest.h>

#include <filesystem>

#include "disk_fixture.h"
#include "jobs/mount_jobs.h"

using namespace disktest;
using namespace std::chrono_literals;

namespace {

// Fills only the three fields a mount needs. Encryption, passphrase and mapping name keep their
// initial values, so a test that wants an encrypted row sets them afterwards.
CustomPartition row(std::string device, std::string mp, FsType fs) {
    CustomPartition r;
    r.device = std::move(device);
    r.mount_point = std::move(mp);
    r.fs = fs;
    return r;
}

}  // namespace

// The root must be mounted before the EFI directory is made: mounting over the target afterwards
// would hide anything created below it.
TEST_F(DiskJobTest, MountAutomaticUefiLayout) {
    const std::string t = (tmp.path() / "target").string();
    std::filesystem::create_directory(t);  // where the root would be mounted
    PartitionPlan plan;
    plan.disk = "/dev/sda";
    // Both sizes are non-zero, so EFI is partition 1, swap partition 2 and the root partition 3.
    // Swap shifts the root's number but gets no mount.
    plan.efi_mb = 512;
    plan.swap_mb = 4096;
    MountPartitionsJob job(plan, t);
    EXPECT_EQ(job.name(), "job_mount");
    ASSERT_TRUE(job.run(watcher.ui()));
    // The directory is made in the target itself, not by a mkdir command.
    EXPECT_EQ(commands(), (std::vector<Cmd>{
                              {"mount", "/dev/sda3", t},
                              {"mount", "/dev/sda1", t + "/boot/efi"},
                          }));
    EXPECT_TRUE(std::filesystem::is_directory(t + "/boot/efi"));
    // The log still announces the directory as "mkdir -p", so it has three lines for two commands.
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{"mount /dev/sda3 " + t, "mkdir -p " + t + "/boot/efi",
                                                        "mount /dev/sda1 " + t + "/boot/efi"}));
}

TEST_F(DiskJobTest, MountAutomaticBiosLayoutEncryptedRootOnly) {
    const std::string t = (tmp.path() / "target").string();
    PartitionPlan plan;
    plan.disk = "/dev/nvme0n1";
    // A size of zero means there is no EFI partition, which leaves the root as the only mount and
    // no directory to create below it.
    plan.efi_mb = 0;
    plan.encrypt = true;  // looked at alone: the mapping is mounted whatever the passphrase
    ASSERT_TRUE(MountPartitionsJob(plan, t).run(watcher.ui()));
    EXPECT_EQ(commands(), (std::vector<Cmd>{{"mount", "/dev/mapper/cryptroot", t}}));
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{"mount /dev/mapper/cryptroot " + t}));
}

TEST_F(DiskJobTest, MountFailureIsMountsText) {
    // Standard output is empty, the message goes to standard error and the exit status is 32. The
    // first mount is the root, so the job ends there.
    standins.add("mount", "", "mount: /x: mount point does not exist.\n", 32);
    PartitionPlan plan;
    plan.disk = "/dev/sda";
    plan.efi_mb = 512;
    auto r = MountPartitionsJob(plan, "/x").run(watcher.ui());
    ASSERT_FALSE(r);
    // The command's text becomes the job's error with its line end cut off.
    EXPECT_EQ(r.error(), "mount: /x: mount point does not exist.");
    EXPECT_TRUE(standins.calls("mkdir").empty());
}

TEST_F(DiskJobTest, MountManualLayoutWithEncryptedRootAndLvm) {
    const std::string t = (tmp.path() / "target").string();
    std::filesystem::create_directory(t);
    std::vector<CustomPartition> rows = {
        row("/dev/sda1", "/boot/efi", FsType::Fat32), row("/dev/sda2", "swap", FsType::Swap),
        row("/dev/sda3", "/", FsType::Ext4),          row("/dev/sda4", "lvm", FsType::LvmPv),
        row("/dev/sda5", "/boot", FsType::Ext4),
    };
    // Turns the mount source of the root from /dev/sda3 into /dev/mapper/cryptroot.
    rows[2].encrypt = true;
    rows[2].luks_password = kSentinel;
    // A volume's device is built from group and name, as in /dev/vg0/home. The swap volume carries
    // a mount point on purpose: it has to be left out because of its file system, while scratch is
    // left out because its mount point is empty.
    std::vector<LogicalVolume> lvs = {{"home", "vg0", "/home", 10240, FsType::Ext4},
                                      {"data", "vg0", "/srv/data", 0, FsType::Xfs},
                                      {"swap", "vg0", "/swap", 0, FsType::Swap},
                                      {"scratch", "vg0", "", 0, FsType::Ext4}};
    MountCustomPartitionsJob job(rows, lvs, t);
    EXPECT_EQ(job.name(), "job_mount_custom");
    ASSERT_TRUE(job.run(watcher.ui()));

    // Root first; then by length, list order kept among equals: /boot and /home (5), then
    // /boot/efi and /srv/data (9). Swap, the physical volume and the unmounted volume stay out.
    EXPECT_EQ(commands(), (std::vector<Cmd>{
                              {"mount", "/dev/mapper/cryptroot", t},
                              {"mount", "/dev/sda5", t + "/boot"},
                              {"mount", "/dev/vg0/home", t + "/home"},
                              {"mount", "/dev/sda1", t + "/boot/efi"},
                              {"mount", "/dev/vg0/data", t + "/srv/data"},
                          }));
    // Missing parents are created as well: /srv appears in no row, yet /srv/data needs it.
    for (const char* d : {"/boot", "/home", "/boot/efi", "/srv/data"})
        EXPECT_TRUE(std::filesystem::is_directory(t + d)) << d;
    // The root gets a single line of its own kind and no directory line. The other mounts log the
    // directory first and the mount second, in the order in which they run.
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{
                                  "Kök dizin bağlanıyor: /dev/mapper/cryptroot ➔ " + t,
                                  "Bağlama noktası dizini oluşturuluyor: " + t + "/boot",
                                  "Bağlanıyor: /dev/sda5 ➔ " + t + "/boot",
                                  "Bağlama noktası dizini oluşturuluyor: " + t + "/home",
                                  "Bağlanıyor: /dev/vg0/home ➔ " + t + "/home",
                                  "Bağlama noktası dizini oluşturuluyor: " + t + "/boot/efi",
                                  "Bağlanıyor: /dev/sda1 ➔ " + t + "/boot/efi",
                                  "Bağlama noktası dizini oluşturuluyor: " + t + "/srv/data",
                                  "Bağlanıyor: /dev/vg0/data ➔ " + t + "/srv/data",
                              }));
}

TEST_F(DiskJobTest, MountManualRootChoiceAndRefusals) {
    const std::string t = "/target";
    {
        SCOPED_TRACE("a physical volume marked / is not the root; the logical volume is");
        // The row has the right mount point but the wrong type, so the search has to go on to the
        // logical volumes, where vg0 and root give /dev/vg0/root.
        ASSERT_TRUE(MountCustomPartitionsJob({row("/dev/sda1", "/", FsType::LvmPv)},
                                             {{"root", "vg0", "/", 0, FsType::Ext4}}, t)
                        .run(watcher.ui()));
        EXPECT_EQ(commands(), (std::vector<Cmd>{{"mount", "/dev/vg0/root", t}}));
    }
    {
        SCOPED_TRACE("no root anywhere");
        // Neither list holds "/", so the job fails even though /home could be mounted by itself.
        auto r = MountCustomPartitionsJob({row("/dev/sda1", "/home", FsType::Ext4)}, {}, t).run(watcher.ui());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Kök (/) bölümü manuel listede veya mantıksal bölümlerde bulunamadı.");
    }
    // The four cases are a missing leading slash, ".." at the start, a single "." inside the path
    // and ".." at the end. The "." is refused too, although the path would stay within the target.
    for (const std::string mp : {"home", "/../etc", "/var/./log", "/srv/.."}) {
        SCOPED_TRACE("a mount point that leaves the target: " + mp);
        // Calls pile up over the whole test, so the count is taken anew for each case. The valid
        // root row comes first in the list; an unchanged count therefore shows that the mount
        // points are checked before even the root is mounted.
        const std::size_t before = standins.calls("mount").size();
        auto r = MountCustomPartitionsJob({row("/dev/sda1", "/", FsType::Ext4), row("/dev/sda2", mp, FsType::Ext4)},
                                          {}, t)
                     .run(watcher.ui());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Geçersiz bağlama noktası: " + mp +
                                 " (\"/\" ile başlamalı ve \"..\" içermemeli); hiçbir şey bağlanmadı.");
        EXPECT_EQ(standins.calls("mount").size(), before);
    }
}

// Needs no fixture, because device_path is static and works from the row alone.
TEST(MountCustomPartitionsJob, DevicePathFollowsTheEncryptFlagAndMappingName) {
    CustomPartition r = row("/dev/sda2", "/var/log", FsType::Ext4);
    EXPECT_EQ(MountCustomPartitionsJob::device_path(r), "/dev/sda2");
    r.encrypt = true;  // the passphrase is not looked at
    // Without a mapping name the mount point supplies one: /var/log gives crypt_var_log, its
    // slashes turned into underscores. A name set in the row takes precedence, as the next step
    // shows.
    EXPECT_EQ(MountCustomPartitionsJob::device_path(r), "/dev/mapper/crypt_var_log");
    r.mapper_name = "luks-var";
    EXPECT_EQ(MountCustomPartitionsJob::device_path(r), "/dev/mapper/luks-var");
}

TEST_F(DiskJobTest, BindMountsWithAndWithoutEfiVariables) {
    const std::string t = tmp.path().string();
    // Builds commands and log lines from one list so that they cannot drift apart. The order
    // matters: /dev comes before /dev/pts and /sys before efivars, since a later bind of the
    // parent would cover the child.
    auto expected = [&](bool efivars) {
        std::vector<Cmd> cmds;
        std::vector<std::string> logs;
        std::vector<std::string> sources = {"/proc", "/sys", "/dev", "/dev/pts", "/run"};
        if (efivars) sources.push_back("/sys/firmware/efi/efivars");
        for (const auto& s : sources) {
            cmds.push_back({"mount", "--bind", s, t + s});
            logs.push_back("mount --bind " + s + " " + t + s);
        }
        return std::make_pair(cmds, logs);
    };
    MountBindJob job(t);
    EXPECT_EQ(job.name(), "job_mount_bind");
    ASSERT_TRUE(job.run(watcher.ui()));
    EXPECT_EQ(commands(), expected(false).first);
    EXPECT_EQ(watcher.logs(), expected(false).second);
    // /dev has no entry of its own because /dev/pts can only be a directory if /dev is one.
    for (const char* d : {"/proc", "/sys", "/dev/pts", "/run"}) EXPECT_TRUE(std::filesystem::is_directory(t + d)) << d;

    // The recorded commands are not reset between the two runs, so the second run is compared from
    // this index on. The log is cleared instead.
    const std::size_t first_run = commands().size();
    existing_paths.insert("/sys/firmware/efi/efivars");
    watcher.clear();
    ASSERT_TRUE(MountBindJob(t).run(watcher.ui()));
    const auto all = commands();
    EXPECT_EQ(std::vector<Cmd>(all.begin() + static_cast<long>(first_run), all.end()), expected(true).first);
    EXPECT_EQ(watcher.logs(), expected(true).second);
}

TEST_F(DiskJobTest, BindMountFailureStopsAtOnce) {
    // The arguments are "--bind", source, target, so $2 is the source. /proc succeeds and /sys
    // fails.
    standins.add_script("mount", "[ \"$2\" = /sys ] || exit 0; echo 'mount: /target/sys: permission denied.' >&2; exit 32");
    auto r = MountBindJob(tmp.path().string()).run(watcher.ui());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "mount: /target/sys: permission denied.");
    // Two of the five sources were tried: /proc and the failing /sys. Nothing after it is mounted.
    EXPECT_EQ(standins.calls("mount").size(), 2u);
}

TEST_F(DiskJobTest, CopyRunsRsyncWithTheExactArguments) {
    // The slash at the end of the source matters to rsync: it copies the contents of the
    // directory, not the directory itself.
    CopyFilesJob job("/run/live/medium/", "/target");
    EXPECT_EQ(job.name(), "job_copy_files");
    ASSERT_TRUE(job.run(watcher.ui()));
    EXPECT_EQ(commands(), (std::vector<Cmd>{{"rsync", "-aAXH", "--info=progress2", "--exclude=/proc", "--exclude=/sys",
                                             "--exclude=/dev", "--exclude=/run", "/run/live/medium/", "/target"}}));
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{"rsync /run/live/medium/ → /target"}));

    // Both streams carry text here, which shows that the error is taken from standard error and
    // not from the file list on standard output.
    standins.add("rsync", "sending incremental file list\n", "rsync: [sender] change_dir \"/nope\" failed\n", 23);
    auto r = CopyFilesJob("/nope/", "/target").run(watcher.ui());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "rsync: [sender] change_dir \"/nope\" failed");
}

TEST_F(DiskJobTest, DemoCopyLeavesTheDirectoriesTheLaterJobsWriteInto) {
    testsupport::DemoModeGuard demo(true);
    const std::filesystem::path t = tmp.path() / "target";  // not even the root exists yet
    ASSERT_TRUE(CopyFilesJob("/run/live/medium/", t.string()).run(watcher.ui()));
    EXPECT_TRUE(standins.calls().empty());
    // One wait of three seconds takes the place of the copy.
    EXPECT_EQ(sleeper.waits(), std::vector<std::chrono::milliseconds>{3000ms});
    for (const char* d : {"etc", "etc/default", "etc/grub.d", "etc/sudoers.d", "etc/X11/xorg.conf.d", "etc/conf.d",
                          "etc/env.d", "etc/lightdm", "etc/dracut.conf.d"})
        EXPECT_TRUE(std::filesystem::is_directory(t / d)) << d;
    // Only directories: a demo target holds no files that a later job would read as real.
    for (const auto& e : std::filesystem::recursive_directory_iterator(t)) EXPECT_TRUE(e.is_directory()) << e.path();
}

TEST_F(DiskJobTest, UnmountBindRunsInEveryCaseAndNeverFails) {
    testsupport::DemoModeGuard demo(true);  // the unmounts run in demo mode too
    // Makes every unmount fail. The job must still succeed and go through the whole list.
    standins.add("umount", "", "umount: /target/proc: not mounted.\n", 32);
    UnmountBindJob job("/target");
    EXPECT_EQ(job.name(), "job_umount_bind");
    ASSERT_TRUE(job.run(watcher.ui()));
    std::vector<Cmd> expected;
    std::vector<std::string> logs;
    // Children come before their parents, the reverse of the mount order. The efivars entry is
    // tried without first checking that it exists, unlike when mounting.
    for (const char* n : {"sys/firmware/efi/efivars", "dev/pts", "dev", "run", "sys", "proc"}) {
        expected.push_back({"umount", "-lf", std::string("/target/") + n});
        logs.push_back(std::string("umount /target/") + n);
    }
    EXPECT_EQ(commands({}), expected);
    EXPECT_EQ(watcher.logs(), logs);
    // No wait is recorded, so demo mode does not replace these unmounts with a pause.
    EXPECT_TRUE(sleeper.waits().empty());
}
