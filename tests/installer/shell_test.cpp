// The command line, the state's defaults and the disk-model basics.
#include <gtest/gtest.h>

#include "cli.h"
#include "installer/disk_model.h"
#include "installer/global_state.h"

namespace {

// Each row is a whole argument vector, program name included, with the three results expected of
// it. A path of std::nullopt means that no path was taken, which the comparison keeps apart from
// an empty one.
TEST(CommandLine, Cases) {
    struct Case {
        std::vector<std::string> args;
        bool demo;
        std::optional<std::string> path;
        bool usage_error;
    };
    // Options match as exact words: --DEMO, -demo and --demo=1 leave demo off without being usage
    // errors, while a trailing --auto-install with nothing after it is one. Where --demo follows
    // --auto-install, the one word serves twice, as the path and as the demo switch.
    const Case cases[] = {
        {{"molvar"}, false, std::nullopt, false},
        {{"molvar", "--demo"}, true, std::nullopt, false},
        {{"molvar", "--demo", "--auto-install", "answers"}, true, "answers", false},
        {{"molvar", "--auto-install", "answers", "--demo"}, true, "answers", false},
        // The argument after --auto-install is the path even when it looks like an option.
        {{"molvar", "--auto-install", "--demo"}, true, "--demo", false},
        {{"molvar", "--auto-install", "first", "--auto-install", "second"}, false, "first", false},
        {{"molvar", "--auto-install"}, false, std::nullopt, true},
        {{"molvar", "--DEMO", "-demo", "--demo=1"}, false, std::nullopt, false},
        {{"molvar", "--auto-install=answers"}, false, std::nullopt, false},
        // Argument 0 counts too.
        {{"--demo"}, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto cl = parse_command_line(c.args);
        // The rows carry no label, so the printed arguments tell which one failed.
        std::string where = ::testing::PrintToString(c.args);
        EXPECT_EQ(cl.demo, c.demo) << where;
        EXPECT_EQ(cl.auto_install_path, c.path) << where;
        EXPECT_EQ(cl.usage_error, c.usage_error) << where;
    }
}

TEST(DiskModel, PartPath) {
    EXPECT_EQ(part_path("/dev/sda", 1), "/dev/sda1");
    EXPECT_EQ(part_path("/dev/nvme0n1", 2), "/dev/nvme0n1p2");
    EXPECT_EQ(part_path("/dev/mmcblk0", 3), "/dev/mmcblk0p3");
    EXPECT_EQ(part_path("/dev/loop0", 1), "/dev/loop0p1");
    EXPECT_EQ(part_path("/dev/vda", 10), "/dev/vda10");
}

// The kernel puts "p" between a disk name that ends in a digit and the partition number,
// whatever kind of device it is, and never after a name that ends in a letter.
TEST(DiskModel, PartPathFollowsTheKernelsRule) {
    // Two digits at the end (md127, loop12) and two letters (sdaa) show that just the last
    // character decides.
    const std::pair<const char*, const char*> cases[] = {
        {"/dev/md0", "/dev/md0p1"},       {"/dev/md127", "/dev/md127p1"}, {"/dev/nbd0", "/dev/nbd0p1"},
        {"/dev/loop12", "/dev/loop12p1"}, {"/dev/xvda", "/dev/xvda1"},    {"/dev/sdaa", "/dev/sdaa1"},
        {"/dev/pmem0", "/dev/pmem0p1"},   {"/dev/hda", "/dev/hda1"},
    };
    for (const auto& [disk, first] : cases) EXPECT_EQ(part_path(disk, 1), first) << disk;
    EXPECT_EQ(part_path("/dev/nvme0n1", 12), "/dev/nvme0n1p12");
}

TEST(DiskModel, TextsAndMapperNames) {
    // The texts stand in the order of kAllFsTypes and are indexed with the same i, so a type added
    // there needs its text added here at the same place.
    const char* texts[] = {"ext4", "ext3", "btrfs", "xfs", "FAT32 (EFI)", "NTFS", "swap", "LVM PV", "LVM LV"};
    for (std::size_t i = 0; i < std::size(kAllFsTypes); ++i) {
        // Position and enumerator value must agree, so that an index into the table can stand for
        // the type and the other way round.
        EXPECT_EQ(static_cast<int>(kAllFsTypes[i]), static_cast<int>(i));
        EXPECT_EQ(to_string(kAllFsTypes[i]), texts[i]);
    }
    EXPECT_EQ(to_string(PartitionTableType::Gpt), "GPT");
    EXPECT_EQ(to_string(PartitionTableType::Mbr), "MBR");

    CustomPartition row;
    row.mount_point = "/";
    // The root's mount point has nothing after its slash, so the bare prefix is left.
    EXPECT_EQ(luks_mapper_name(row), "crypt_");
    row.mount_point = "/home";
    EXPECT_EQ(luks_mapper_name(row), "crypt_home");
    // The leading slash is dropped and the inner one becomes an underscore: /var/lib gives
    // var_lib.
    row.mount_point = "/var/lib";
    EXPECT_EQ(luks_mapper_name(row), "crypt_var_lib");
    // A name set on the row wins over the mount point, which is still /var/lib here.
    row.mapper_name = "mine";
    EXPECT_EQ(luks_mapper_name(row), "mine");
}

TEST(GlobalState, DesktopDefault) {
    EXPECT_EQ(default_desktop(nullptr), "plasma");
    EXPECT_EQ(default_desktop(""), "plasma");
    EXPECT_EQ(default_desktop("   "), "plasma");
    // Blanks and the line break at the ends are cut before the text is lowered.
    EXPECT_EQ(default_desktop(" KDE\n"), "kde");
    EXPECT_EQ(default_desktop("ubuntu:GNOME"), "ubuntu:gnome");
    // Lowering reaches beyond ASCII, so Ç becomes ç.
    EXPECT_EQ(default_desktop("ÇINAR"), "çinar");
    EXPECT_EQ(default_desktop("\xff\xfe"), "plasma");  // not valid text
}

TEST(GlobalState, FreshRecord) {
    GlobalState s = GlobalState::make_default();
    EXPECT_EQ(s.language, "tr");
    EXPECT_EQ(s.timezone, "Europe/Istanbul");
    // A fresh record holds neither kind of disk choice, so code that reads one must first test
    // that it is there.
    EXPECT_FALSE(s.disk_choice.plan());
    EXPECT_FALSE(s.disk_choice.path());
    EXPECT_TRUE(s.custom_partitions.empty());
    EXPECT_TRUE(s.log_lines.empty());
    EXPECT_EQ(s.install_progress, 0.0f);
    EXPECT_EQ(s.current_step, 0u);
    EXPECT_TRUE(s.dark_mode);
    EXPECT_TRUE(s.auto_partition);
    EXPECT_EQ(s.keyboard_layout, "tr");
    EXPECT_EQ(s.display_manager, "sddm");
    EXPECT_EQ(s.grub_timeout, 5u);
    // The clock fields start from constants, not from the machine's time, which is why they can be
    // compared exactly.
    EXPECT_EQ(s.year, 2026);
    EXPECT_EQ(s.month, 5u);
    EXPECT_EQ(s.day, 26u);
    EXPECT_EQ(s.hour, 12u);
    EXPECT_EQ(s.minute, 0u);
    EXPECT_TRUE(s.autologin);
    EXPECT_TRUE(s.use_ntp);
    EXPECT_FALSE(s.demo_mode);
    EXPECT_FALSE(s.rescue_mode);
    EXPECT_FALSE(s.license_accepted);
}

}  // namespace
