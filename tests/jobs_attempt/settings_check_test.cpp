// The check both callers run before the first job: hostile settings, layouts and disks, each
// refused with a line that names its field, or accepted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <functional>

#include "fixtures/support/files.h"
#include "fixtures/support/standins.h"
#include "i18n/i18n.h"
#include "jobs/attempt.h"
#include "jobs/builders.h"

namespace fs = std::filesystem;

namespace {

using testsupport::put;

// Stands in the password fields of the test settings, so that a refusal which quotes a password
// can be found by searching its text.
constexpr const char* kSentinel = "Sentinel-Pa55word";

// A source system with accounts and a zone database, a target beside it, and a link to "/".
class SettingsCheck : public ::testing::Test {
protected:
    // The locale is fixed first because the tests look for English words in the refusals.
    // messagebus is only in passwd and wheel only in group, so the user name cases tell apart
    // which of the two files was read. The target has to exist, as a missing one is refused.
    void SetUp() override {
        set_current_locale("en");
        put(source / "etc/passwd", "root:x:0:0:root:/root:/bin/sh\nmessagebus:x:81:81::/:/bin/false\n");
        put(source / "etc/group", "root:x:0:\nwheel:x:10:\nusers:x:100:\n");
        put(source / "usr/share/zoneinfo/Europe/Istanbul", "TZif");
        put(source / "usr/share/zoneinfo/UTC", "TZif");
        fs::create_directories(bare);
        fs::create_directories(target);
        // Gives the root directory a second name, for the cases in which a path leads to "/"
        // without looking like it.
        fs::create_symlink("/", tmp.path() / "to-root");
    }

    // Settings that pass the check, so that a test can spoil one field and know what a refusal is
    // about. They are built anew on each call. The source ends in a slash and the target does not,
    // and the password is the sentinel, so it is at risk of being quoted in the refusals of other
    // fields too.
    InstallSettings valid() const {
        InstallSettings s;
        s.target_root = target.string();
        s.source_dir = source.string() + "/";
        s.locale = "tr_TR.UTF-8";
        s.timezone = "Europe/Istanbul";
        s.username = "ali";
        s.user_password = kSentinel;
        s.hostname = "ali-pc";
        s.keyboard_layout = "tr";
        s.keyboard_variant = "f";
        s.display_manager = "sddm";
        s.desktop = "plasma";
        return s;
    }

    // Has to stay above the three paths: members are initialised in the order of their
    // declaration, and each path is made from tmp.
    testsupport::TempDir tmp;
    const fs::path source = tmp.path() / "live";
    const fs::path bare = tmp.path() / "bare";  // a source without accounts or zones
    const fs::path target = tmp.path() / "target";
};

// One spoiled setting. The change is a std::function so that a row can capture paths of the
// temporary directory, which are known only at run time. For accepted rows the field is empty and
// isn't looked at.
struct Row {
    const char* what;
    std::function<void(InstallSettings&)> change;
    bool ok;
    const char* field;  // must appear in the error text
};

TEST_F(SettingsCheck, HostileSettings) {
    // Texts the lambdas below capture by reference; they live until the test ends, and so through
    // the loop that calls the lambdas.
    const std::string t = target.string(), src = source.string(), link = (tmp.path() / "to-root").string();
    // The sentinel sits behind 255 other bytes, so it is the part beyond the accepted length, and
    // a refusal that printed the value whole would show it.
    const std::string long_password = std::string(255, 'x') + kSentinel;  // 272 bytes
    // The rows go by field, and accepted neighbours mark where a rule ends: 255 bytes of password
    // pass and 272 don't, one trailing slash passes and two don't. root is refused even with the
    // bare source, which has no passwd, so that name doesn't depend on the account files; wheel is
    // refused only where a group file lists it. The demo excuses a missing source but not a source
    // of "/". The target below the link leads to /mnt, which must exist on the machine running the
    // test.
    const Row rows[] = {
        {"the valid settings", [](InstallSettings&) {}, true, ""},
        {"control character in the host name", [](InstallSettings& s) { s.hostname = "a\nb"; }, false, "hostname"},
        {"line break in the password", [](InstallSettings& s) { s.user_password = "pw\nroot:x"; }, false, "user_password"},
        {"carriage return in the administrator password", [](InstallSettings& s) { s.root_password = "a\rb"; }, false, "root_password"},
        {"line break in kernel parameters", [](InstallSettings& s) { s.kernel_params = "quiet\nsplash"; }, false, "kernel_params"},
        {"kernel parameters with quotes", [](InstallSettings& s) { s.kernel_params = "a=\"b c\" $x"; }, true, ""},
        {"user name with capital", [](InstallSettings& s) { s.username = "Ali"; }, false, "username"},
        {"option-like user name", [](InstallSettings& s) { s.username = "-o"; }, false, "username"},
        {"host name with underscore", [](InstallSettings& s) { s.hostname = "my_pc"; }, false, "hostname"},
        {"empty locale", [](InstallSettings& s) { s.locale = ""; }, false, "locale"},
        {"locale with a slash", [](InstallSettings& s) { s.locale = "../../x"; }, false, "locale"},
        {"locale en_US.UTF-8", [](InstallSettings& s) { s.locale = "en_US.UTF-8"; }, true, ""},
        {"zone with ..", [](InstallSettings& s) { s.timezone = "../../etc/shadow"; }, false, "timezone"},
        {"zone absolute", [](InstallSettings& s) { s.timezone = "/etc/passwd"; }, false, "timezone"},
        {"zone with a dot", [](InstallSettings& s) { s.timezone = "Europe/./Istanbul"; }, false, "timezone"},
        {"zone with empty part", [](InstallSettings& s) { s.timezone = "Europe//Istanbul"; }, false, "timezone"},
        {"empty zone", [](InstallSettings& s) { s.timezone = ""; }, false, "timezone"},
        {"layout with a colon", [](InstallSettings& s) { s.keyboard_layout = "tr:f"; }, false, "keyboard_layout"},
        {"empty layout", [](InstallSettings& s) { s.keyboard_layout = ""; }, false, "keyboard_layout"},
        {"variant with a quote", [](InstallSettings& s) { s.keyboard_variant = "f\""; }, false, "keyboard_variant"},
        {"empty variant", [](InstallSettings& s) { s.keyboard_variant = ""; }, true, ""},
        {"option-like boot device", [](InstallSettings& s) { s.boot_device = "--force"; }, false, "boot_device"},
        {"boot device path", [](InstallSettings& s) { s.boot_device = "/dev/sdb"; }, true, ""},
        {"option-like package", [](InstallSettings& s) { s.extra_packages = {"--root=/"}; }, false, "extra_packages"},
        {"package group", [](InstallSettings& s) { s.extra_packages = {"office"}; }, true, ""},
        // The target root: clean, and not the running root however it is written.
        {"relative target", [](InstallSettings& s) { s.target_root = "mnt"; }, false, "target_root"},
        {"target /", [](InstallSettings& s) { s.target_root = "/"; }, false, "target_root"},
        {"target //", [](InstallSettings& s) { s.target_root = "//"; }, false, "target_root"},
        {"target /.", [](InstallSettings& s) { s.target_root = "/."; }, false, "target_root"},
        {"target /mnt/..", [](InstallSettings& s) { s.target_root = "/mnt/.."; }, false, "target_root"},
        {"target /tmp/../", [](InstallSettings& s) { s.target_root = "/tmp/../"; }, false, "target_root"},
        {"target with an empty part", [&](InstallSettings& s) { s.target_root = tmp.path().string() + "//target"; }, false, "target_root"},
        {"target with one trailing /", [&](InstallSettings& s) { s.target_root = t + "/"; }, true, ""},
        {"target with two trailing /", [&](InstallSettings& s) { s.target_root = t + "//"; }, false, "target_root"},
        {"target a link to /", [&](InstallSettings& s) { s.target_root = link; }, false, "target_root"},
        {"target below a link to /", [&](InstallSettings& s) { s.target_root = link + "/mnt"; }, true, ""},
        // The root file system is mounted on it: it must be there before the disk is touched.
        {"missing target", [&](InstallSettings& s) { s.target_root = t + "-gone"; }, false, "target_root"},
        {"a file as the target", [&](InstallSettings& s) { s.target_root = src + "/etc/passwd"; }, false, "target_root"},
        // The source: there in a real run, and apart from the target in both.
        {"relative source", [](InstallSettings& s) { s.source_dir = "live/"; }, false, "source_dir"},
        {"missing source", [&](InstallSettings& s) { s.source_dir = src + "-gone/"; }, false, "source_dir"},
        {"missing source in the demo", [&](InstallSettings& s) { s.source_dir = src + "-gone/"; s.demo_mode = true; }, true, ""},
        {"a file as the source", [&](InstallSettings& s) { s.source_dir = src + "/etc/passwd"; }, false, "source_dir"},
        {"source /", [](InstallSettings& s) { s.source_dir = "/"; }, false, "source_dir"},
        {"source / in the demo", [](InstallSettings& s) { s.source_dir = "/"; s.demo_mode = true; }, false, "source_dir"},
        {"source a link to /", [&](InstallSettings& s) { s.source_dir = link + "/"; }, false, "source_dir"},
        {"source the target", [&](InstallSettings& s) { s.source_dir = t + "/"; fs::create_directories(t); }, false, "source_dir"},
        {"source inside the target", [&](InstallSettings& s) { s.target_root = tmp.path().string(); }, false, "source_dir"},
        {"target inside the source", [&](InstallSettings& s) { s.target_root = src + "/mnt"; fs::create_directories(s.target_root); }, false, "source_dir"},
        // Accounts the source system has, and passwords its tools take.
        {"user root", [](InstallSettings& s) { s.username = "root"; }, false, "username"},
        {"user root with a bare source", [&](InstallSettings& s) { s.username = "root"; s.source_dir = bare.string() + "/"; }, false, "username"},
        {"user the source has", [](InstallSettings& s) { s.username = "messagebus"; }, false, "username"},
        {"user named like a group", [](InstallSettings& s) { s.username = "wheel"; }, false, "username"},
        {"user the bare source lacks", [&](InstallSettings& s) { s.username = "wheel"; s.source_dir = bare.string() + "/"; }, true, ""},
        {"user password of 255 bytes", [](InstallSettings& s) { s.user_password = std::string(255, 'x'); }, true, ""},
        {"user password too long", [&](InstallSettings& s) { s.user_password = long_password; }, false, "user_password"},
        {"administrator password too long", [&](InstallSettings& s) { s.root_password = long_password; }, false, "root_password"},
        {"boot-loader password too long", [&](InstallSettings& s) { s.grub_password = long_password; }, false, "grub_password"},
        {"empty user password", [](InstallSettings& s) { s.user_password = ""; }, true, ""},
        // Zones the source has.
        {"zone UTC", [](InstallSettings& s) { s.timezone = "UTC"; }, true, ""},
        {"zone the source lacks", [](InstallSettings& s) { s.timezone = "Mars/Olympus_Mons"; }, false, "timezone"},
        {"zone that is a directory", [](InstallSettings& s) { s.timezone = "Europe"; }, false, "timezone"},
        {"zone of a source without zoneinfo", [&](InstallSettings& s) { s.timezone = "Etc/GMT+3"; s.source_dir = bare.string() + "/"; }, true, ""},
    };
    for (const auto& row : rows) {
        // A fresh copy for each row keeps one row's change out of the next. Directories that a row
        // creates do stay until the test ends.
        InstallSettings s = valid();
        row.change(s);
        auto r = check_install_settings(s);
        // On an unexpected refusal the reason is printed beside the row's label, since the label
        // alone wouldn't tell which rule was hit.
        EXPECT_EQ(r.has_value(), row.ok) << row.what << (r ? "" : ": " + r.error());
        if (!r) {
            // The refusal has to name the setting by its field name, so that the user knows what
            // to correct.
            EXPECT_NE(r.error().find(row.field), std::string::npos) << row.what << ": " << r.error();
            // Checked for each refused row, not only the password rows, because the valid settings
            // carry the sentinel as well.
            EXPECT_EQ(r.error().find(kSentinel), std::string::npos) << row.what;
            // This text is what follows the line break in the user_password row. Finding it would
            // mean that the password was quoted, though not by its sentinel.
            EXPECT_EQ(r.error().find("root:x"), std::string::npos) << row.what;
            // A refusal is one log line, so a line break inside a value must not split it.
            EXPECT_EQ(r.error().find('\n'), std::string::npos) << row.what;
        }
    }
}

// The value in a refusal shows its control characters written out.
TEST_F(SettingsCheck, RefusalsWriteControlCharactersOut) {
    PartitionPlan plan;
    // The leading dash gets the name refused. Behind it is a terminal sequence, ESC ] 0 ; to BEL,
    // that would set a window title if the message were printed raw.
    plan.disk = "-\x1b]0;owned\x07";
    const auto r = check_auto_layout(plan);
    ASSERT_FALSE(r);
    // The doubled backslashes look for the written form, a backslash and x1b as four visible
    // characters, not for the ESC byte.
    EXPECT_NE(r.error().find("-\\x1b]0;owned\\x07"), std::string::npos) << r.error();
}

// The window's live /mnt candidates lie below its target and are hidden by its mount.
TEST_F(SettingsCheck, SourceCandidatesBelowTheTargetArePassedOver) {
    // Candidates are looked up below this directory but returned without it, so the test can lay
    // out its own /mnt and /run and still compare plain paths.
    const std::string root = tmp.path().string();
    fs::create_directories(tmp.path() / "mnt/cdrom");
    // The target is elsewhere, so the one candidate that exists is taken.
    EXPECT_EQ(detect_source_dir_for("/target", root), "/mnt/cdrom/");
    // Mounting on /mnt would hide /mnt/cdrom, so it doesn't count. Nothing else exists yet, and
    // the default path comes back although there is no such directory below root.
    EXPECT_EQ(detect_source_dir_for("/mnt", root), "/run/livecd/squashfs-root/");
    fs::create_directories(tmp.path() / "run/live/medium");
    // A second candidate below /mnt. With all three in place the answers show their order:
    // /mnt/cdrom, then /run/live/medium, then /mnt/livecd.
    fs::create_directories(tmp.path() / "mnt/livecd");
    EXPECT_EQ(detect_source_dir_for("/mnt", root), "/run/live/medium/");
    // A trailing slash on the target makes no difference to what lies below it.
    EXPECT_EQ(detect_source_dir_for("/mnt/", root), "/run/live/medium/");
    // The target is itself the first candidate, so that one drops out. /mnt/livecd lies beside it
    // and stays usable, but /run/live/medium comes earlier.
    EXPECT_EQ(detect_source_dir_for("/mnt/cdrom", root), "/run/live/medium/");
    EXPECT_EQ(detect_source_dir_for("/mn", root), "/mnt/cdrom/");  // a name's prefix is no parent
    // A target that leads to /mnt through a link hides the same candidates.
    fs::create_directory_symlink("mnt", tmp.path() / "target-link");
    // The path has to be resolved before it is compared: as plain text, /target-link is no parent
    // of /mnt/cdrom.
    EXPECT_EQ(detect_source_dir_for("/target-link", root), "/run/live/medium/");

    InstallSettings s = valid();
    // An empty source means detection, and the target has to be handed on to it. Both sides look
    // at the real machine here, so the result is compared with the function and not with a fixed
    // path.
    s.source_dir = "";
    s.target_root = "/mnt";
    EXPECT_EQ(install_source(s), detect_source_dir_for("/mnt"));
}

// ---- the layout -------------------------------------------------------------------------

CustomPartition row(std::string dev, std::string mount, FsType fs = FsType::Ext4, std::uint64_t mb = 1024) {
    // The size is 1024 MB unless told otherwise, because 0 stands for the rest of the disk and is
    // accepted only on the last row.
    CustomPartition p;
    p.device = std::move(dev);
    p.mount_point = std::move(mount);
    p.fs = fs;
    p.size_mb = mb;
    return p;
}

// Takes a finished row and adds encryption. The passphrase may be given as empty, to build the row
// that has to be refused for it.
CustomPartition encrypted(CustomPartition p, std::string passphrase = "pw") {
    p.encrypt = true;
    p.luks_password = std::move(passphrase);
    return p;
}

// Size and file system stay at their defaults, as the layout cases are about names, groups and
// mount points.
LogicalVolume lv(std::string name, std::string vg, std::string mount) {
    LogicalVolume l;
    l.name = std::move(name);
    l.vg_name = std::move(vg);
    l.mount_point = std::move(mount);
    return l;
}

// Each case is a whole layout on /dev/sda with one thing wrong, or a close neighbour that is
// accepted. The refusal must contain the offending name, path or rule.
TEST_F(SettingsCheck, HostileLayouts) {
    struct Case {
        const char* what;
        std::vector<CustomPartition> parts;
        std::vector<VolumeGroup> vgs;
        std::vector<LogicalVolume> lvs;
        // Three states: UEFI, BIOS and not known. Only a known UEFI machine demands an EFI row.
        std::optional<bool> uefi;
        const char* refusal;  // nullptr: accepted; else a part of the error text
    };
    // The EFI row that meets the rule, FAT32 at /boot/efi and not encrypted. The UEFI cases below
    // each break one part of this.
    const CustomPartition efi = row("/dev/sda1", "/boot/efi", FsType::Fat32, 512);
    // Some refusals come from values that look fine one by one. The mount points /a_b and /a/b
    // differ, yet both give the mapping crypt_a_b. An encrypted root is opened as cryptroot, so no
    // other row may take that name. Row numbers follow the position in the list, so a second row
    // calling itself /dev/sda7 is refused where /dev/sda2 is due. Several swap rows are no
    // duplicates, and a root may lie on a logical volume instead of a row.
    const Case cases[] = {
        {"root and efi", {efi, row("/dev/sda2", "/")}, {}, {}, true, nullptr},
        {"swap rows", {row("/dev/sda1", "swap", FsType::Swap), row("/dev/sda2", "swap", FsType::Swap), row("/dev/sda3", "/")}, {}, {}, false, nullptr},
        {"duplicate root", {row("/dev/sda1", "/"), row("/dev/sda2", "/")}, {}, {}, false, "/"},
        {"root on a row and an lv", {row("/dev/sda1", "/"), row("/dev/sda2", "", FsType::LvmPv)}, {{"vg0", {"/dev/sda2"}, 0}}, {lv("root", "vg0", "/")}, false, "/"},
        {"mount point with ..", {row("/dev/sda1", "/"), row("/dev/sda2", "/home/../etc")}, {}, {}, false, "/home/../etc"},
        {"mount point with //", {row("/dev/sda1", "/"), row("/dev/sda2", "//home")}, {}, {}, false, "//home"},
        {"mount point with a blank", {row("/dev/sda1", "/"), row("/dev/sda2", "/my home")}, {}, {}, false, "/my home"},
        {"relative mount point", {row("/dev/sda1", "/"), row("/dev/sda2", "home")}, {}, {}, false, "home"},
        {"trailing slash", {row("/dev/sda1", "/"), row("/dev/sda2", "/home/")}, {}, {}, false, "/home/"},
        {"pv rows without mounts", {row("/dev/sda1", "/"), row("/dev/sda2", "", FsType::LvmPv), row("/dev/sda3", "", FsType::LvmPv)}, {}, {}, false, nullptr},
        {"encrypted row without passphrase", {encrypted(row("/dev/sda1", "/"), "")}, {}, {}, false, "/dev/sda1"},
        {"passphrase too long", {encrypted(row("/dev/sda1", "/"), std::string(256, 'x'))}, {}, {}, false, "luks_password"},
        {"vg name with a slash", {row("/dev/sda1", "/"), row("/dev/sda2", "", FsType::LvmPv)}, {{"vg/0", {"/dev/sda2"}, 0}}, {}, false, "vg/0"},
        {"vg name starting with -", {row("/dev/sda1", "/"), row("/dev/sda2", "", FsType::LvmPv)}, {{"-vg", {"/dev/sda2"}, 0}}, {}, false, "-vg"},
        {"lvm names with + _ . -", {row("/dev/sda1", "/"), row("/dev/sda2", "", FsType::LvmPv)}, {{"vg.0+a_b-c", {"/dev/sda2"}, 0}}, {lv("lv_1.x", "vg.0+a_b-c", "/home")}, false, nullptr},
        {"lv name with a blank", {row("/dev/sda1", "/"), row("/dev/sda2", "", FsType::LvmPv)}, {{"vg0", {"/dev/sda2"}, 0}}, {lv("my lv", "vg0", "/home")}, false, "my lv"},
        // What the page's validation refuses and the jobs could not create.
        {"no root", {row("/dev/sda1", "/home")}, {}, {}, false, "root"},
        {"no root with an lv elsewhere", {row("/dev/sda1", "", FsType::LvmPv)}, {{"vg0", {"/dev/sda1"}, 0}}, {lv("home", "vg0", "/home")}, false, "root"},
        {"root on an lv", {row("/dev/sda1", "/boot"), row("/dev/sda2", "", FsType::LvmPv)}, {{"vg0", {"/dev/sda2"}, 0}}, {lv("root", "vg0", "/")}, false, nullptr},
        {"rest of the disk not last", {row("/dev/sda1", "/", FsType::Ext4, 0), row("/dev/sda2", "/home")}, {}, {}, false, "/dev/sda1"},
        {"two encrypted rows, one mapping", {encrypted(row("/dev/sda1", "/")), encrypted(row("/dev/sda2", "/a_b")), encrypted(row("/dev/sda3", "/a/b"))}, {}, {}, false, "crypt_a_b"},
        {"one mapping by name", {encrypted(row("/dev/sda1", "/")), [] { auto p = encrypted(row("/dev/sda2", "/home")); p.mapper_name = "cryptroot"; return p; }()}, {}, {}, false, "cryptroot"},
        {"vg over a row that is no pv", {row("/dev/sda1", "/"), row("/dev/sda2", "/srv")}, {{"vg0", {"/dev/sda2"}, 0}}, {}, false, "/dev/sda2"},
        {"vg over a device of no row", {row("/dev/sda1", "/")}, {{"vg0", {"/dev/sdb1"}, 0}}, {}, false, "/dev/sdb1"},
        {"lv in a group that does not exist", {row("/dev/sda1", "/")}, {}, {lv("home", "vg9", "/home")}, false, "vg9"},
        {"row naming another place", {row("/dev/sda1", "/"), row("/dev/sda7", "/home")}, {}, {}, false, "/dev/sda7"},
        // The EFI rule, where the firmware is known.
        {"uefi: no efi row", {row("/dev/sda1", "/")}, {}, {}, true, "EFI"},
        {"uefi: ext4 at /boot/efi", {row("/dev/sda1", "/boot/efi"), row("/dev/sda2", "/")}, {}, {}, true, "FAT32"},
        {"uefi: fat32 at /data", {row("/dev/sda1", "/data", FsType::Fat32), row("/dev/sda2", "/")}, {}, {}, true, "FAT32"},
        {"uefi: encrypted efi row", {encrypted(efi), row("/dev/sda2", "/")}, {}, {}, true, "FAT32"},
        {"bios: no efi row", {row("/dev/sda1", "/")}, {}, {}, false, nullptr},
        {"firmware unknown: no efi row", {row("/dev/sda1", "/")}, {}, {}, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        LayoutFacts facts;
        // Just the firmware is filled in. The other facts keep their defaults, so these cases
        // don't depend on a disk's size.
        facts.is_uefi = c.uefi;
        auto r = check_custom_layout("/dev/sda", c.parts, c.vgs, c.lvs, facts);
        // A null refusal is the mark for accepted, so one comparison covers both kinds of case.
        EXPECT_EQ(r.has_value(), c.refusal == nullptr) << c.what << (r ? "" : ": " + r.error());
        if (!r && c.refusal) {
            EXPECT_NE(r.error().find(c.refusal), std::string::npos) << c.what << ": " << r.error();
        }
    }
    EXPECT_FALSE(check_custom_layout("-d", {}, {}, {}));

    // The automatic plan goes through one object changed step by step, so the order of the lines
    // counts: each check sees what the earlier ones left behind.
    PartitionPlan plan;
    plan.disk = "/dev/sda";
    EXPECT_TRUE(check_auto_layout(plan));
    plan.encrypt = true;
    EXPECT_FALSE(check_auto_layout(plan));  // encryption without a passphrase
    plan.luks_password = kSentinel;
    EXPECT_TRUE(check_auto_layout(plan));
    // A line break is refused here as it is in the account passwords.
    plan.luks_password = "a\nb";
    EXPECT_FALSE(check_auto_layout(plan));
    // Long enough to be refused, and the refusal must name the field, as it does for a custom row.
    plan.luks_password = std::string(256, 'x');
    const auto too_long = check_auto_layout(plan);
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.error().find("luks_password"), std::string::npos);
    // Puts back a good passphrase, so that the disk name alone is left to be refused.
    plan.luks_password = "x";
    plan.disk = "--all";
    EXPECT_FALSE(check_auto_layout(plan));
}

// ---- the disk -----------------------------------------------------------------------------

// A /sys with the disks vdx, vdy and vdz, whose numbers can be pointed at the device of any
// directory here, and a /proc with an empty mount table.
class DiskCheck : public SettingsCheck {
protected:
    // Lays out a small /sys below the temporary directory. Each disk is listed under block, and
    // its first partition is a directory inside the disk's own, with a file called partition that
    // marks it as one. The base SetUp runs first, for the locale, the source and the target.
    void SetUp() override {
        SettingsCheck::SetUp();
        for (const char* d : {"vdx", "vdy", "vdz"}) {
            fs::create_directories(sys / "block" / d);
            fs::create_directories(sys / "devices/virtual/block" / d / (std::string(d) + "1"));
            put(sys / "devices/virtual/block" / d / (std::string(d) + "1/partition"), "1\n");
        }
        fs::create_directories(sys / "devices/virtual/block/dm-0/slaves");
        // Makes vdy1 the member below the mapping dm-0. The link is relative to the slaves
        // directory: two steps up from there lies the directory that holds both dm-0 and vdy.
        fs::create_directory_symlink("../../vdy/vdy1", sys / "devices/virtual/block/dm-0/slaves/vdy1");
        fs::create_directories(sys / "dev/block");
        // An empty table, so that no mount leads to a disk until a test writes one.
        put(proc / "self/mountinfo", "");
        // The three roots turn the lookups from the real machine to this layout. They are set here
        // because the paths are known only after the temporary directory exists.
        host.sys = sys.string();
        host.proc = proc.string();
        host.root = running.string();
        fs::create_directories(running);
    }
    // Makes the device that holds `dir` the node `node` (below devices/virtual/block).
    void device_of(const fs::path& dir, const std::string& node) {
        // Takes the real device number of the directory and lists it in the /sys made here, as in
        // 8:1 linking to vdz/vdz1. The code under test can then use a true stat and still end up
        // at an invented disk. The function returns void because ASSERT_EQ needs that.
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        const std::string id = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
        // A directory that was given a device before has its old link here, and making the new one
        // would fail. When there is none, the removal does nothing.
        fs::remove(sys / "dev/block" / id);
        fs::create_directory_symlink("../../devices/virtual/block/" + node, sys / "dev/block" / id);
    }

    // A manual layout on vdx: a first row of `first_mb` at `first`, the rest of the disk at `rest`.
    InstallRequest two_rows(const std::string& first, std::uint64_t first_mb, const std::string& rest,
                            bool demo = false) const {
        // Starts from the valid settings and target, so a refusal of the request comes from the
        // layout, the disk or the space.
        InstallRequest r;
        r.settings = valid();
        r.settings.demo_mode = demo;
        ManualLayout m;
        m.disk = "/dev/vdx";
        // Two default rows, filled in below. The second gets no size, so its default leaves it the
        // rest of the disk, which is allowed because it is the last.
        m.partitions.resize(2);
        m.partitions[0].device = "/dev/vdx1";
        m.partitions[0].mount_point = first;
        m.partitions[0].size_mb = first_mb;
        m.partitions[1].device = "/dev/vdx2";
        m.partitions[1].mount_point = rest;
        r.layout = m;
        return r;
    }

    // These are made from tmp, which belongs to the base class and so exists before them.
    const fs::path sys = tmp.path() / "sys", proc = tmp.path() / "proc", running = tmp.path() / "running";
    // The member sys above doesn't get in the way: before a :: only namespaces, types and
    // templates are looked up, so this still names the namespace.
    sys::MachineRoots host;
};

TEST_F(DiskCheck, WholeDisksNotHoldingTheRunningSystem) {
    // The running root (and with it the source, on the same file system here) is on vdz1.
    device_of(running, "vdz/vdz1");
    // The number leads to the partition vdz1, and the answer is the disk around it.
    EXPECT_EQ(disks_holding(running.string(), host), std::vector<std::string>{"vdz"});
    struct Case {
        const char* what;
        std::string disk;
        bool demo;
        bool ok;
    };
    // The demo lifts a single rule, the one about the running system's disk. A partition, an
    // unlisted name, a path outside /dev and a name with a leading dash are refused in it as well,
    // because a demo should accept only what a real run could name.
    const Case cases[] = {
        {"another whole disk", "/dev/vdx", false, true},
        {"a partition", "/dev/vdx1", false, false},
        {"a partition in the demo", "/dev/vdx1", true, false},
        {"a disk the kernel does not list", "/dev/vdw", true, false},
        {"a path outside /dev", tmp.path().string() + "/vdx", true, false},
        {"a dot name", "/dev/..", true, false},
        {"the running system's disk", "/dev/vdz", false, false},
        {"the running system's disk in the demo", "/dev/vdz", true, true},
        {"option-like", "-vdx", true, false},
    };
    for (const auto& c : cases) {
        InstallSettings s = valid();
        s.demo_mode = c.demo;
        const auto r = check_install_disk(c.disk, s, host);
        EXPECT_EQ(r.has_value(), c.ok) << c.what << (r ? "" : ": " + r.error());
        if (!r) {
            // The word is the field's name, which a refusal has to carry so that the user can find
            // the setting.
            EXPECT_NE(r.error().find("disk"), std::string::npos) << c.what << ": " << r.error();
        }
    }
}

// The automatic root runs to the disk's end: an MBR plan (BIOS) is refused for a disk the table
// cannot reach, by what the machine tells of the disk's size and sectors.
TEST_F(DiskCheck, AnMbrPlanOnlyForADiskTheTableReaches) {
    // Swap is the only size given; the root takes what is left, which is why the size of the disk
    // decides whether MBR will do.
    PartitionPlan plan;
    plan.disk = "/dev/vdx";
    plan.swap_mb = 2048;
    plan.table_type = PartitionTableType::Mbr;
    // The kernel gives this size in units of 512 bytes, so 3 TiB is written as 6442450944.
    put(sys / "block/vdx/size", std::to_string((3ULL << 40) / 512) + "\n");
    EXPECT_EQ(disk_facts_of("/dev/vdx", host).disk_bytes, 3ULL << 40);
    // No sector size is in the layout yet, and the refusal shows that 512 bytes are assumed: 2^32
    // sectors of 512 bytes are 2 TiB, the 2048 GB of the message.
    const auto r = check_auto_layout(plan, disk_facts_of("/dev/vdx", host));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "/dev/vdx is larger than the 2048 GB an MBR partition table reaches, and on a BIOS machine "
                         "the disk gets such a table.");
    // The same disk passes with GPT, so it was the table and not the size alone that was refused.
    plan.table_type = PartitionTableType::Gpt;
    EXPECT_TRUE(check_auto_layout(plan, disk_facts_of("/dev/vdx", host)));
    // With 4096-byte sectors the table reaches 16 TiB.
    plan.table_type = PartitionTableType::Mbr;
    fs::create_directories(sys / "block/vdx/queue");
    // The size file is left as it is. It counts 512-byte units whatever the sector size, so the
    // disk is still 3 TiB and now within reach.
    put(sys / "block/vdx/queue/logical_block_size", "4096\n");
    EXPECT_TRUE(check_auto_layout(plan, disk_facts_of("/dev/vdx", host)));
    // Exactly 2 TiB with 512-byte sectors is the largest disk that fits, so the limit itself has
    // to be accepted.
    put(sys / "block/vdx/size", std::to_string((2ULL << 40) / 512) + "\n");
    put(sys / "block/vdx/queue/logical_block_size", "512\n");
    EXPECT_TRUE(check_auto_layout(plan, disk_facts_of("/dev/vdx", host)));
}

// Follows a mapping down to its members: dm-0 has no disk directory around it, but its slaves link
// leads to vdy1 and from there to vdy.
TEST_F(DiskCheck, ThroughDeviceMapperMembers) {
    // Root on a mapping (LUKS, LVM) over vdy1: vdy holds the running system.
    device_of(running, "dm-0");
    // The mapping is reported too, ahead of the disk below it.
    EXPECT_EQ(disks_holding(running.string(), host), (std::vector<std::string>{"dm-0", "vdy"}));
    InstallSettings s = valid();
    EXPECT_FALSE(check_install_disk("/dev/vdy", s, host));
    // A disk that isn't under the mapping stays free to install on.
    EXPECT_TRUE(check_install_disk("/dev/vdx", s, host));
}

TEST_F(DiskCheck, ThroughTheMountTableWhenTheNumberIsNoDevice) {
    // btrfs and the like: the file system's number is no block device; its mount names one.
    std::string device;
    // A real node is needed because its device number is read with stat. Which one it is doesn't
    // matter, since the number is pointed at vdx1 below.
    for (const auto& e : fs::directory_iterator("/dev"))
        if (e.is_block_file()) {
            device = e.path().string();
            break;
        }
    if (device.empty()) GTEST_SKIP() << "no block device node under /dev to name in the mount table";
    struct stat dir {}, dev {};
    ASSERT_EQ(::stat(running.c_str(), &dir), 0);
    ASSERT_EQ(::stat(device.c_str(), &dev), 0);
    if (dev.st_rdev == dir.st_dev) GTEST_SKIP() << device << " is the device of the temporary directory";
    // One mountinfo line: two ids, the file system's number, its root, the mount point and the
    // options, then after the dash the type, the source device and more options. The number is
    // that of the running directory, which ties the two together.
    put(proc / "self/mountinfo", "40 1 " + std::to_string(major(dir.st_dev)) + ":" +
                                                         std::to_string(minor(dir.st_dev)) + " / / rw - btrfs " +
                                                         device + " rw\n");
    const std::string id = std::to_string(major(dev.st_rdev)) + ":" + std::to_string(minor(dev.st_rdev));
    // Only the number of the named device gets a link. The directory's own number has none, so the
    // direct way finds nothing and the answer has to come through the mount table.
    fs::create_directory_symlink("../../devices/virtual/block/vdx/vdx1", sys / "dev/block" / id);
    EXPECT_EQ(disks_holding(running.string(), host), std::vector<std::string>{"vdx"});
}

// A root file system spread over several devices (btrfs) holds all of their disks.
TEST_F(DiskCheck, EveryDeviceOfAMultiDeviceFileSystem) {
    // The real number of the running directory is needed, so that the mount line below is
    // recognised as the one that holds it.
    struct stat dir {};
    ASSERT_EQ(::stat(running.c_str(), &dir), 0);
    // The mount table names just one of the two devices, vdx1. The other can be learned only from
    // the file system's own list.
    put(proc / "self/mountinfo", "40 1 " + std::to_string(major(dir.st_dev)) + ":" + std::to_string(minor(dir.st_dev)) +
                                     " / / rw - btrfs /dev/vdx1 rw\n");
    // btrfs lists the members of a file system here, in a directory named by its UUID. The links
    // climb four levels, back to the top of the /sys made here, before they go down to the disks.
    const fs::path devices = sys / "fs/btrfs/0f1e2d3c-aaaa-bbbb-cccc-000011112222/devices";
    fs::create_directories(devices);
    fs::create_directory_symlink("../../../../devices/virtual/block/vdx/vdx1", devices / "vdx1");
    fs::create_directory_symlink("../../../../devices/virtual/block/vdz/vdz1", devices / "vdz1");
    EXPECT_EQ(disks_holding(running.string(), host), (std::vector<std::string>{"vdx", "vdz"}));
    InstallSettings s = valid();
    // vdz is refused though no mount line names it, while vdy, which is no member, is accepted.
    EXPECT_FALSE(check_install_disk("/dev/vdz", s, host));
    EXPECT_TRUE(check_install_disk("/dev/vdy", s, host));
}

// An active md array with a member on the disk, mounted by the running system: the disk is
// refused with one line naming it and the use, and nothing is refused in the demo.
TEST_F(DiskCheck, AnArrayInUseHoldsItsMembersDisks) {
    // Builds the flat view of block devices that the array check reads: vdx1 sits inside vdx and
    // has a second entry of its own as a link. The use is recorded from both ends, as a holder of
    // vdx1 and as a slave of md0.
    const fs::path block = sys / "class/block";
    fs::create_directories(block / "vdx/vdx1/holders/md0");
    put(block / "vdx/vdx1/partition", "1\n");
    put(block / "vdx/vdx1/start", "2048\n");
    put(block / "vdx/vdx1/size", "2048\n");
    fs::create_directory_symlink("vdx/vdx1", block / "vdx1");
    fs::create_directories(block / "md0/slaves/vdx1");
    fs::create_directories(block / "md0/holders");
    // An array in the state clean is assembled and running, in contrast to inactive at the end of
    // the test.
    put(block / "md0/md/array_state", "clean\n");
    // The array is mounted at /srv/raid, and this mount point is the use that the refusal has to
    // report. The running root isn't in the table, so it can't be the reason.
    put(proc / "self/mountinfo", "50 1 9:0 / /srv/raid rw - ext4 /dev/md0 rw\n");
    InstallSettings s = valid();
    const auto r = check_install_disk("/dev/vdx", s, host);
    ASSERT_FALSE(r);
    // The expected text is built from the same translation key, so the wording may change. What is
    // pinned down is the key and the four values, in the order of their names.
    EXPECT_EQ(r.error(), fill_placeholders(translate("settings_disk_array_in_use"), {"field", "value", "name", "use"},
                                           {"disk", "/dev/vdx", "md0", "/srv/raid"}));
    s.demo_mode = true;
    EXPECT_TRUE(check_install_disk("/dev/vdx", s, host));
    // Holder, slave and mount line are all still there. The state alone frees the disk, so it has
    // to be read before the others count.
    put(block / "md0/md/array_state", "inactive\n");
    s.demo_mode = false;
    EXPECT_TRUE(check_install_disk("/dev/vdx", s, host));
}

// On this machine, as the real run looks: the disk of "/" is refused, except in the demo.
TEST_F(SettingsCheck, TheRunningSystemsDiskOnThisMachine) {
    // Looks at the real machine, with no roots passed in. Only names listed in /sys/block can be
    // given to the check as a disk, and when several hold the root the last one is taken.
    std::string disk;
    for (const std::string& name : disks_holding("/"))
        if (fs::exists("/sys/block/" + name)) disk = "/dev/" + name;
    if (disk.empty()) GTEST_SKIP() << "the root file system of this machine lies on no disk (tmpfs, overlay)";
    InstallSettings s = valid();
    EXPECT_FALSE(check_install_disk(disk, s)) << disk;
    // The same disk and settings pass once the demo is on, so the refusal above was about the
    // running system and not about the name.
    s.demo_mode = true;
    EXPECT_TRUE(check_install_disk(disk, s)) << disk;
}

}  // namespace

// The live system is counted before the disk is touched, where the other checks run: a root too
// small for it is refused with its figures, one with room is not, and the demo, which copies
// nothing, counts nothing.
TEST_F(DiskCheck, ALiveSystemTheRootCannotTakeIsRefusedBeforeTheDisk) {
    // A disk of 20 GB leaves ample room overall, so a refusal can only be about how the space is
    // divided.
    put(sys / "block/vdx/size", std::to_string((20ULL << 30) / 512) + "\n");
    // 1.5 GB of live system: a sparse file, which the copy writes whole.
    std::ofstream(source / "usr/share/big.img").close();
    // Growing the empty file leaves a hole: its length is 1500 MiB while it takes hardly any room
    // in the temporary directory. The check has to go by the length.
    fs::resize_file(source / "usr/share/big.img", 1500ULL << 20);
    // The root has the given size and /home the rest. The large file lies under /usr and so counts
    // for the root; the free space of /home doesn't help it.
    const auto request = [&](std::uint64_t root_mb, bool demo) { return two_rows("/", root_mb, "/home", demo); };
    AttemptOptions options;
    options.machine = host;

    testsupport::CollectingUi small;
    const auto refused = prepare_attempt(request(1024, false), options, small.ui());
    ASSERT_FALSE(refused);
    // Only the first two digits are compared. The file alone makes 1500 MB, and what is added for
    // the smaller files and the file system may change without breaking the test.
    EXPECT_NE(refused.error().find("/ cannot take its part of the copy: it needs 15"), std::string::npos)
        << refused.error();
    const auto logs = small.logs();
    // Two lines, one before the count and one with its result. Both are logged although the
    // attempt is then refused, so the user can see what the figures rest on. They are Turkish even
    // with the English locale of SetUp.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0], "Kopyalanacak sistem ölçülüyor: " + source.string() + "/…");
    EXPECT_EQ(logs[1].rfind("Kopyalanacak sistem: ", 0), 0u) << logs[1];

    testsupport::CollectingUi roomy;
    // 2048 MB take the 1500 with room to spare, and nothing else was changed.
    EXPECT_TRUE(prepare_attempt(request(2048, false), options, roomy.ui()));
    testsupport::CollectingUi demo;
    options.demo_scratch_target = false;
    // The size that was just refused is accepted here, and the empty log shows that the count
    // itself was skipped, not only its verdict.
    auto demo_request = request(1024, true);
    EXPECT_TRUE(prepare_attempt(std::move(demo_request), options, demo.ui()));
    EXPECT_TRUE(demo.logs().empty());
}

// What the new file systems cannot carry is refused where the space is counted, before the disk:
// a file whose names fall on / and /home, a symbolic link below the FAT32 /boot/efi.
TEST_F(DiskCheck, WhatTheCopyCannotCarryIsRefusedBeforeTheDisk) {
    put(sys / "block/vdx/size", std::to_string((20ULL << 30) / 512) + "\n");
    // With the EFI row in front, the other partitions move up by one: the root is vdx2 instead of
    // vdx1 and /home vdx3 instead of vdx2. The device names must keep step, since a row naming
    // another place is refused.
    const auto request = [&](bool efi) {
        InstallRequest r;
        r.settings = valid();
        ManualLayout m;
        m.disk = "/dev/vdx";
        // Hides the row function of the layout tests inside this lambda, and adds to m instead of
        // returning the row.
        const auto row = [&](const char* device, const char* mp, std::uint64_t mb, FsType fs) {
            CustomPartition p;
            p.device = device;
            p.mount_point = mp;
            p.size_mb = mb;
            p.fs = fs;
            m.partitions.push_back(p);
        };
        if (efi) row("/dev/vdx1", "/boot/efi", 512, FsType::Fat32);
        row(efi ? "/dev/vdx2" : "/dev/vdx1", "/", 8192, FsType::Ext4);
        // Size 0 takes the rest of the disk, so this row has to be added last.
        row(efi ? "/dev/vdx3" : "/dev/vdx2", "/home", 0, FsType::Ext4);
        r.layout = m;
        return r;
    };
    AttemptOptions options;
    options.machine = host;

    put(source / "etc/skel/.profile", "umask 022\n");
    fs::create_directories(source / "home/ali");
    // One file with two names. In the source both lie on the same file system, so the link is
    // possible; in the new layout /home is separate and it no longer is.
    fs::create_hard_link(source / "etc/skel/.profile", source / "home/ali/.profile");
    testsupport::CollectingUi split;
    const auto refused = prepare_attempt(request(false), options, split.ui());
    ASSERT_FALSE(refused);
    // The text is compared in full, as the user needs both names and both mount points to choose
    // differently. The name under /etc comes first.
    EXPECT_EQ(refused.error(),
              "/etc/skel/.profile and /home/ali/.profile are one file (hard links), but the first name falls on / and "
              "the second on /home: the copy cannot link a file across two file systems. Choose mount points that "
              "keep both names on one file system.");
    // The walk's lines are in the log whatever it finds, the file's bytes once.
    const auto logs = split.logs();
    // The refusal comes after the count has finished, so both log lines are there.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1].rfind("Kopyalanacak sistem: ", 0), 0u) << logs[1];
    // /home is a separate file system in the next layout too. Without this the hard link would be
    // refused again and hide the case that follows.
    fs::remove(source / "home/ali/.profile");

    testsupport::put(source / "boot/efi/EFI/vorna/grubx64.efi", "efi");
    // EFI/BOOT is a link to the directory vorna beside it, where the one real file lies.
    fs::create_symlink("vorna", source / "boot/efi/EFI/BOOT");
    testsupport::CollectingUi link;
    const auto below_fat = prepare_attempt(request(true), options, link.ui());
    ASSERT_FALSE(below_fat);
    EXPECT_EQ(below_fat.error(),
              "/boot/efi/EFI/BOOT is a symbolic link below /boot/efi, whose FAT32 file system cannot hold links: the "
              "copy would fail there.");
    // Only the link goes. The regular file below /boot/efi stays, and the same layout then passes,
    // which shows that plain files there are accepted.
    fs::remove(source / "boot/efi/EFI/BOOT");
    testsupport::CollectingUi plain;
    EXPECT_TRUE(prepare_attempt(request(true), options, plain.ui()));
}

// What the initramfs and bootloader jobs write after the copy counts with it: a /boot that takes
// the live system's kernel and image but not a second image beside it and GRUB's files is refused
// before the disk, with its figures; a larger one is not.
TEST_F(DiskCheck, ABootTooSmallForWhatTheJobsWriteAfterTheCopyIsRefused) {
    put(sys / "block/vdx/size", std::to_string((20ULL << 30) / 512) + "\n");
    // The modules directory, the image and the kernel carry the same release, 6.1.0-test, and
    // dracut is in the source as the tool that would make the new image.
    put(source / "usr/lib/modules/6.1.0-test/modules.dep", "");
    put(source / "usr/bin/dracut", "");
    // A 40 MiB image and an 8 MiB kernel, sparse: the copy writes them whole.
    fs::create_directories(source / "boot");
    for (const auto& [name, mib] : {std::pair{"initrd.img-6.1.0-test", 40}, std::pair{"vmlinuz-6.1.0-test", 8}}) {
        std::ofstream(source / "boot" / name).close();
        // The shift turns the MiB into bytes, and the widening before it keeps the arithmetic in
        // 64 bits.
        fs::resize_file(source / "boot" / name, std::uint64_t(mib) << 20);
    }
    AttemptOptions options;
    options.machine = host;
    testsupport::CollectingUi small;
    // 80 MB hold the 48 that are copied but not the 40 of a second image as well, so only a count
    // that looks past the copy refuses this.
    const auto refused = prepare_attempt(two_rows("/boot", 80, "/"), options, small.ui());
    ASSERT_FALSE(refused);
    const std::string& why = refused.error();
    const std::string lead = "/boot cannot take its part of the copy: it needs ";
    const auto at = why.find(lead);
    // The number starts right behind the lead text, and stoul stops at the first character that is
    // no digit.
    ASSERT_NE(at, std::string::npos) << why;
    // 48 MiB copied, a second 40 MiB image, and GRUB's files at their defaults (some 13 MiB).
    const unsigned long need = std::stoul(why.substr(at + lead.size()));
    // 48 + 40 + 13 makes about 101. The range leaves a little room above for rounding and reserve,
    // yet a count without the second image would end near 61 and one with a third near 141, both
    // outside it.
    EXPECT_GE(need, 100u) << why;
    EXPECT_LE(need, 110u) << why;
    testsupport::CollectingUi roomy;
    // Twice the size takes the need found above, with the source unchanged.
    EXPECT_TRUE(prepare_attempt(two_rows("/boot", 160, "/"), options, roomy.ui()));
}
