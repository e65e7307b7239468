// The settings check: one row per rule, valid and invalid.
#include <gtest/gtest.h>

#include <functional>

#include "jobs/builders.h"

namespace {

// Tests the checks by small deviations from input that passes. This function builds settings that
// are accepted; Rules changes a fresh copy per row, so a refusal can be put down to that row's
// change. The automatic layout is checked on one plan altered step by step, the custom layout on a
// table of partition rows, volume groups and logical volumes. The results are true on success and
// otherwise carry an error text, which for the settings must name the field without giving away a
// password.
InstallSettings valid() {
    InstallSettings s;
    s.target_root = "/mnt";
    s.source_dir = "/run/livecd/squashfs-root/";
    s.locale = "tr_TR.UTF-8";
    s.timezone = "Europe/Istanbul";
    s.username = "ali";
    s.user_password = "Sentinel-Pa55word";
    s.hostname = "ali-pc";
    s.keyboard_layout = "tr";
    s.keyboard_variant = "f";
    s.display_manager = "sddm";
    s.desktop = "plasma";
    return s;
}

// The change edits a valid copy in place. field is looked at only when the check refuses, so
// accepted rows leave it empty.
struct Row {
    const char* what;
    std::function<void(InstallSettings&)> change;
    bool ok;
    const char* field;  // must appear in the error text
};

TEST(SettingsCheck, Rules) {
    // The first row changes nothing and proves the baseline; if it fails, the refusals below it
    // prove little. Zones may have several parts, but empty, "." and ".." parts are refused,
    // because the installation links etc/localtime to /usr/share/zoneinfo/ plus the zone:
    // "../../etc/shadow" would resolve to /usr/etc/shadow, outside the zone directory. Source and
    // variant may be empty; locale, zone and layout may not.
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
        {"zone with two parts", [](InstallSettings& s) { s.timezone = "America/Argentina/Buenos_Aires"; }, true, ""},
        {"zone Etc/GMT+3", [](InstallSettings& s) { s.timezone = "Etc/GMT+3"; }, true, ""},
        {"zone UTC", [](InstallSettings& s) { s.timezone = "UTC"; }, true, ""},
        {"zone with ..", [](InstallSettings& s) { s.timezone = "../../etc/shadow"; }, false, "timezone"},
        {"zone absolute", [](InstallSettings& s) { s.timezone = "/etc/passwd"; }, false, "timezone"},
        {"zone with a dot", [](InstallSettings& s) { s.timezone = "Europe/./Istanbul"; }, false, "timezone"},
        {"zone with empty part", [](InstallSettings& s) { s.timezone = "Europe//Istanbul"; }, false, "timezone"},
        {"empty zone", [](InstallSettings& s) { s.timezone = ""; }, false, "timezone"},
        {"layout with a colon", [](InstallSettings& s) { s.keyboard_layout = "tr:f"; }, false, "keyboard_layout"},
        {"empty layout", [](InstallSettings& s) { s.keyboard_layout = ""; }, false, "keyboard_layout"},
        {"variant with a quote", [](InstallSettings& s) { s.keyboard_variant = "f\""; }, false, "keyboard_variant"},
        {"empty variant", [](InstallSettings& s) { s.keyboard_variant = ""; }, true, ""},
        {"relative target", [](InstallSettings& s) { s.target_root = "mnt"; }, false, "target_root"},
        {"target /", [](InstallSettings& s) { s.target_root = "/"; }, false, "target_root"},
        {"target //", [](InstallSettings& s) { s.target_root = "//"; }, false, "target_root"},
        {"empty source (searched)", [](InstallSettings& s) { s.source_dir = ""; }, true, ""},
        {"relative source", [](InstallSettings& s) { s.source_dir = "live/"; }, false, "source_dir"},
        {"option-like boot device", [](InstallSettings& s) { s.boot_device = "--force"; }, false, "boot_device"},
        {"boot device path", [](InstallSettings& s) { s.boot_device = "/dev/sdb"; }, true, ""},
        {"option-like package", [](InstallSettings& s) { s.extra_packages = {"--root=/"}; }, false, "extra_packages"},
        {"package group", [](InstallSettings& s) { s.extra_packages = {"office"}; }, true, ""},
    };
    for (const auto& row : rows) {
        // Built anew for each row, so that one row's change does not carry over into the next.
        InstallSettings s = valid();
        row.change(s);
        auto r = check_install_settings(s);
        EXPECT_EQ(r.has_value(), row.ok) << row.what;
        if (!r) {
            EXPECT_NE(r.error().find(row.field), std::string::npos) << row.what << ": " << r.error();
            // The baseline password is in nearly every row, so this also catches an error about
            // another field that quotes it.
            EXPECT_EQ(r.error().find("Sentinel-Pa55word"), std::string::npos) << row.what;
            // The row with a line break replaces the baseline password, so the check above cannot
            // notice a leak there. This looks for the second line of "pw\nroot:x" instead.
            EXPECT_EQ(r.error().find("root:x"), std::string::npos) << row.what;
        }
    }
}

TEST(SettingsCheck, AutoLayout) {
    // The same plan goes through all steps, so their order matters: each verdict depends on what
    // the earlier steps left set.
    PartitionPlan plan;
    plan.disk = "/dev/sda";
    EXPECT_TRUE(check_auto_layout(plan));
    plan.encrypt = true;
    EXPECT_FALSE(check_auto_layout(plan));  // encryption without a passphrase
    plan.luks_password = "Sentinel-Pa55word";
    EXPECT_TRUE(check_auto_layout(plan));
    plan.luks_password = "a\nb";
    EXPECT_FALSE(check_auto_layout(plan));
    // The line break has to go first; otherwise the passphrase alone would explain the refusal
    // below and the disk name would go untested.
    plan.luks_password = "x";
    plan.disk = "--all";
    EXPECT_FALSE(check_auto_layout(plan));
}

TEST(SettingsCheck, CustomLayout) {
    // The file system defaults to ext4, so the table names a type only where the case depends on
    // it.
    auto row = [](std::string dev, std::string mount, FsType fs = FsType::Ext4) {
        CustomPartition p;
        p.device = std::move(dev);
        p.mount_point = std::move(mount);
        p.fs = fs;
        return p;
    };
    struct Case {
        const char* what;
        std::vector<CustomPartition> parts;
        std::vector<VolumeGroup> vgs;
        std::vector<LogicalVolume> lvs;
        bool ok;
    };
    auto lv = [](std::string name, std::string vg, std::string mount) {
        LogicalVolume l;
        l.name = std::move(name);
        l.vg_name = std::move(vg);
        l.mount_point = std::move(mount);
        return l;
    };
    // Prepared outside the table because row() has no parameter for encryption. No passphrase is
    // set, which is what the case is about.
    CustomPartition encrypted = row("/dev/sda2", "/");
    encrypted.encrypt = true;
    // Mount points must be unique across partition rows and logical volumes together, so "/" on
    // /dev/sda1 clashes with "/" on the volume root. "swap" and the empty mount point of LVM
    // members may repeat. A blank is refused; in fstab, blanks separate the fields, so a raw one
    // would shift the rest of the line. A root is not demanded here: the accepted row with the LVM
    // names mounts only /home, and its group's device needs no partition row either.
    const Case cases[] = {
        {"root and efi", {row("/dev/sda1", "/boot/efi", FsType::Fat32), row("/dev/sda2", "/")}, {}, {}, true},
        {"swap rows", {row("/dev/sda1", "swap", FsType::Swap), row("/dev/sda2", "swap", FsType::Swap), row("/dev/sda3", "/")}, {}, {}, true},
        {"duplicate root", {row("/dev/sda1", "/"), row("/dev/sda2", "/")}, {}, {}, false},
        {"root on a row and an lv", {row("/dev/sda1", "/")}, {{"vg0", {"/dev/sda2"}, 0}}, {lv("root", "vg0", "/")}, false},
        {"mount point with ..", {row("/dev/sda1", "/home/../etc")}, {}, {}, false},
        {"mount point with //", {row("/dev/sda1", "//home")}, {}, {}, false},
        {"mount point with a blank", {row("/dev/sda1", "/my home")}, {}, {}, false},
        {"relative mount point", {row("/dev/sda1", "home")}, {}, {}, false},
        {"trailing slash", {row("/dev/sda1", "/home/")}, {}, {}, false},
        {"pv rows without mounts", {row("/dev/sda1", "", FsType::LvmPv), row("/dev/sda2", "", FsType::LvmPv)}, {}, {}, true},
        {"encrypted row without passphrase", {encrypted}, {}, {}, false},
        {"vg name with a slash", {}, {{"vg/0", {"/dev/sda1"}, 0}}, {}, false},
        {"vg name starting with -", {}, {{"-vg", {"/dev/sda1"}, 0}}, {}, false},
        {"lvm names with + _ . -", {}, {{"vg.0+a_b-c", {"/dev/sda1"}, 0}}, {lv("lv_1.x", "vg.0+a_b-c", "/home")}, true},
        {"lv name with a blank", {}, {{"vg0", {"/dev/sda1"}, 0}}, {lv("my lv", "vg0", "/home")}, false},
    };
    for (const auto& c : cases) {
        auto r = check_custom_layout("/dev/sda", c.parts, c.vgs, c.lvs);
        // The error text is added only when there is one, so a row refused by mistake also shows
        // the reason.
        EXPECT_EQ(r.has_value(), c.ok) << c.what << (r ? "" : ": " + r.error());
    }
    // The lists are empty, so the option-like disk name is the only thing given to object to.
    EXPECT_FALSE(check_custom_layout("-d", {}, {}, {}));
}

}  // namespace
