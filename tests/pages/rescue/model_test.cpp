// The rescue page's logic without a window: what it reads from lsblk, the mount table and the
// package history, and the exact commands its repairs run, through stand-ins first on PATH and
// a fake mount table. The mount root is a temporary directory and mount itself is never
// started, so nothing here touches this machine's /mnt or its disks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_machine.h"
#include "fixtures/support/standins.h"
#include "i18n/i18n.h"
#include "pages/rescue/rescue_model.h"

namespace {

using Args = std::vector<std::string>;
using rescue_test::FakeMachine;

rescue::System system_with(rescue::Runner run, const std::string& root) {
    rescue::System s;
    s.run = std::move(run);
    s.root = root;
    return s;
}

// A runner that never starts anything: every program is "missing".
rescue::Runner missing_programs(std::vector<std::string>* seen = nullptr) {
    return [seen](const std::string& program, const std::vector<std::string>&, const sys::ProcessOptions&) {
        if (seen) seen->push_back(program);
        sys::ProcessResult r;
        r.started = false;
        r.start_error = "No such file or directory";
        return r;
    };
}

class LocaleGuard {
public:
    explicit LocaleGuard(const char* locale) { set_current_locale(locale); }
    ~LocaleGuard() { set_current_locale("en"); }
};

}  // namespace

// =======================================================================================
// Parsing
// =======================================================================================

TEST(RescueScanParse, EntryPerListingLine) {
    struct Case {
        const char* line;
        std::optional<std::string> entry;
    };
    const Case cases[] = {
        {"/dev/sda2 ext4 /run/media/disk", "/dev/sda2  (ext4)  [/run/media/disk]"},
        {"/dev/nvme0n1p3 btrfs", "/dev/nvme0n1p3  (btrfs)  [-]"},
        // A logical volume keeps the path lsblk gives it, one that exists.
        {"/dev/mapper/vg0-root xfs /", "/dev/mapper/vg0-root  (xfs)  [/]"},
        // The mount point is cut at its first space, later tokens are dropped.
        {"/dev/sdb1 ext4 /media/My Disk", "/dev/sdb1  (ext4)  [/media/My]"},
        {"  /dev/sdc1\text4   /boot  ", "/dev/sdc1  (ext4)  [/boot]"},
        {"/dev/sda1 ext3 /old", std::nullopt},
        {"/dev/sda1 vfat /boot/efi", std::nullopt},
        {"/dev/sda3 swap [SWAP]", std::nullopt},
        {"/dev/sda4 crypto_LUKS", std::nullopt},
        {"/dev/sda5 LVM2_member", std::nullopt},
        {"/dev/sda6 EXT4", std::nullopt},
        {"/dev/sda", std::nullopt},
        {"", std::nullopt},
        // Not a path: it would reach mount as an option or a name relative to nowhere.
        {"sda2 ext4", std::nullopt},
        {"--bind ext4 /", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(rescue::installation_entry(c.line), c.entry) << c.line;
}

TEST(RescueScanParse, ListingKeepsOrderAndTakesCrlfAndAnUnendedLastLine) {
    const std::string listing =
        "/dev/sda\r\n"
        "/dev/sda1 vfat /boot/efi\r\n"
        "/dev/sda2 xfs\r\n"
        "/dev/nvme0n1p2 btrfs /home\n"
        "/dev/sdb1 ext4 /media/\xff\xfe";
    EXPECT_EQ(rescue::parse_installations(listing),
              (Args{"/dev/sda2  (xfs)  [-]", "/dev/nvme0n1p2  (btrfs)  [/home]",
                    "/dev/sdb1  (ext4)  [/media/\uFFFD\uFFFD]"}));
    EXPECT_EQ(rescue::entry_device("/dev/nvme0n1p2  (btrfs)  [/home]"), "/dev/nvme0n1p2");
}

TEST(RescueHistoryParse, LineTable) {
    struct Case {
        const char* line;
        bool is_entry;
        std::uint32_t number;
        bool has_number;
        const char* date;
        const char* operation;
        const char* detail;
    };
    const Case cases[] = {
        {"Operation 42 [2024-03-01 10:15]: install vim nano", true, 42, true, "2024-03-01 10:15", "install", "vim nano"},
        {"Operation 7 upgrade", true, 7, true, "", "unknown", "upgrade"},
        {"   Operation 3 [d]: remove x  ", true, 3, true, "d", "remove", "x"},
        {"operation 3 [d]: remove x", false, 0, false, "", "", ""},
        {"# Operation 3 [d]: remove x", false, 0, false, "", "", ""},
        {"", false, 0, false, "", "", ""},
        {"Operation", false, 0, false, "", "", ""},
        {"Operation #12: install foo", true, 0, false, "", "unknown", "install foo"},
        {"Operation 5 [a]: install b]: c d", true, 5, true, "a", "c", "d"},
        {"Operation 9 ]x[ y", true, 9, true, "", "unknown", "]x[ y"},
        {"Operation 4294967295 [d]: install x", true, 4294967295u, true, "d", "install", "x"},
        {"Operation 4294967296 [d]: install x", true, 0, false, "d", "install", "x"},
        {"Operation +8 [d]: remove y", true, 8, true, "d", "remove", "y"},
        {"Operation -8 [d]: remove y", true, 0, false, "d", "remove", "y"},
        {"Operation 12: [d]: remove y", true, 0, false, "d", "remove", "y"},
        {"Operation 11", true, 11, true, "", "unknown", ""},
        {"Operation 6 [d]: upgrade", true, 6, true, "d", "upgrade", ""},
        // What the rollback must never take as an argument: no number of its own.
        {"Operation --force [d]: install x", true, 0, false, "d", "install", "x"},
        {"Operation 7;reboot [d]: install x", true, 0, false, "d", "install", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto e = parse_history_line(c.line);
        ASSERT_EQ(e.has_value(), c.is_entry);
        if (!e) continue;
        EXPECT_EQ(e->number, c.number);
        EXPECT_EQ(e->has_number, c.has_number);
        EXPECT_EQ(e->date, c.date);
        EXPECT_EQ(e->operation, c.operation);
        EXPECT_EQ(e->detail, c.detail);
    }
}

TEST(RescueHistoryParse, LargestNumberFirstAndEqualNumbersKeepTheirOrder) {
    const std::string out =
        "Vorna history\n"
        "Operation 3 [a]: install first\r\n"
        "Operation 10 [b]: upgrade all\n"
        "garbage line\n"
        "Operation 3 [c]: remove second";
    const auto entries = parse_history(out);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].number, 10u);
    EXPECT_EQ(entries[1].detail, "first");
    EXPECT_EQ(entries[2].detail, "second");
}

TEST(RescueGridText, DetailIsCutOnACharacterBoundary) {
    const std::string sixty(60, 'a');
    EXPECT_EQ(rescue::shorten_detail(sixty), std::string(50, 'a') + "…");
    EXPECT_EQ(rescue::shorten_detail(std::string(50, 'b')), std::string(50, 'b'));
    // 49 ASCII bytes, then "ş" (2 bytes) straddles byte 50: the cut comes before it.
    const std::string straddling = std::string(49, 'c') + "ş" + "tail";
    EXPECT_EQ(rescue::shorten_detail(straddling), std::string(49, 'c') + "…");
    // "€" is 3 bytes: 48 + 3 ends at 51.
    EXPECT_EQ(rescue::shorten_detail(std::string(48, 'd') + "€€"), std::string(48, 'd') + "…");
}

TEST(RescueGridText, LogAndOperationTones) {
    EXPECT_EQ(rescue::log_tone("✓ chroot OK"), rescue::LogTone::Success);
    EXPECT_EQ(rescue::log_tone("❌ grub2-install: x"), rescue::LogTone::Failure);
    EXPECT_EQ(rescue::log_tone("⚠ /dev/sda2 bağlanamadı"), rescue::LogTone::Warning);
    EXPECT_EQ(rescue::log_tone("Reinstalling GRUB…"), rescue::LogTone::Plain);
    EXPECT_EQ(rescue::log_tone(" ✓ indented"), rescue::LogTone::Plain);
    EXPECT_EQ(rescue::operation_tone("remove"), rescue::OperationTone::Remove);
    EXPECT_EQ(rescue::operation_tone("install"), rescue::OperationTone::Install);
    EXPECT_EQ(rescue::operation_tone("upgrade"), rescue::OperationTone::Upgrade);
    EXPECT_EQ(rescue::operation_tone("Install"), rescue::OperationTone::Other);
    EXPECT_EQ(rescue::operation_tone("unknown"), rescue::OperationTone::Other);
}

// =======================================================================================
// What /mnt holds and which disk holds it
// =======================================================================================

namespace {

// /mnt mounted from /dev/sda2 with /proc and /dev bound on it, then the logical volume
// mounted over it with only /sys bound on the new one; a neighbour /mnt2 and a path with a
// blank, which the table writes as \040.
constexpr const char* kMountinfo =
    "22 1 0:21 / /proc rw,nosuid shared:5 - proc proc rw\n"
    "1 0 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "50 1 8:2 / /mnt rw,relatime shared:30 - ext4 /dev/sda2 rw\n"
    "51 50 0:21 / /mnt/proc rw shared:5 - proc proc rw\n"
    "52 50 0:5 / /mnt/dev rw shared:2 - devtmpfs udev rw,mode=755\n"
    "60 50 254:0 / /mnt rw,relatime shared:31 - ext4 /dev/mapper/vg0-root rw\n"
    "61 60 0:20 / /mnt/sys rw shared:6 - sysfs sysfs rw\n"
    "70 1 8:17 / /mnt2 rw - ext4 /dev/sdb1 rw\n"
    "71 1 0:41 /@home /media/My\\040Disk rw - btrfs /dev/sdc rw\n"
    "garbage\n";

// The machine's aliases: an LV is /dev/mapper/vg0-root and /dev/vg0/root, both links to dm-0.
rescue::DeviceIdentity aliases(const std::string& path) {
    if (path == "/dev/mapper/vg0-root" || path == "/dev/vg0/root" || path == "/dev/dm-0")
        return {{makedev(254, 0)}, {path, "/dev/dm-0"}};
    if (path == "/dev/sda2") return {{makedev(8, 2)}, {path}};
    if (path == "/dev/sdb1") return {{makedev(8, 17)}, {path}};
    if (path == "/dev/sdc") return {{makedev(8, 32)}, {path}};
    return {{}, {path}};
}

}  // namespace

TEST(RescueTarget, MountTableReadsStackedMountsAndEscapedPaths) {
    const auto mounts = sys::parse_mountinfo(kMountinfo);
    ASSERT_EQ(mounts.size(), 9u);
    EXPECT_EQ(sys::top_mount(mounts, "/mnt")->id, 60) << "the later mount hides the first";
    EXPECT_EQ(sys::top_mount(mounts, "/media/My Disk")->source, "/dev/sdc");
    EXPECT_EQ(sys::top_mount(mounts, "/media/My Disk")->root, "/@home");
    EXPECT_FALSE(sys::top_mount(mounts, "/mn"));
    EXPECT_FALSE(sys::top_mount(mounts, "/mnt/"));
}

TEST(RescueTarget, MountPointHoldsOnlyTheDeviceOnTop) {
    const auto mounts = sys::parse_mountinfo(kMountinfo);
    struct Case {
        const char* point;
        const char* device;
        bool holds;
    };
    const Case cases[] = {
        {"/mnt", "/dev/mapper/vg0-root", true},
        {"/mnt", "/dev/vg0/root", true},  // the other name of the same volume
        {"/mnt", "/dev/dm-0", true},
        {"/mnt", "/dev/sda2", false},     // mounted there first, hidden now
        {"/mnt", "/dev/sdb1", false},     // mounted on /mnt2
        {"/mnt", "", false},
        {"/mnt2", "/dev/sdb1", true},
        // btrfs shows an anonymous device number: its source decides.
        {"/media/My Disk", "/dev/sdc", true},
        {"/srv", "/dev/sda2", false},     // nothing mounted there
    };
    for (const Case& c : cases)
        EXPECT_EQ(rescue::holds_device(mounts, c.point, c.device, aliases), c.holds) << c.point << " " << c.device;
    // Without any alias knowledge the device numbers alone still match.
    const rescue::Identify numbers_only = [](const std::string& p) {
        return rescue::DeviceIdentity{aliases(p).numbers, {}};
    };
    EXPECT_TRUE(rescue::holds_device(mounts, "/mnt", "/dev/vg0/root", numbers_only));
    EXPECT_FALSE(rescue::holds_device(mounts, "/mnt", "/dev/sda2", numbers_only));
    EXPECT_FALSE(rescue::holds_device({}, "/mnt", "/dev/sda2", aliases));
}

TEST(RescueTarget, BindsOnlyWhatTheVisibleMountLacks) {
    const auto mounts = sys::parse_mountinfo(kMountinfo);
    // /proc and /dev are bound on the hidden first mount only; /sys is on the visible one.
    EXPECT_EQ(rescue::binds_needed(mounts, "/mnt"), (Args{"/proc", "/dev"}));
    auto all_bound = mounts;
    all_bound.push_back({80, 60, 0, 21, "/", "/mnt/proc", "proc", "proc"});
    all_bound.push_back({81, 60, 0, 5, "/", "/mnt/dev", "devtmpfs", "udev"});
    EXPECT_TRUE(rescue::binds_needed(all_bound, "/mnt").empty());
    EXPECT_EQ(rescue::binds_needed(mounts, "/srv"), (Args{"/proc", "/sys", "/dev"}));
}

TEST(RescueTarget, WholeDiskOfTheMountedDevice) {
    using F = rescue::DiskLookupFault;
    struct Case {
        const char* device;
        std::expected<std::string, F> disk;
    };
    const Case cases[] = {
        {"/dev/sda2", "/dev/sda"},
        {"/dev/mapper/vg0-root", "/dev/nvme0n1"},  // LV -> PV partition -> disk
        {"/dev/mapper/cryptroot", "/dev/sda"},
        {"/dev/mapper/big-data", std::unexpected(F::SeveralDisks)},
        {"/dev/sdc", std::unexpected(F::NotFound)},  // a file system on the whole disk
        {"/dev/sdz9", std::unexpected(F::NotFound)},
        {"", std::unexpected(F::NotFound)},
    };
    for (const Case& c : cases) EXPECT_EQ(rescue::whole_disk(rescue_test::kTree, c.device), c.disk) << c.device;

    // Older lsblk writes an empty text for no parent; a cycle or a broken tree ends the walk.
    EXPECT_EQ(rescue::whole_disk(R"({"blockdevices":[{"kname":"vda","pkname":"","path":"/dev/vda"},
        {"kname":"vda3","pkname":"vda","path":"/dev/vda3"}]})", "/dev/vda3"), "/dev/vda");
    EXPECT_FALSE(rescue::whole_disk(R"({"blockdevices":[{"kname":"a","pkname":"b","path":"/dev/a"},
        {"kname":"b","pkname":"a","path":"/dev/b"}]})", "/dev/a"));
    for (const char* broken : {"", "not json", "{}", R"({"blockdevices":{}})", "[1,2]"})
        EXPECT_EQ(rescue::whole_disk(broken, "/dev/sda2"), std::unexpected(F::NotFound)) << broken;
}

// =======================================================================================
// Commands, through stand-ins
// =======================================================================================

class RescueCommands : public ::testing::Test {
protected:
    void SetUp() override {
        set_current_locale("en");
        root = (tmp.path() / "mnt").string();
        model = RescueModel(machine.system(root));
    }

    // A model holding the scanned listing with row `row` selected.
    void scanned_and_selected(std::size_t row = 0) {
        model.detect_installations();
        ASSERT_GT(model.installations.size(), row);
        model.select_installation(row);
    }
    // Row `row` selected and mounted; the mount must hold.
    void mounted_row(std::size_t row = 0) {
        scanned_and_selected(row);
        model.mount_selected();
        ASSERT_TRUE(model.mounted) << model.log.back();
    }

    testsupport::TempDir tmp;
    testsupport::Standins bin;
    std::string root;
    FakeMachine machine{tmp.path() / "mountinfo"};
    RescueModel model;
};

TEST_F(RescueCommands, ScanRunsLsblkAndListsOnlyLinuxFileSystems) {
    model.mounted = true;
    model.detect_installations();
    EXPECT_EQ(model.installations, (Args{"/dev/sda2  (ext4)  [/run/media/disk]", "/dev/mapper/vg0-root  (ext4)  [-]",
                                         "/dev/sdc  (btrfs)  [-]"}));
    EXPECT_FALSE(model.mounted);
    const auto calls = machine.calls_of("lsblk");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (Args{"-o", "PATH,FSTYPE,MOUNTPOINT", "-l", "-n"}));
    EXPECT_EQ(calls[0].env, (rescue_test::Env{{"LC_ALL", "C"}}));
}

TEST_F(RescueCommands, AMissingLsblkLeavesTheListEmpty) {
    RescueModel missing(system_with(missing_programs(), root));
    missing.detect_installations();
    EXPECT_TRUE(missing.installations.empty());
    EXPECT_TRUE(missing.log.empty());
}

TEST_F(RescueCommands, MountCountsOnlyWhenTheRootShowsTheSelectedDevice) {
    scanned_and_selected();
    EXPECT_TRUE(model.can_mount());

    // A failed mount leaves the root as it was: no repairs on whatever it holds.
    machine.mount("/dev/sdb1", root);  // an earlier installation is there
    machine.mount_status = 32;
    model.mount_selected();
    EXPECT_FALSE(model.mounted);
    EXPECT_TRUE(model.can_mount()) << "the mount can be tried again";
    EXPECT_EQ(model.log.back(), "⚠ /dev/sda2 bağlanamadı (zaten bağlı veya hata).");

    // mount says 0 but the root does not show the device.
    model.select_installation(0);
    machine.mount_status = 0;
    machine.mount_lands = false;
    model.mount_selected();
    EXPECT_FALSE(model.mounted);
    EXPECT_EQ(model.log.back(), "⚠ /dev/sda2 bağlandı, ancak " + root + " üzerinde görünmüyor.");

    model.select_installation(0);
    machine.mount_lands = true;
    model.mount_selected();
    EXPECT_TRUE(model.mounted);
    EXPECT_EQ(model.mounted_device(), "/dev/sda2");
    EXPECT_EQ(model.log.back(), "✓ /dev/sda2 → " + root + " bağlandı.");

    // Clicking the row again forgets the mount; mount then refuses a device that is there
    // already, and the root shows exactly the one selected.
    model.select_installation(0);
    EXPECT_FALSE(model.mounted);
    model.mount_selected();
    EXPECT_TRUE(model.mounted);
    EXPECT_EQ(model.log.back(), "✓ /dev/sda2 → " + root + " zaten bağlı.");

    for (const auto& args : machine.device_mounts()) EXPECT_EQ(args, (Args{"/dev/sda2", root}));
    EXPECT_EQ(machine.device_mounts().size(), 4u);
}

TEST_F(RescueCommands, MountThatCannotStartChangesNothing) {
    std::vector<std::string> seen;
    RescueModel m(system_with(missing_programs(&seen), root));
    m.installations = {"/dev/sda2  (ext4)  [-]"};
    m.mount_selected();  // nothing selected: nothing runs
    EXPECT_TRUE(seen.empty());
    m.select_installation(0);
    m.mount_selected();
    EXPECT_EQ(seen, (Args{"mount"}));
    EXPECT_FALSE(m.mounted);
    EXPECT_TRUE(m.log.empty());
}

TEST_F(RescueCommands, ChrootTestLogsItsOutputOrItsError) {
    bin.add("chroot", "chroot OK\n");
    model.test_chroot();
    EXPECT_EQ(model.log, (Args{translate("rescue_chroot_start"), "✓ chroot OK"}));
    ASSERT_EQ(bin.calls("chroot").size(), 1u);
    EXPECT_EQ(bin.calls("chroot")[0].args, (Args{root, "/bin/bash", "-c", "echo 'chroot OK'"}));

    bin.add("chroot");  // a bash that prints nothing
    model.test_chroot();
    EXPECT_EQ(model.log.back(), "✓ ");

    bin.add("chroot", "ignored\n", "  chroot: failed to run command '/bin/bash': No such file or directory\n", 127);
    model.test_chroot();
    EXPECT_EQ(model.log.back(), "❌ chroot: failed to run command '/bin/bash': No such file or directory");
}

TEST_F(RescueCommands, CommandRunnerErrorTexts) {
    // A program that is not there at all: its name, " hatası: " and the system's reason.
    const auto missing = model.run_rescue_cmd("molvar-no-such-program", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "molvar-no-such-program hatası: No such file or directory");

    RescueModel m(system_with(missing_programs(), root));
    m.test_chroot();
    EXPECT_EQ(m.log.back(), "❌ chroot hatası: No such file or directory");

    // Failure with an empty error stream gives an empty error text; output is not used.
    bin.add("quiet-fail", "some output\n", "", 2);
    const auto quiet = model.run_rescue_cmd("quiet-fail", {});
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error(), "");

    // Ended by a signal counts as failure.
    bin.add_script("killed", "echo 'dying' >&2; kill -9 $$");
    const auto killed = model.run_rescue_cmd("killed", {});
    ASSERT_FALSE(killed);
    EXPECT_EQ(killed.error(), "dying");

    bin.add("chatty", "  \xff line \n\n");
    EXPECT_EQ(model.run_rescue_cmd("chatty", {}).value(), "\uFFFD line");
}

TEST_F(RescueCommands, GrubGoesToTheWholeDiskAfterBindingOnceOnTheMountedSystem) {
    mounted_row(1);  // the logical volume
    bin.add("chroot", "done\n");
    machine.calls.clear();
    model.reinstall_grub();
    const auto& calls = machine.calls;
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].program, "lsblk");
    EXPECT_EQ(calls[0].args, (Args{"-J", "-l", "-o", "KNAME,PKNAME,PATH"}));
    EXPECT_EQ(calls[0].env, (rescue_test::Env{{"LC_ALL", "C"}}));
    EXPECT_EQ(calls[1].args, (Args{"--bind", "/proc", root + "/proc"}));
    EXPECT_EQ(calls[2].args, (Args{"--bind", "/sys", root + "/sys"}));
    EXPECT_EQ(calls[3].args, (Args{"--bind", "/dev", root + "/dev"}));
    EXPECT_EQ(calls[4].program, "chroot");
    EXPECT_EQ(calls[4].args, (Args{root, "grub2-install", "/dev/nvme0n1"}));
    EXPECT_EQ(calls[5].args, (Args{root, "grub2-mkconfig", "-o", "/boot/grub2/grub.cfg"}));
    for (const auto& c : bin.calls()) EXPECT_EQ(c.stdin_data, "");
    EXPECT_EQ(std::vector<std::string>(model.log.end() - 3, model.log.end()),
              (Args{translate("rescue_grub_start"), "✓ grub2-install: done", "✓ grub2-mkconfig: done"}));

    // A second click binds nothing again; another system mounted over the first needs its own.
    model.reinstall_grub();
    EXPECT_EQ(machine.bound().size(), 3u);
    model.select_installation(0);
    model.mount_selected();
    ASSERT_TRUE(model.mounted);
    model.reinstall_grub();
    EXPECT_EQ(machine.bound(), (Args{"/proc", "/sys", "/dev", "/proc", "/sys", "/dev"}));
    EXPECT_EQ(bin.calls("chroot").back().args, (Args{root, "grub2-mkconfig", "-o", "/boot/grub2/grub.cfg"}));
    EXPECT_EQ(bin.calls("chroot")[4].args, (Args{root, "grub2-install", "/dev/sda"}));
}

TEST_F(RescueCommands, GrubIsNotStartedWithoutOneDiskToGoTo) {
    bin.add("chroot");
    mounted_row(2);  // btrfs on the whole of /dev/sdc
    model.reinstall_grub();
    EXPECT_EQ(model.log.back(), "❌ /dev/sdc bölümünü taşıyan disk bulunamadı; GRUB yeniden kurulmadı.");

    machine.listing = "/dev/mapper/big-data ext4\n";
    model.detect_installations();
    mounted_row(0);
    model.reinstall_grub();
    EXPECT_EQ(model.log.back(), "❌ /dev/mapper/big-data birden çok diske yayılıyor; GRUB yeniden kurulmadı.");

    // The device tree cannot be listed.
    const std::string tree = machine.tree;
    machine.tree = "";
    model.reinstall_grub();
    EXPECT_EQ(model.log.back(), "❌ /dev/mapper/big-data bölümünü taşıyan disk bulunamadı; GRUB yeniden kurulmadı.");
    machine.tree = tree;

    EXPECT_TRUE(machine.bound().empty());
    EXPECT_TRUE(bin.calls("chroot").empty());
}

// Like the rollback, the reinstall asks the mount table at the click: a system mounted over
// the page's since then (an installation uses the same root) gets no GRUB of the page's.
TEST_F(RescueCommands, GrubIsNotStartedWhenTheRootNoLongerShowsTheMountedSystem) {
    bin.add("chroot");
    RescueModel never(machine.system(root));
    never.reinstall_grub();
    EXPECT_EQ(never.log.back(), "❌  artık " + root + " üzerinde bağlı değil; GRUB yeniden kurulmadı.");

    mounted_row(1);
    machine.mount("/dev/sdb1", root);
    machine.calls.clear();
    model.reinstall_grub();
    EXPECT_EQ(model.log.back(), "❌ /dev/mapper/vg0-root artık " + root + " üzerinde bağlı değil; GRUB yeniden kurulmadı.");
    EXPECT_FALSE(model.mounted);
    EXPECT_TRUE(machine.calls.empty());
    EXPECT_TRUE(bin.calls("chroot").empty());
}

TEST_F(RescueCommands, GrubFailuresAreLoggedAndDoNotStopTheSequence) {
    mounted_row();
    // /sys fails, /dev prints something; grub2-install fails, grub2-mkconfig still runs.
    machine.bind_answers["/sys"] = {32, "", " mount: /sys: busy \n"};
    machine.bind_answers["/dev"] = {0, "bound dev\n", ""};
    bin.add_script("chroot",
                   "case \"$2\" in\n"
                   "  grub2-install) echo 'grub2-install: error: install device isn'\"'\"'t specified.' >&2; exit 1 ;;\n"
                   "  grub2-mkconfig) echo 'Generating grub configuration file ...'; exit 0 ;;\n"
                   "esac\nexit 9");
    model.log.clear();
    model.reinstall_grub();
    EXPECT_EQ(model.log, (Args{translate("rescue_grub_start"), "⚠ mount: /sys: busy", "bound dev",
                               "❌ grub2-install: grub2-install: error: install device isn't specified.",
                               "✓ grub2-mkconfig: Generating grub configuration file ..."}));
    const auto chroots = bin.calls("chroot");
    ASSERT_EQ(chroots.size(), 2u);
    EXPECT_EQ(chroots[0].args, (Args{root, "grub2-install", "/dev/sda"}));

    // Only the bind that failed is tried again.
    model.reinstall_grub();
    EXPECT_EQ(machine.bound(), (Args{"/proc", "/sys", "/dev", "/sys"}));
}

// --- package history ---------------------------------------------------------------------------

TEST_F(RescueCommands, HistoryScanListsTheMountedSystemsHistory) {
    bin.add("chroot",
            "Operation 3 [2024-01-02 09:00]: install vim\n"
            "Operation 12 [2024-02-03 10:00]: upgrade base\n"
            "Operation 7 [2024-01-20 11:00]: remove nano\n",
            "warning: stale lock\n", 1);
    model.history.selected = 0;
    model.history.status = "old";
    model.scan_history();
    ASSERT_EQ(bin.calls("chroot").size(), 1u);
    EXPECT_EQ(bin.calls("chroot")[0].args, (Args{root, "vorna", "history"}));
    EXPECT_EQ(machine.calls_of("chroot")[0].env, (rescue_test::Env{{"LC_ALL", "C"}}));
    ASSERT_EQ(model.history.entries.size(), 3u);
    EXPECT_EQ(model.history.entries[0].number, 12u);
    EXPECT_EQ(model.history.entries[2].number, 3u);
    EXPECT_TRUE(model.history.loaded);
    EXPECT_FALSE(model.history.selected);
    EXPECT_FALSE(model.history.status);
    EXPECT_TRUE(model.log.empty());
}

TEST_F(RescueCommands, HistoryScanWithoutEntriesOrWithoutVorna) {
    bin.add("chroot", "nothing here\n", "vorna: command not found\n", 127);
    model.scan_history();
    EXPECT_TRUE(model.history.loaded);
    EXPECT_EQ(model.history.status, translate("rescue_vorna_history_empty"));
    EXPECT_EQ(model.history.success, false);

    RescueModel m(system_with(missing_programs(), root));
    m.scan_history();
    EXPECT_TRUE(m.history.loaded);
    EXPECT_EQ(m.history.status, "No such file or directory");
    EXPECT_EQ(m.history.success, false);
    EXPECT_TRUE(m.history.entries.empty());
}

TEST_F(RescueCommands, RollbackSuccessKeepsTheListAndSelection) {
    mounted_row();
    bin.add("chroot", "Operation 42 [d]: install vim\nOperation +8 [d]: remove y\n");
    model.scan_history();
    model.select_history(1);
    bin.add("chroot", "rolled back\n");
    model.rollback_selected();
    const auto calls = bin.calls("chroot");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].args, (Args{root, "vorna", "takeback", "8"}));
    EXPECT_EQ(model.history.success, true);
    EXPECT_EQ(model.history.status, translate("rescue_vorna_history_ok"));
    EXPECT_FALSE(model.history.running);
    EXPECT_EQ(model.log.back(), "✓ vorna takeback 8 başarılı.");
    EXPECT_EQ(model.history.entries.size(), 2u);
    EXPECT_EQ(model.history.selected, 1u);
    EXPECT_TRUE(model.can_rollback());
}

TEST_F(RescueCommands, RollbackFailureShowsAndLogsTheTrimmedErrorInTheLanguageOfItsMoment) {
    mounted_row();
    bin.add("chroot", "Operation 42 [d]: install vim\n");
    model.scan_history();
    model.select_history(0);
    bin.add("chroot", "", "\n  takeback: operation 42 cannot be undone \n", 3);
    {
        LocaleGuard tr("tr");
        model.rollback_selected();
    }
    EXPECT_EQ(model.history.success, false);
    EXPECT_EQ(model.history.status, "Hata: takeback: operation 42 cannot be undone");
    EXPECT_EQ(model.log.back(), "❌ vorna takeback 42: takeback: operation 42 cannot be undone");
}

TEST_F(RescueCommands, RollbackThatCannotStartWritesNoLogLine) {
    RescueModel m(machine.system(root, missing_programs()));
    m.installations = {"/dev/sda2  (ext4)  [-]"};
    m.select_installation(0);
    m.mount_selected();
    ASSERT_TRUE(m.mounted);
    m.history.entries = {VornaHistoryEntry{5, "d", "install", "x", true}};
    m.history.device = m.mounted_device();
    m.select_history(0);
    const std::size_t lines = m.log.size();
    m.rollback_selected();
    EXPECT_EQ(m.history.success, false);
    EXPECT_EQ(m.history.status, "Error: No such file or directory");
    EXPECT_EQ(m.log.size(), lines);
}

TEST_F(RescueCommands, RollbackRefusesAnEntryWithoutANumberOfItsOwn) {
    mounted_row();
    bin.add("chroot",
            "Operation --force [d]: install x\n"
            "Operation #12: install foo\n");
    model.scan_history();
    ASSERT_EQ(model.history.entries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        model.select_history(i);
        EXPECT_FALSE(model.can_rollback()) << "the button is off for a row without a number";
        model.rollback_selected();
        EXPECT_EQ(model.history.success, false);
        EXPECT_EQ(model.history.status, "Error: " + std::string(rescue::kInvalidHistoryNumber));
    }
    // Only the history scan ran: no takeback reached vorna.
    EXPECT_EQ(bin.calls("chroot").size(), 1u);
    EXPECT_EQ(model.log.back(), "❌ vorna takeback: " + std::string(rescue::kInvalidHistoryNumber));

    // A literal 0 is a number the listing named, and goes through.
    bin.add("chroot", "Operation 0 [d]: install base\n");
    model.scan_history();
    model.select_history(0);
    EXPECT_TRUE(model.can_rollback());
    bin.add("chroot");
    model.rollback_selected();
    EXPECT_EQ(bin.calls("chroot").back().args, (Args{root, "vorna", "takeback", "0"}));
}

TEST_F(RescueCommands, HistoryBelongsToTheSystemItWasReadFrom) {
    mounted_row(0);
    bin.add("chroot", "Operation 4 [d]: install x\n");
    model.scan_history();
    model.select_history(0);
    ASSERT_TRUE(model.can_rollback());

    // Clicking the row forgets the mount, and with it the rollback; mounting the same device
    // again brings both back with the list unchanged.
    model.select_installation(0);
    EXPECT_FALSE(model.can_rollback());
    model.mount_selected();
    EXPECT_TRUE(model.can_rollback());
    EXPECT_EQ(model.history.entries.size(), 1u);

    // Another system mounted: the list and its selection are gone.
    model.select_installation(1);
    model.mount_selected();
    ASSERT_TRUE(model.mounted);
    EXPECT_TRUE(model.history.entries.empty());
    EXPECT_FALSE(model.history.selected);
    EXPECT_FALSE(model.history.loaded);
    EXPECT_FALSE(model.can_rollback());

    // Read on the logical volume, then something else mounted over it behind the page's back:
    // the rollback does not run against that.
    model.scan_history();
    model.select_history(0);
    ASSERT_TRUE(model.can_rollback());
    machine.mount("/dev/sdb1", root);
    const std::size_t chroots = bin.calls("chroot").size();
    model.rollback_selected();
    EXPECT_EQ(bin.calls("chroot").size(), chroots);
    EXPECT_EQ(model.history.success, false);
    EXPECT_EQ(model.log.back(),
              "❌ vorna takeback 4: /dev/mapper/vg0-root artık " + root + " üzerinde bağlı değil");
    EXPECT_FALSE(model.mounted);
}
