// The partitioning jobs against stand-ins: exact argument lists and log lines for the
// automatic layout on UEFI and BIOS and for a manual layout with an encrypted row and LVM,
// and the checks that keep them from formatting the wrong thing.
#include <gtest/gtest.h>

#include "disk_fixture.h"
#include "jobs/partition_jobs.h"

using namespace disktest;
using namespace std::chrono_literals;

namespace {

// The GPT layout of the UEFI tests. Encryption stays off and no passphrase is set, so a test that
// turns encryption on by itself still has an empty passphrase.
PartitionPlan uefi_plan() {
    PartitionPlan p;
    p.disk = "/dev/sda";
    p.efi_mb = 512;
    p.swap_mb = 4096;
    // This size sets no bound in the expected commands. The root starts at 4609 MB (1 + 512 +
    // 4096) and runs to the end of the disk at sector 209713151, about 107373 MB, while 4609 +
    // 100000 would stop at 104609 MB.
    p.root_mb = 100000;
    p.table_type = PartitionTableType::Gpt;
    return p;
}

// The MBR layout with an encrypted root, shared by the BIOS, failure and demo tests. The NVMe name
// makes them check the "p" before the partition number: /dev/nvme0n1p1, not /dev/nvme0n11.
PartitionPlan bios_encrypted_plan() {
    PartitionPlan p;
    p.disk = "/dev/nvme0n1";
    // Zero means no EFI partition at all, so the numbers move up: swap becomes partition 1 and the
    // root partition 2. The failure cases below name p2 as the root for this reason.
    p.efi_mb = 0;
    p.swap_mb = 2048;
    p.table_type = PartitionTableType::Mbr;
    p.encrypt = true;
    p.luks_password = kSentinel;
    return p;
}

// Builds a plain row, and a test that wants encryption sets both fields afterwards. A size of 0
// stands for the rest of the disk, so it belongs to the last row that gets a partition.
CustomPartition row(std::string device, std::string mp, FsType fs, std::uint64_t size) {
    CustomPartition r;
    r.device = std::move(device);
    r.mount_point = std::move(mp);
    r.fs = fs;
    r.size_mb = size;
    return r;
}

// EFI, swap, an encrypted root and two LVM physical volumes.
std::vector<CustomPartition> manual_rows() {
    // The order matters, since row n must name partition n of the disk. Adding the sizes to the 1
    // MB start gives the bounds seen in the log: 513, 2561, 23041 and 43521 MB, the last row
    // running on to 100%.
    std::vector<CustomPartition> rows = {
        row("/dev/sda1", "/boot/efi", FsType::Fat32, 512), row("/dev/sda2", "swap", FsType::Swap, 2048),
        row("/dev/sda3", "/", FsType::Ext4, 20480),        row("/dev/sda4", "lvm", FsType::LvmPv, 20480),
        row("/dev/sda5", "lvm", FsType::LvmPv, 0),
    };
    // Index 2 is the "/" row. No row is mounted at /boot, so this container holds /boot as well
    // and has to be made with PBKDF2 for GRUB. The row at /boot/efi does not change that.
    rows[2].encrypt = true;
    rows[2].luks_password = kSentinel;
    return rows;
}

}  // namespace

// ---- automatic layout ----------------------------------------------------------------------

TEST_F(DiskJobTest, AutomaticUefiLayout) {
    // What lsblk reports as already on the disk. The two "part" lines become the sda1 and sda2
    // that the preparation must deal with before the new table is written, while the "disk" line
    // names no partition.
    standins.add("lsblk", "sda disk\nsda1 part\nsda2 part\n");
    PartitionJob job(uefi_plan());
    EXPECT_EQ(job.name(), "job_partition");
    { const auto ran = job.run(watcher.ui()); ASSERT_TRUE(ran) << ran.error(); }

    // A bound of 513 MB is 489.2 MiB, so it lands on MiB 489, which is sector 489 * 2048 =
    // 1001472; the partition before it ends one sector lower. 4609 MB is 4395.5 MiB and gives 4395
    // * 2048 = 9000960. The disk has 209715200 sectors, and leaving out the last 2048 gives the
    // root's end. The full list is compared, so an extra, lost or moved command fails the test.
    EXPECT_EQ(commands(), concat({preparation("/dev/sda", {"sda1", "sda2"}),
                                  {
                                      {"parted", "-s", "/dev/sda", "mktable", "gpt"},
                                      // Each bound on the MiB nearest to its MB value; the root ends on the last MiB
                                      // before GPT's copy at the end of the 100 GiB disk.
                                      {"parted", "-s", "/dev/sda", "mkpart", "primary", "fat32", "2048s", "1001471s"},
                                      {"parted", "-s", "/dev/sda", "set", "1", "esp", "on"},
                                      {"parted", "-s", "/dev/sda", "mkpart", "primary", "linux-swap", "1001472s", "9000959s"},
                                      {"parted", "-s", "/dev/sda", "mkpart", "primary", "ext4", "9000960s", "209713151s"},
                                  },
                                  reread("/dev/sda"),
                                  wipe({"/dev/sda1", "/dev/sda2", "/dev/sda3"}),
                                  {
                                      {"mkfs.fat", "-F32", "/dev/sda1"},
                                      {"mkswap", "/dev/sda2"},
                                      {"swapon", "/dev/sda2"},
                                      {"mkfs.ext4", "-F", "/dev/sda3"},
                                  }}));
    // The log speaks in the plan's MB values, not in the aligned sectors parted receives. Setting
    // the esp flag gets no line of its own, so this list can't be derived from the command list
    // one to one.
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{
                                  "Swap ayrılıyor: /dev/sda…",
                                  "Bağlantılar ayrılıyor: /dev/sda…",
                                  "parted /dev/sda mktable gpt",
                                  "EFI bölümü oluşturuluyor: 1–513 MB",
                                  "Swap bölümü oluşturuluyor: 513–4609 MB",
                                  "Kök bölümü oluşturuluyor: 4609MB – disk sonu",
                                  "wipefs -a /dev/sda1",
                                  "wipefs -a /dev/sda2",
                                  "wipefs -a /dev/sda3",
                                  "mkfs.fat -F32 /dev/sda1",
                                  "mkswap /dev/sda2",
                                  "swapon /dev/sda2",
                                  "mkfs.ext4 -F /dev/sda3",
                              }));
    EXPECT_TRUE(standins.calls("cryptsetup").empty());
    EXPECT_EQ(sleeper.waits(), std::vector<std::chrono::milliseconds>{2000ms});  // the pause after the re-read
}

// Covers what differs from the UEFI case: an msdos label, no EFI partition and no esp flag,
// partition names with a "p", and a root that is formatted through its mapping instead of on the
// partition.
TEST_F(DiskJobTest, AutomaticBiosLayoutWithEncryptedRootOnNvme) {
    standins.add("lsblk", "nvme0n1 disk\n");
    PartitionJob job(bios_encrypted_plan());
    { const auto ran = job.run(watcher.ui()); ASSERT_TRUE(ran) << ran.error(); }

    // The one inner bound is 2049 MB, or 1954.1 MiB, which gives sector 1954 * 2048 = 4001792. The
    // container must be formatted and opened before mkfs.ext4, because /dev/mapper/cryptroot
    // exists only from the open onwards. PBKDF2 is asked for since this root holds /boot.
    EXPECT_EQ(commands(),
              concat({preparation("/dev/nvme0n1", {}),
                      {
                          {"parted", "-s", "/dev/nvme0n1", "mktable", "msdos"},
                          {"parted", "-s", "/dev/nvme0n1", "mkpart", "primary", "linux-swap", "2048s", "4001791s"},
                          // MBR keeps no copy at the end: the root runs to the last sector.
                          {"parted", "-s", "/dev/nvme0n1", "mkpart", "primary", "ext4", "4001792s", "209715199s"},
                      },
                      reread("/dev/nvme0n1"),
                      wipe({"/dev/nvme0n1p1", "/dev/nvme0n1p2"}),
                      {
                          {"mkswap", "/dev/nvme0n1p1"},
                          {"swapon", "/dev/nvme0n1p1"},
                          {"cryptsetup", "luksFormat", "--batch-mode", "--type", "luks2", "--pbkdf", "pbkdf2",
                           "/dev/nvme0n1p2",
                           "--key-file=-"},
                          {"cryptsetup", "open", "/dev/nvme0n1p2", "cryptroot", "--key-file=-"},
                          {"mkfs.ext4", "-F", "/dev/mapper/cryptroot"},
                      }}));
    // The cryptsetup lines are shortened: they name the action, the device and the mapping, but
    // leave out the options and the key file argument. The other formatting commands are logged as
    // they are run.
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{
                                  "Swap ayrılıyor: /dev/nvme0n1…",
                                  "Bağlantılar ayrılıyor: /dev/nvme0n1…",
                                  "parted /dev/nvme0n1 mktable msdos",
                                  "Swap bölümü oluşturuluyor: 1–2049 MB",
                                  "Kök bölümü oluşturuluyor: 2049MB – disk sonu",
                                  "wipefs -a /dev/nvme0n1p1",
                                  "wipefs -a /dev/nvme0n1p2",
                                  "mkswap /dev/nvme0n1p1",
                                  "swapon /dev/nvme0n1p1",
                                  "cryptsetup luksFormat /dev/nvme0n1p2…",
                                  "cryptsetup open /dev/nvme0n1p2 cryptroot…",
                                  "mkfs.ext4 -F /dev/mapper/cryptroot",
                              }));
    // The passphrase, byte for byte and without a line end, on standard input only.
    const auto crypt = standins.calls("cryptsetup");
    // An ASSERT, because the two lines after it index the list and would read past its end if a
    // call were lacking. The first call is luksFormat and the second open, and both need the same
    // bytes or the new container could not be opened.
    ASSERT_EQ(crypt.size(), 2u);
    EXPECT_EQ(crypt[0].stdin_data, kSentinel);
    EXPECT_EQ(crypt[1].stdin_data, kSentinel);
    expect_secret_kept();
}

// The encrypt flag alone is not enough: with an empty passphrase the job makes no container and
// formats the root partition directly. The plan comes from uefi_plan(), which leaves the
// passphrase unset.
TEST_F(DiskJobTest, AutomaticEncryptWithEmptyPassphraseFormatsThePartitionItself) {
    PartitionPlan plan = uefi_plan();
    plan.encrypt = true;
    ASSERT_TRUE(PartitionJob(plan).run(watcher.ui()));
    EXPECT_TRUE(standins.calls("cryptsetup").empty());
    EXPECT_EQ(commands().back(), (Cmd{"mkfs.ext4", "-F", "/dev/sda3"}));
}

// Each case fails the job with a ready text and leaves the named programs unstarted.
struct AutoFailure {
    // Also becomes part of the test's name through the generator at the end of the suite.
    // GoogleTest takes only letters, digits and underscores there, so this must not hold blanks,
    // and it must be unique.
    const char* what;
    std::function<void(DiskJobTest&)> arrange;
    // Compared with the start of the error only, so a case may leave out the rest of a longer
    // text.
    std::string error_prefix;
    // Programs that must have no call at all in the run. A program that may be called before the
    // failure, such as parted in the missing partition case, has to be left off the list.
    std::vector<std::string> not_run;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name. Without it, a
// failure message would show the raw bytes of the struct.
void PrintTo(const AutoFailure& c, std::ostream* os) { *os << c.what; }

class AutomaticFailure : public DiskJobTest, public ::testing::WithParamInterface<AutoFailure> {};

// The job runs on the BIOS plan with the encrypted root in each case, so the devices and mapping
// named in the cases must match that plan: p1 for swap, p2 for the root and cryptroot.
TEST_P(AutomaticFailure, StopsBeforeTheHarmfulStep) {
    const AutoFailure& c = GetParam();
    c.arrange(*this);
    auto r = PartitionJob(bios_encrypted_plan()).run(watcher.ui());
    ASSERT_FALSE(r);
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. Any other position, or no match, gives a value other than 0.
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
    for (const auto& p : c.not_run) EXPECT_TRUE(standins.calls(p).empty()) << p;
    expect_secret_kept();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutomaticFailure,
    ::testing::Values(
        AutoFailure{"luksFormatFails",
                    [](DiskJobTest& t) {
                        // The arguments after the program are its standard output, its standard
                        // error and its exit status. The expected error is the same sentence
                        // without the line end, so the job trims what the tool printed.
                        t.standins.add("cryptsetup", "", "Cannot format device /dev/nvme0n1p2 in use.\n", 5);
                    },
                    "Cannot format device /dev/nvme0n1p2 in use.", {"mkfs.ext4"}},
        AutoFailure{"openFails",
                    [](DiskJobTest& t) {
                        t.standins.add_script("cryptsetup", "[ \"$1\" = open ] || exit 0; "
                                                            "echo 'No key available with this passphrase.' >&2; exit 2");
                    },
                    "No key available with this passphrase.", {"mkfs.ext4"}},
        AutoFailure{"cryptrootAlreadyOpen", [](DiskJobTest& t) { t.open_mappings.insert("cryptroot"); },
                    "/dev/mapper/cryptroot zaten açık", {"lsblk", "parted", "mkswap", "cryptsetup", "mkfs.ext4"}},
        AutoFailure{"partitionMissingAfterReread",
                    [](DiskJobTest& t) { t.missing_devices.insert("/dev/nvme0n1p2"); },
                    "Bölüm aygıtı bulunamadı: /dev/nvme0n1p2", {"mkswap", "swapon", "cryptsetup", "mkfs.ext4"}},
        AutoFailure{"partedFailsAfterMktable",
                    [](DiskJobTest& t) {
                        // The third argument is the parted command, after "-s" and the disk, so
                        // mktable succeeds and the first mkpart fails. The message is split on
                        // purpose over standard error and standard output, and the expected text
                        // needs both halves, standard error's first.
                        t.standins.add_script("parted", "[ \"$3\" = mkpart ] || exit 0; printf 'Error: ' >&2; "
                                                        "echo 'The location 2049MB is outside of the device.'; exit 1");
                    },
                    "Error: The location 2049MB is outside of the device.", {"mkswap", "cryptsetup", "mkfs.ext4"}}),
    [](const ::testing::TestParamInfo<AutoFailure>& info) { return std::string(info.param.what); });

// Demo mode must follow the same steps as a real run, with waits in place of programs. The guard
// lives to the end of the test, so both the run and the checks happen with the mode on.
TEST_F(DiskJobTest, AutomaticDemoRunsNothingWaitsAndStillLogs) {
    testsupport::DemoModeGuard demo(true);
    // Nothing is created in demo mode, so neither check may stand in the way.
    open_mappings.insert("cryptroot");
    // Both partitions of the plan are reported missing, which in a real run would end the job with
    // an error after the re-read. Here the run has to succeed all the same.
    missing_devices = {"/dev/nvme0n1p1", "/dev/nvme0n1p2"};
    busy_devices.insert("/dev/nvme0n1");
    ASSERT_TRUE(PartitionJob(bios_encrypted_plan()).run(watcher.ui()));
    EXPECT_TRUE(standins.calls().empty());
    // mktable and two mkpart (0.5 s each), two wipefs, mkswap and swapon (3.0 s each), two
    // cryptsetup steps (3.0 s each), mkfs.ext4 (3.0 s); the disk preparation and the re-read
    // return at once.
    EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{500ms, 500ms, 500ms, 3000ms, 3000ms, 3000ms,
                                                                      3000ms, 3000ms, 3000ms, 3000ms}));
    // The same lines as in the real run of this plan, except for the first two about releasing
    // swap and mounts: the preparation returns at once here and logs nothing.
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{
                                  "parted /dev/nvme0n1 mktable msdos",
                                  "Swap bölümü oluşturuluyor: 1–2049 MB",
                                  "Kök bölümü oluşturuluyor: 2049MB – disk sonu",
                                  "wipefs -a /dev/nvme0n1p1",
                                  "wipefs -a /dev/nvme0n1p2",
                                  "mkswap /dev/nvme0n1p1",
                                  "swapon /dev/nvme0n1p1",
                                  "cryptsetup luksFormat /dev/nvme0n1p2…",
                                  "cryptsetup open /dev/nvme0n1p2 cryptroot…",
                                  "mkfs.ext4 -F /dev/mapper/cryptroot",
                              }));
}

// ---- manual layout -------------------------------------------------------------------------

TEST_F(DiskJobTest, ManualLayoutWithEncryptedRootAndLvm) {
    // One old partition on the disk, so the preparation covers sda1 only, although the new layout
    // will have five.
    standins.add("lsblk", "sda disk\nsda1 part\n");
    // A disk that reports a 4 MiB optimal I/O size: the physical volumes' data starts there, as
    // the layout rules count it.
    std::filesystem::create_directories(tmp.path() / "sys/block/sda/queue");
    // Has to be in place before the job runs, since it decides both the grain of the partitions
    // and the alignment given to pvcreate. 4194304 bytes are 8192 sectors of 512 bytes, the
    // "8192s" seen in both.
    testsupport::detail::write_file(tmp.path() / "sys/block/sda/queue/optimal_io_size", "4194304\n");
    CustomPartitionJob job("/dev/sda", manual_rows(), sys::Firmware::Uefi);
    EXPECT_EQ(job.name(), "job_custom_partition");
    { const auto ran = job.run(watcher.ui()); ASSERT_TRUE(ran) << ran.error(); }

    // On a 4 MiB grain, 513 MB (489.2 MiB) moves to 488 MiB, sector 999424, and 2561 MB (2442.4
    // MiB) moves up to 2444 MiB, sector 5005312. The start at 1 MB would round to 0, so it takes
    // the first whole grain, 8192, instead. The end stays one grain short of the disk: 209715200 -
    // 8192 = 209707008, less one for the last sector. The LVM rows are given to parted as ext4,
    // which is only a type hint and creates no file system.
    EXPECT_EQ(commands(), concat({preparation("/dev/sda", {"sda1"}),
                                  {
                                      {"parted", "-s", "/dev/sda", "mktable", "gpt"},
                                      // On the 4 MiB grain: the first partition starts 4 MiB in.
                                      {"parted", "-s", "/dev/sda", "mkpart", "primary", "fat32", "8192s", "999423s"},
                                      {"parted", "-s", "/dev/sda", "set", "1", "esp", "on"},
                                      {"parted", "-s", "/dev/sda", "mkpart", "primary", "linux-swap", "999424s", "5005311s"},
                                      {"parted", "-s", "/dev/sda", "mkpart", "primary", "ext4", "5005312s", "44998655s"},
                                      {"parted", "-s", "/dev/sda", "mkpart", "primary", "ext4", "44998656s", "85000191s"},
                                      {"parted", "-s", "/dev/sda", "mkpart", "primary", "ext4", "85000192s", "209707007s"},
                                  },
                                  reread("/dev/sda"),
                                  wipe({"/dev/sda1", "/dev/sda2", "/dev/sda3", "/dev/sda4", "/dev/sda5"}),
                                  {
                                      {"mkfs.fat", "-F32", "/dev/sda1"},
                                      {"mkswap", "/dev/sda2"},
                                      {"swapon", "/dev/sda2"},
                                      {"cryptsetup", "luksFormat", "--batch-mode", "--type", "luks2", "--pbkdf", "pbkdf2",
                           "/dev/sda3",
                                       "--key-file=-"},
                                      {"cryptsetup", "open", "/dev/sda3", "cryptroot", "--key-file=-"},
                                      {"mkfs.ext4", "-F", "/dev/mapper/cryptroot"},
                                      {"pvcreate", "-ff", "-y", "--dataalignment", "8192s", "--dataalignmentoffset",
                                       "0s", "/dev/sda4"},
                                      {"pvcreate", "-ff", "-y", "--dataalignment", "8192s", "--dataalignmentoffset",
                                       "0s", "/dev/sda5"},
                                  }}));
    // The MB values are the same as they would be on a 1 MiB grain, because they come from the row
    // sizes alone. The pvcreate lines do show the alignment, as they repeat the command in full.
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{
                                  "Swap ayrılıyor: /dev/sda…",
                                  "Bağlantılar ayrılıyor: /dev/sda…",
                                  "parted /dev/sda mktable gpt",
                                  "Bölüm 1 oluşturuluyor: 1MB - 513MB (fat32)",
                                  "Bölüm 2 oluşturuluyor: 513MB - 2561MB (linux-swap)",
                                  "Bölüm 3 oluşturuluyor: 2561MB - 23041MB (ext4)",
                                  "Bölüm 4 oluşturuluyor: 23041MB - 43521MB (ext4)",
                                  "Bölüm 5 oluşturuluyor: 43521MB - 100% (ext4)",
                                  "wipefs -a /dev/sda1",
                                  "wipefs -a /dev/sda2",
                                  "wipefs -a /dev/sda3",
                                  "wipefs -a /dev/sda4",
                                  "wipefs -a /dev/sda5",
                                  "mkfs.fat -F32 /dev/sda1",
                                  "mkswap /dev/sda2",
                                  "swapon /dev/sda2",
                                  "cryptsetup luksFormat /dev/sda3…",
                                  "cryptsetup open /dev/sda3 cryptroot…",
                                  "mkfs.ext4 -F /dev/mapper/cryptroot",
                                  "pvcreate -ff -y --dataalignment 8192s --dataalignmentoffset 0s /dev/sda4",
                                  "pvcreate -ff -y --dataalignment 8192s --dataalignmentoffset 0s /dev/sda5",
                              }));
    // Both luksFormat and open must have received the passphrase on standard input. The list of
    // commands checked above already fixes that there are exactly two such calls.
    for (const auto& c : standins.calls("cryptsetup")) EXPECT_EQ(c.stdin_data, kSentinel);
    expect_secret_kept();

    // Every volume gets the file system its fstab line names: swap and FAT32 too.
    SetupLvmJob lvm({VolumeGroup{"vg0", {"/dev/sda4", "/dev/sda5"}, 40960}},
                    {LogicalVolume{"home", "vg0", "/home", 10240, FsType::Ext4},
                     LogicalVolume{"swap", "vg0", "swap", 1024, FsType::Swap},
                     LogicalVolume{"esp", "vg0", "/boot/efi", 512, FsType::Fat32},
                     LogicalVolume{"win", "vg0", "/media/win", 2048, FsType::Ntfs},
                     LogicalVolume{"data", "vg0", "/srv/data", 0, FsType::Xfs}});
    EXPECT_EQ(lvm.name(), "job_setup_lvm");
    // The recorded commands pile up over the whole test. This count marks where the partitioning
    // job ended, so that the comparison below sees only what the LVM job ran.
    const std::size_t before = commands().size();
    // The watcher is shared by both jobs too. Without this, the log comparison at the end would
    // still hold the lines of the partitioning job.
    watcher.clear();
    ASSERT_TRUE(lvm.run(watcher.ui()));
    const auto all = commands();
    // Each volume is created and formatted before the next one is begun. Sizes go to lvcreate as
    // given, 10240 becoming "10240M", while 0 becomes "-l 100%FREE" and must come last, as it
    // takes all that is left. The group's own size, 40960, appears in no command. "-W y" with "-y"
    // has lvcreate wipe old signatures without asking, which would otherwise wait for an answer.
    EXPECT_EQ(std::vector<Cmd>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<Cmd>{
                  {"vgcreate", "vg0", "/dev/sda4", "/dev/sda5"},
                  {"lvcreate", "-y", "-W", "y", "-L", "10240M", "-n", "home", "vg0"},
                  {"mkfs.ext4", "/dev/vg0/home"},
                  {"lvcreate", "-y", "-W", "y", "-L", "1024M", "-n", "swap", "vg0"},
                  {"mkswap", "/dev/vg0/swap"},
                  {"lvcreate", "-y", "-W", "y", "-L", "512M", "-n", "esp", "vg0"},
                  {"mkfs.fat", "-F32", "/dev/vg0/esp"},
                  {"lvcreate", "-y", "-W", "y", "-L", "2048M", "-n", "win", "vg0"},
                  {"mkfs.ntfs", "-f", "/dev/vg0/win"},
                  {"lvcreate", "-y", "-W", "y", "-l", "100%FREE", "-n", "data", "vg0"},
                  {"mkfs.xfs", "/dev/vg0/data"},
              }));
    // Counted over both jobs, so the one call is the /dev/sda2 from the partitioning. The swap
    // volume gets mkswap alone.
    EXPECT_TRUE(standins.calls("swapon").size() == 1u);  // only the swap partition's, never the volume's
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{
                                  "vgcreate vg0 /dev/sda4 /dev/sda5",
                                  "lvcreate -y -W y -L 10240M -n home vg0",
                                  "mkfs.ext4 /dev/vg0/home",
                                  "lvcreate -y -W y -L 1024M -n swap vg0",
                                  "mkswap /dev/vg0/swap",
                                  "lvcreate -y -W y -L 512M -n esp vg0",
                                  "mkfs.fat -F32 /dev/vg0/esp",
                                  "lvcreate -y -W y -L 2048M -n win vg0",
                                  "mkfs.ntfs -f /dev/vg0/win",
                                  "lvcreate -y -W y -l 100%FREE -n data vg0",
                                  "mkfs.xfs /dev/vg0/data",
                              }));
}

// One row for each file system that a partition can be formatted with here, to fix the exact mkfs
// command and its options. No firmware is passed, so the job uses its BIOS default.
TEST_F(DiskJobTest, ManualBiosLayoutEveryFileSystemAndEncryptedHome) {
    std::vector<CustomPartition> rows = {
        row("/dev/sdb1", "/", FsType::Ext3, 1000),     row("/dev/sdb2", "/home", FsType::Btrfs, 1000),
        row("/dev/sdb3", "/var", FsType::Xfs, 1000),   row("/dev/sdb4", "/data", FsType::Ntfs, 1000),
        row("/dev/sdb5", "/esp", FsType::Fat32, 100),  row("/dev/sdb6", "/opt", FsType::Ext4, 0),
    };
    rows[1].encrypt = true;
    rows[1].luks_password = kSentinel;
    ASSERT_TRUE(CustomPartitionJob("/dev/sdb", rows).run(watcher.ui()));
    const auto all = commands();
    // The label follows the firmware (BIOS here); a FAT32 row gets the esp flag wherever it is mounted.
    EXPECT_NE(std::find(all.begin(), all.end(), Cmd{"parted", "-s", "/dev/sdb", "mktable", "msdos"}), all.end());
    // The number is that of the FAT32 row in the layout, the fifth, and its mount point is /esp
    // rather than /boot/efi.
    EXPECT_NE(std::find(all.begin(), all.end(), Cmd{"parted", "-s", "/dev/sdb", "set", "5", "esp", "on"}), all.end());
    // The six rows take eight formatting commands, since the encrypted one needs luksFormat and
    // open besides its mkfs. A row added above changes this count.
    const std::vector<Cmd> formatting(all.end() - 8, all.end());
    // Rows are finished one after the other: the container for /home is made, opened and formatted
    // before /var is touched. The mapping's name comes from the mount point, /home giving
    // crypt_home. Its luksFormat has no "--pbkdf", because GRUB need not open /home to reach /boot
    // on the plain root.
    EXPECT_EQ(formatting, (std::vector<Cmd>{
                              {"mkfs.ext3", "-F", "/dev/sdb1"},
                              {"cryptsetup", "luksFormat", "--batch-mode", "--type", "luks2", "/dev/sdb2", "--key-file=-"},
                              {"cryptsetup", "open", "/dev/sdb2", "crypt_home", "--key-file=-"},
                              {"mkfs.btrfs", "-f", "/dev/mapper/crypt_home"},
                              {"mkfs.xfs", "-f", "/dev/sdb3"},
                              {"mkfs.ntfs", "-f", "/dev/sdb4"},
                              {"mkfs.fat", "-F32", "/dev/sdb5"},
                              {"mkfs.ext4", "-F", "/dev/sdb6"},
                          }));
}

// GRUB reads only PBKDF2 key slots of LUKS2: the container it must open to reach /boot is made
// with PBKDF2; every other one keeps cryptsetup's default.
TEST(LuksOpener, OnlyTheContainerHoldingBootIsMadeForGrub) {
    // Hides the file's own row() inside this test. All rows share one device name, so the answer
    // can depend only on the mount points and on which rows are encrypted.
    auto row = [](std::string mount, bool encrypt) {
        CustomPartition p;
        p.device = "/dev/sda1";
        p.mount_point = std::move(mount);
        p.encrypt = encrypt;
        return p;
    };
    struct Case {
        const char* what;
        std::vector<CustomPartition> rows;
        // The row being asked about; the others are there because the answer depends on them. An
        // encrypted root gives true on its own and false once a separate /boot row stands beside
        // it.
        std::size_t index;
        bool grub;
    };
    const std::vector<Case> cases = {
        {"encrypted root, no /boot", {row("swap", false), row("/", true)}, 1, true},
        {"encrypted root beside a /boot", {row("/boot", false), row("/", true)}, 1, false},
        {"encrypted /boot", {row("/boot", true), row("/", true)}, 0, true},
        {"encrypted /home", {row("/", false), row("/home", true)}, 1, false},
        {"plain root", {row("/", false)}, 0, false},
    };
    // The whole list goes in with the row, since only the list shows whether /boot has a partition
    // of its own. With an encrypted /boot, it is that row and not the root that GRUB opens.
    for (const auto& c : cases) EXPECT_EQ(jobs::grub_opens_row(c.rows[c.index], c.rows), c.grub) << c.what;
    // The two argument lists differ only in "--pbkdf pbkdf2". The key file "-" makes cryptsetup
    // read the passphrase from standard input, which keeps it out of the arguments that other
    // processes can see.
    EXPECT_EQ(jobs::luks_format_arguments("/dev/sda2", jobs::LuksOpener::Grub),
              (std::vector<std::string>{"luksFormat", "--batch-mode", "--type", "luks2", "--pbkdf", "pbkdf2", "/dev/sda2",
                                        "--key-file=-"}));
    EXPECT_EQ(jobs::luks_format_arguments("/dev/sda2", jobs::LuksOpener::Initramfs),
              (std::vector<std::string>{"luksFormat", "--batch-mode", "--type", "luks2", "/dev/sda2", "--key-file=-"}));
}

// An encrypted swap row must be set up and switched on through its mapping. Running mkswap on
// /dev/sdb1 itself would write over the LUKS header just made there.
TEST_F(DiskJobTest, ManualEncryptedSwapGoesIntoItsContainer) {
    std::vector<CustomPartition> rows = {row("/dev/sdb1", "swap", FsType::Swap, 1000), row("/dev/sdb2", "/", FsType::Ext4, 0)};
    rows[0].encrypt = true;
    rows[0].luks_password = kSentinel;
    ASSERT_TRUE(CustomPartitionJob("/dev/sdb", rows).run(watcher.ui()));
    const auto all = commands();
    // Two cryptsetup calls, mkswap and swapon for the first row and one mkfs for the second make
    // five.
    const std::vector<Cmd> formatting(all.end() - 5, all.end());
    EXPECT_EQ(formatting, (std::vector<Cmd>{
                              {"cryptsetup", "luksFormat", "--batch-mode", "--type", "luks2", "/dev/sdb1", "--key-file=-"},
                              {"cryptsetup", "open", "/dev/sdb1", "crypt_swap", "--key-file=-"},
                              {"mkswap", "/dev/mapper/crypt_swap"},
                              {"swapon", "/dev/mapper/crypt_swap"},
                              {"mkfs.ext4", "-F", "/dev/sdb2"},
                          }));
}

// The job numbers its partitions by row order and expects each row to name the device that
// results. A row that names another one could lead to formatting a partition the job never made,
// so the run is refused.
TEST_F(DiskJobTest, ManualRowsMustBeThePartitionsTheJobCreates) {
    struct Case {
        const char* what;
        std::vector<CustomPartition> rows;
        std::string error;
    };
    // In the first case row 1 is correct and only row 2 is wrong, yet nothing may have run. This
    // proves that the whole list is checked before the first command and not row by row along the
    // way.
    const std::vector<Case> cases = {
        {"a row naming another disk's partition",
         {row("/dev/sda1", "/", FsType::Ext4, 1000), row("/dev/sdb1", "/home", FsType::Ext4, 0)},
         "Satır 2 aygıtı /dev/sdb1 bu düzende oluşturulacak bölüm değil (beklenen: /dev/sda2); diske dokunulmadı."},
        {"rows out of order",
         {row("/dev/sda2", "/", FsType::Ext4, 1000), row("/dev/sda1", "/home", FsType::Ext4, 0)},
         "Satır 1 aygıtı /dev/sda2 bu düzende oluşturulacak bölüm değil (beklenen: /dev/sda1); diske dokunulmadı."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::CollectingUi w;
        auto r = CustomPartitionJob("/dev/sda", c.rows).run(w.ui());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_TRUE(w.logs().empty());
    }
    EXPECT_TRUE(standins.calls().empty());
}

// A logical volume row in the middle of the list is passed over by both counters: the row after it
// is still partition 2, and its size moves no bound.
TEST_F(DiskJobTest, ManualLogicalVolumeRowGetsNoPartitionAndNoNumber) {
    CustomPartition lv_row = row("", "/srv", FsType::LvmLv, 5000);
    ASSERT_TRUE(CustomPartitionJob("/dev/sda", {row("/dev/sda1", "/", FsType::Ext4, 1000), lv_row,
                                                row("/dev/sda2", "/home", FsType::Ext4, 0)})
                    .run(watcher.ui()));
    const auto all = commands();
    // The second partition starts at 1 + 1000 = 1001 MB, or 954.6 MiB, which goes up to MiB 955:
    // 955 * 2048 = 1955840. Had the 5000 MB of the volume been counted, the start would be near
    // 6001 MB.
    EXPECT_NE(std::find(all.begin(), all.end(), Cmd{"parted", "-s", "/dev/sda", "mkpart", "primary", "ext4", "1955840s", "209715199s"}),
              all.end());
    EXPECT_EQ(all.back(), (Cmd{"mkfs.ext4", "-F", "/dev/sda2"}));
    const auto logs = watcher.logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Bölüm 2 oluşturuluyor: 1001MB - 100% (ext4)"), logs.end());
}

// The three blocks share one fixture and its recorded calls, so their order matters. The first one
// checks that nothing at all has run, which holds only as long as no block before it starts a
// program.
TEST_F(DiskJobTest, ManualEncryptionFailuresStopBeforeFormatting) {
    std::vector<CustomPartition> rows = {row("/dev/sda1", "/", FsType::Ext4, 1000),
                                         row("/dev/sda2", "/home", FsType::Ext4, 0)};
    rows[1].encrypt = true;
    rows[1].luks_password = kSentinel;

    {
        SCOPED_TRACE("an open crypt_home mapping: the disk is not touched");
        open_mappings.insert("crypt_home");
        auto r = CustomPartitionJob("/dev/sda", rows).run(watcher.ui());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), jobs::mapping_in_use_text("crypt_home"));
        EXPECT_TRUE(standins.calls().empty());
        // The mapping has to go again, or the next block would stop at the same check and never
        // reach luksFormat.
        open_mappings.clear();
    }
    {
        SCOPED_TRACE("luksFormat fails: its text, and the mapping is never formatted");
        standins.add("cryptsetup", "", "  Device /dev/sda2 is too small.\n", 1);
        auto r = CustomPartitionJob("/dev/sda", rows).run(watcher.ui());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Device /dev/sda2 is too small.");
        // The single call is the luksFormat that failed: the job must not go on to open the
        // container.
        EXPECT_EQ(standins.calls("cryptsetup").size(), 1u);
        // Looks at the target of each call instead of asking for none, because the plain root in
        // row 1 is formatted before the job comes to the encrypted row 2.
        for (const auto& c : standins.calls("mkfs.ext4")) EXPECT_NE(c.args.back(), "/dev/mapper/crypt_home");
    }
    {
        SCOPED_TRACE("a partition missing after the re-read");
        missing_devices.insert("/dev/sda2");
        // The block before has already left mkfs.ext4 calls behind, so only the difference tells
        // whether this run formatted anything. Even the plain /dev/sda1, which is present, must
        // stay unformatted when another partition is missing.
        const std::size_t mkfs_before = standins.calls("mkfs.ext4").size();
        auto r = CustomPartitionJob("/dev/sda", rows).run(watcher.ui());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(),
                  "Bölüm aygıtı bulunamadı: /dev/sda2 (bölüm tablosu yeniden okunduktan sonra); biçimlendirme yapılmadı.");
        EXPECT_EQ(standins.calls("mkfs.ext4").size(), mkfs_before);
    }
}

// Runs both jobs one after the other into the same watcher. The log's last line therefore belongs
// to the LVM job, and the cryptsetup line before it to the partitioning job.
TEST_F(DiskJobTest, ManualDemoRunsNothing) {
    testsupport::DemoModeGuard demo(true);
    missing_devices = {"/dev/sda1", "/dev/sda2", "/dev/sda3", "/dev/sda4", "/dev/sda5"};
    busy_devices.insert("/dev/sda");
    ASSERT_TRUE(CustomPartitionJob("/dev/sda", manual_rows()).run(watcher.ui()));
    ASSERT_TRUE(SetupLvmJob({VolumeGroup{"vg0", {"/dev/sda4", "/dev/sda5"}, 0}},
                            {LogicalVolume{"home", "vg0", "/home", 0, FsType::Ext4}})
                    .run(watcher.ui()));
    EXPECT_TRUE(standins.calls().empty());
    const auto logs = watcher.logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "cryptsetup open /dev/sda3 cryptroot…"), logs.end());
    EXPECT_EQ(logs.back(), "mkfs.ext4 /dev/vg0/home");
}

// The log line is the name and the joined list after one blank each, even when the list is
// empty; vgcreate itself then gets the name alone.
TEST_F(DiskJobTest, VolumeGroupWithoutPhysicalVolumes) {
    standins.add("vgcreate", "", "  No command with matching syntax recognised.\n", 3);
    auto r = SetupLvmJob({VolumeGroup{"vg0", {}, 0}}, {}).run(watcher.ui());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No command with matching syntax recognised.");
    EXPECT_EQ(commands(), (std::vector<Cmd>{{"vgcreate", "vg0"}}));
    // The blank after "vg0" belongs to the expected text: it is the separator before the list,
    // which is empty here. The command above has no such empty argument.
    EXPECT_EQ(watcher.logs(), (std::vector<std::string>{"vgcreate vg0 "}));
}

// A layout without LVM may still run this job, and having nothing to do counts as success: no log
// line and no program.
TEST_F(DiskJobTest, EmptyLvmListsSucceedSilently) {
    ASSERT_TRUE(SetupLvmJob({}, {}).run(watcher.ui()));
    EXPECT_TRUE(watcher.logs().empty());
    EXPECT_TRUE(standins.calls().empty());
}
