// The two queue builders: job order, flags, values, the demo switch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "jobs/boot_jobs.h"
#include "jobs/builders.h"
#include "jobs/helpers.h"
#include "jobs/mount_jobs.h"
#include "jobs/fstab_jobs.h"
#include "jobs/partition_jobs.h"
#include "jobs/post_jobs.h"
#include "jobs/system_jobs.h"
#include "jobs/user_job.h"

namespace {

// The baseline settings, with the two things the queue tests vary as arguments: the demo switch
// and the extra package groups. What is not set here, such as the GRUB timeout, keeps the default
// of InstallSettings.
InstallSettings settings(bool demo = false, std::vector<std::string> extra = {}) {
    InstallSettings s;
    s.target_root = "/mnt";
    s.source_dir = "/run/livecd/squashfs-root/";
    s.locale = "tr_TR.UTF-8";
    s.timezone = "Europe/Istanbul";
    s.username = "ali";
    s.hostname = "ali-pc";
    s.keyboard_layout = "tr";
    s.display_manager = "sddm";
    s.desktop = "plasma";
    s.demo_mode = demo;
    s.extra_packages = std::move(extra);
    return s;
}

// Reduces a queue to its job names in running order, so that one comparison covers which jobs are
// there, how many and in what sequence.
std::vector<std::string> keys(const JobQueue& q) {
    std::vector<std::string> out;
    for (const auto& j : q.jobs) out.push_back(j->name());
    return out;
}

// Finds the first job of type T by dynamic_cast, so a test can look at the values the builder gave
// it. A missing job throws, which fails the test with a message instead of handing out a null
// pointer. The reference points into the queue and is good only while the queue lives.
template <typename T>
const T& find(const JobQueue& q) {
    for (const auto& j : q.jobs)
        if (auto* t = dynamic_cast<const T*>(j.get())) return *t;
    throw std::runtime_error("job not in queue");
}

// The twelve jobs both queues run in the same order, after the file table is written and before
// the optional package job and the cleanup.
const std::vector<std::string> kShared = {"job_hostname", "job_locale", "job_timezone", "job_datetime",
                                          "job_keyboard", "job_user",   "job_initramfs", "job_bootloader",
                                          "job_display_manager", "job_nuvek", "job_ldconfig", "job_update_env"};

// The order expected for the automatic layout: five jobs that prepare the target, the twelve
// shared ones and two that clean up, 5 + 12 + 2 = 19, or 20 with the package job.
std::vector<std::string> full_keys(bool extra) {
    std::vector<std::string> k = {"job_partition", "job_mount", "job_mount_bind", "job_copy_files", "job_fstab"};
    k.insert(k.end(), kShared.begin(), kShared.end());
    // The package job stands before the bind mounts are released, and it is left out of the queue
    // altogether when no group was chosen.
    if (extra) k.push_back("job_netinstall");
    k.push_back("job_cleanup_live");
    k.push_back("job_umount_bind");
    return k;
}

// The manual layout needs one more job than the automatic one, for LVM between partitioning and
// mounting, so the count is 6 + 12 + 2 = 20, or 21 with packages. The rest of the order is the
// same.
std::vector<std::string> custom_keys(bool extra) {
    std::vector<std::string> k = {"job_custom_partition", "job_setup_lvm", "job_mount_custom",
                                  "job_mount_bind",       "job_copy_files", "job_fstab"};
    k.insert(k.end(), kShared.begin(), kShared.end());
    if (extra) k.push_back("job_netinstall");
    k.push_back("job_cleanup_live");
    k.push_back("job_umount_bind");
    return k;
}

// An automatic plan in which the firmware decides two values together: UEFI gives a 512 MB EFI
// partition and GPT, BIOS gives no EFI partition and MBR. The passphrase is set only with
// encryption, so a plain plan carries none.
PartitionPlan plan(bool uefi, bool encrypt, std::string disk = "/dev/sda") {
    PartitionPlan p;
    p.disk = std::move(disk);
    p.efi_mb = uefi ? 512 : 0;
    p.swap_mb = 2048;
    p.root_mb = 20000;
    p.table_type = uefi ? PartitionTableType::Gpt : PartitionTableType::Mbr;
    p.encrypt = encrypt;
    p.luks_password = encrypt ? "pw" : "";
    return p;
}

// Builds the automatic queue for both firmware kinds, with and without encryption, and checks the
// flags that the initramfs and GRUB jobs must agree on. The root_device column is left empty for
// plain plans, where it isn't compared.
TEST(Builders, FullQueue) {
    struct Case {
        bool uefi, encrypt, extra;
        const char* disk;
        const char* root_device;
    };
    // The root partition's number depends on the EFI partition: with it the encrypted root is the
    // third, /dev/nvme0n1p3, without it the second, /dev/vda2. The two disks also cover both ways
    // of writing a partition path, with and without the p.
    const Case cases[] = {
        {true, false, false, "/dev/sda", ""},
        {false, false, true, "/dev/sda", ""},
        {true, true, false, "/dev/nvme0n1", "/dev/nvme0n1p3"},
        {false, true, false, "/dev/vda", "/dev/vda2"},
    };
    for (const auto& c : cases) {
        auto q = build_full_job_queue(plan(c.uefi, c.encrypt, c.disk),
                                      settings(false, c.extra ? std::vector<std::string>{"office"} : std::vector<std::string>{}));
        EXPECT_EQ(keys(q), full_keys(c.extra));
        EXPECT_EQ(q.jobs.size(), c.extra ? 20u : 19u);
        // The image must be able to open the root, so its luks flag follows the plan's encryption.
        // The automatic layout has no volume groups, hence lvm stays false in each case.
        const auto& initramfs = find<GenerateInitramfsJob>(q);
        EXPECT_EQ(initramfs.luks, c.encrypt);
        EXPECT_FALSE(initramfs.lvm);
        const auto& grub = find<InstallGrubJob>(q);
        EXPECT_EQ(grub.uefi, c.uefi);
        EXPECT_EQ(grub.luks, c.encrypt);
        EXPECT_EQ(grub.cryptodisk, c.encrypt);  // the automatic root holds /boot
        EXPECT_EQ(grub.disk, c.disk);
        if (c.encrypt) {
            EXPECT_EQ(grub.root_device, c.root_device);
        }
        // No case sets a timeout, so this is the default of InstallSettings passing through the
        // builder.
        EXPECT_EQ(grub.timeout, 5u);
        EXPECT_EQ(find<CopyFilesJob>(q).source, "/run/livecd/squashfs-root/");
        EXPECT_EQ(find<CopyFilesJob>(q).target, "/mnt");
    }
}

TEST(Builders, CustomQueue) {
    // Builds a row with a passphrase only when it is encrypted. The file system defaults to Ext4,
    // so just the swap and LVM rows have to name theirs.
    auto row = [](std::string dev, std::string mount, bool encrypt, FsType fs = FsType::Ext4) {
        CustomPartition p;
        p.device = std::move(dev);
        p.mount_point = std::move(mount);
        p.encrypt = encrypt;
        p.luks_password = encrypt ? "pw" : "";
        p.fs = fs;
        return p;
    };
    // Besides the layout a case holds the three flags to be derived from it. luks and cryptodisk
    // are separate because the root and /boot may lie in different places: one asks whether the
    // root is encrypted, the other whether GRUB has to unlock something before it can read /boot.
    struct Case {
        const char* what;
        std::vector<CustomPartition> parts;
        std::vector<VolumeGroup> vgs;
        std::vector<LogicalVolume> lvs;
        bool extra, luks, lvm;
        const char* root_device;
        bool cryptodisk;  // GRUB must open a container to reach /boot
    };
    // The flags are worked out per mount point. With /dev/sda1 plain at /boot and /dev/sda2
    // encrypted at /, luks is true and cryptodisk false; with the encryption swapped, both turn
    // round. With no /boot row the directory lies on the root, so an encrypted root sets both. An
    // encrypted /home sets neither, while a root on a logical volume sets lvm.
    const Case cases[] = {
        {"plain", {row("/dev/sda1", "/", false)}, {}, {}, false, false, false, "", false},
        {"encrypted root, plain /boot", {row("/dev/sda1", "/boot", false), row("/dev/sda2", "/", true)}, {}, {}, true, true, false, "/dev/sda2", false},
        {"encrypted root holding /boot", {row("/dev/sda1", "swap", false, FsType::Swap), row("/dev/sda2", "/", true)}, {}, {}, false, true, false, "/dev/sda2", true},
        {"encrypted /boot, plain root", {row("/dev/sda1", "/boot", true), row("/dev/sda2", "/", false)}, {}, {}, false, false, false, "", true},
        {"root on lvm, encrypted home",
         {row("/dev/sda1", "", false, FsType::LvmPv), row("/dev/sda2", "/home", true)},
         {{"vg0", {"/dev/sda1"}, 0}},
         {{"root", "vg0", "/", 0, FsType::Ext4}},
         false, false, true, "", false},
    };
    for (const auto& c : cases) {
        // Each layout is built for both firmware kinds, since the firmware may change only
        // grub.uefi and what the partition job is told, not the job order or the encryption flags.
        for (const sys::Firmware firmware : {sys::Firmware::Bios, sys::Firmware::Uefi}) {
            // Made anew in each round because the builder call below moves it away.
            InstallSettings s = settings(false, c.extra ? std::vector<std::string>{"office"} : std::vector<std::string>{});
            s.firmware = firmware;
            auto q = build_custom_job_queue("/dev/sda", c.parts, c.vgs, c.lvs, std::move(s));
            EXPECT_EQ(keys(q), custom_keys(c.extra)) << c.what;
            EXPECT_EQ(q.jobs.size(), c.extra ? 21u : 20u) << c.what;
            const auto& initramfs = find<GenerateInitramfsJob>(q);
            EXPECT_EQ(initramfs.luks, c.luks) << c.what;
            EXPECT_EQ(initramfs.lvm, c.lvm) << c.what;
            const auto& grub = find<InstallGrubJob>(q);
            EXPECT_EQ(grub.luks, c.luks) << c.what;
            EXPECT_EQ(grub.cryptodisk, c.cryptodisk) << c.what;
            // A custom layout has no plan to tell UEFI from BIOS, so the value comes from the
            // settings. The GRUB job and the partition job must receive the same answer.
            EXPECT_EQ(grub.uefi, firmware == sys::Firmware::Uefi) << c.what;
            EXPECT_EQ(find<CustomPartitionJob>(q).firmware, firmware) << c.what;
            EXPECT_EQ(grub.disk, "/dev/sda");
            // For a plain root the device isn't compared, so the empty string in those rows is
            // only a filler.
            if (c.luks) {
                EXPECT_EQ(grub.root_device, c.root_device) << c.what;
            }
        }
    }
}

// Building a queue also sets the global DEMO_MODE from the settings, so the queue built last
// decides it for the whole process.
TEST(Builders, DemoSwitchAndSource) {
    build_full_job_queue(plan(true, false), settings(true));
    EXPECT_TRUE(DEMO_MODE);
    // Follows the demo build on purpose: the switch is on at this point, so the check shows that a
    // builder turns it off as well as on. Empty lists are enough, as the builder makes a queue
    // from them without judging the layout.
    build_custom_job_queue("/dev/sda", {}, {}, {}, settings(false));
    EXPECT_FALSE(DEMO_MODE);
    InstallSettings s = settings();
    // An empty source directory asks for detection. The expected value comes from the same
    // function, so the test holds whatever is mounted on the machine.
    s.source_dir = "";
    auto q = build_full_job_queue(plan(true, false), s);
    EXPECT_EQ(find<CopyFilesJob>(q).source, detect_source_dir());
    // Leaves the global switch off for the tests that run after this one in the same process.
    DEMO_MODE = false;
}

// Each setting reaches its own job, in both queues; a swapped or dropped argument shows.
TEST(Builders, EverySettingReachesItsJob) {
    // Each text names its own field and no two numbers are the same, so a value that lands in the
    // wrong member can't match by chance. A month and day passed in the wrong order, for example,
    // would show as 9 and 11.
    InstallSettings s;
    s.target_root = "/target-root";
    s.source_dir = "/source-dir/";
    s.locale = "de_DE.UTF-8";
    s.timezone = "America/Sao_Paulo";
    s.username = "user-name";
    s.user_password = "user-password";
    s.hostname = "host-name";
    s.keyboard_layout = "layout";
    s.keyboard_variant = "variant";
    s.boot_device = "/dev/boot-device";
    s.grub_password = "grub-password";
    s.kernel_params = "kernel=params";
    s.root_password = "root-password";
    s.display_manager = "lightdm";
    s.desktop = "xfce";
    // Two groups, so that their order is checked too. At least one is needed, or the queue would
    // hold no package job and find would throw.
    s.extra_packages = {"office", "games"};
    s.grub_timeout = 17;
    s.year = 2031, s.month = 11, s.day = 9, s.hour = 7, s.minute = 45;
    s.use_ntp = false;
    s.autologin = false;

    CustomPartition root;
    root.device = "/dev/vdc1";
    root.mount_point = "/";
    // Both queues are built from the same s, which is therefore passed without a move.
    auto full = build_full_job_queue(plan(true, false, "/dev/vdc"), s);
    auto custom = build_custom_job_queue("/dev/vdc", {root}, {}, {}, s);
    // Pointers let one loop visit both queues where they are, without copying them into the list.
    for (const JobQueue* q : {&full, &custom}) {
        const auto& host = find<ConfigureHostnameJob>(*q);
        EXPECT_EQ(host.target, "/target-root");
        EXPECT_EQ(host.hostname, "host-name");
        EXPECT_EQ(find<ConfigureLocaleJob>(*q).locale, "de_DE.UTF-8");
        EXPECT_EQ(find<ConfigureTimezoneJob>(*q).timezone, "America/Sao_Paulo");
        const auto& date = find<ConfigureDateTimeJob>(*q);
        EXPECT_EQ(date.year, 2031);
        EXPECT_EQ(date.month, 11u);
        EXPECT_EQ(date.day, 9u);
        EXPECT_EQ(date.hour, 7u);
        EXPECT_EQ(date.minute, 45u);
        EXPECT_FALSE(date.use_ntp);
        const auto& keyboard = find<ConfigureKeyboardJob>(*q);
        EXPECT_EQ(keyboard.layout, "layout");
        EXPECT_EQ(keyboard.variant, "variant");
        const auto& user = find<CreateUserJob>(*q);
        // The two passwords differ, so an administrator password given to the user, or the
        // reverse, is caught.
        EXPECT_EQ(user.username, "user-name");
        EXPECT_EQ(user.user_password, "user-password");
        EXPECT_EQ(user.root_password, "root-password");
        const auto& grub = find<InstallGrubJob>(*q);
        EXPECT_EQ(grub.target, "/target-root");
        // The boot device is a value of its own beside the disk of the layout, /dev/vdc here.
        EXPECT_EQ(grub.boot_device, "/dev/boot-device");
        EXPECT_EQ(grub.grub_password, "grub-password");
        EXPECT_EQ(grub.kernel_params, "kernel=params");
        EXPECT_EQ(grub.timeout, 17u);
        const auto& dm = find<ConfigureDisplayManagerJob>(*q);
        EXPECT_EQ(dm.display_manager, "lightdm");
        // The display manager job needs the account as well as the session, so the user name has
        // to reach two jobs.
        EXPECT_EQ(dm.username, "user-name");
        EXPECT_EQ(dm.desktop, "xfce");
        EXPECT_FALSE(dm.autologin);
        EXPECT_EQ(find<InstallExtraPackagesJob>(*q).groups, (std::vector<std::string>{"office", "games"}));
        EXPECT_EQ(find<CopyFilesJob>(*q).source, "/source-dir/");
        EXPECT_EQ(find<CopyFilesJob>(*q).target, "/target-root");
        // Every job that works in the target gets the same root.
        EXPECT_EQ(find<MountBindJob>(*q).target, "/target-root");
        EXPECT_EQ(find<RunNuvekJob>(*q).target, "/target-root");
        EXPECT_EQ(find<RunLdconfigJob>(*q).target, "/target-root");
        EXPECT_EQ(find<UpdateEnvironmentJob>(*q).target, "/target-root");
        EXPECT_EQ(find<CleanupLiveJob>(*q).target, "/target-root");
        EXPECT_EQ(find<UnmountBindJob>(*q).target, "/target-root");
        EXPECT_EQ(find<GenerateInitramfsJob>(*q).target, "/target-root");
    }
    // The automatic layout's first jobs each get the plan itself.
    EXPECT_EQ(find<PartitionJob>(full).plan, plan(true, false, "/dev/vdc"));
    // The plan goes whole to three jobs. Partitioning, mounting and the file table each work from
    // it, so they have to see the same sizes and numbering for their partition paths to agree.
    EXPECT_EQ(find<MountPartitionsJob>(full).plan, plan(true, false, "/dev/vdc"));
    EXPECT_EQ(find<MountPartitionsJob>(full).target, "/target-root");
    EXPECT_EQ(find<FstabFromBlkidJob>(full).plan, plan(true, false, "/dev/vdc"));
    EXPECT_EQ(find<FstabFromBlkidJob>(full).target, "/target-root");
    // The manual layout's first jobs get the disk and the rows.
    EXPECT_EQ(find<CustomPartitionJob>(custom).disk, "/dev/vdc");
    // An ASSERT, not an EXPECT: it ends the test when the row was lost on the way to the job.
    ASSERT_EQ(find<CustomPartitionJob>(custom).partitions.size(), 1u);
    EXPECT_EQ(find<MountCustomPartitionsJob>(custom).target, "/target-root");
    EXPECT_EQ(find<FstabFromCustomPartitionsJob>(custom).target, "/target-root");
}

}  // namespace
