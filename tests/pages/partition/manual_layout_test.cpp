// The manual layout's plain logic: the partitions read from a disk, the rows and volumes the
// dialogs make, deleting rows, and the rules that decide whether Next is enabled.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "jobs/builders.h"
#include "pages/partition/manual_layout.h"
#include "pages/partition/partition_step.h"

namespace {

constexpr std::uint64_t kMiB = 1ull << 20;

CustomPartition row(std::string device, std::string mount, FsType fs = FsType::Ext4, std::uint64_t mb = 1024) {
    CustomPartition r;
    r.device = std::move(device);
    r.mount_point = std::move(mount);
    r.fs = fs;
    r.size_mb = mb;
    return r;
}

LogicalVolume volume(std::string name, std::string vg, std::string mount, std::uint64_t mb = 0,
                     FsType fs = FsType::Ext4) {
    return LogicalVolume{std::move(name), std::move(vg), std::move(mount), mb, fs};
}

std::string text(std::string_view key, const std::vector<std::string>& names = {},
                 const std::vector<std::string>& values = {}) {
    return fill_placeholders(translate(key), names, values);
}

// A UEFI machine's page that runs nothing: every listing comes back empty.
PartitionStep offline_page() {
    DiskSources sources;
    sources.run = [](const std::string&, const std::vector<std::string>&, const sys::ProcessOptions&) {
        return sys::ProcessResult{};
    };
    return PartitionStep(std::move(sources), true);
}

class English : public ::testing::Test {
protected:
    void SetUp() override { set_current_locale("en"); }
};

// ---------------------------------------------------------------------------------------
// Partitions already on a disk
// ---------------------------------------------------------------------------------------

TEST(PartitionListing, KeepsTheDisksOwnPartitionsInOrder) {
    const std::string out =
        "sda  500107862016\n"
        "sda1    536870912 vfat   /boot/efi\n"
        "sda2 499570991104 ext4\r\n"
        "luks-root 1000000 ext4   /mnt/x\n"
        "sdb1      1048576 ext4   /other\n"
        "\n";
    const auto rows = parse_partition_listing(out, "/dev/sda");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (CustomPartition{"/dev/sda1", "/boot/efi", "", "", 512, false, FsType::Fat32}));
    EXPECT_EQ(rows[1], (CustomPartition{"/dev/sda2", "", "", "", 476428, false, FsType::Ext4}));
}

TEST(PartitionListing, LineTable) {
    struct Case {
        const char* line;
        const char* disk;
        const char* device;  // nullptr: skipped
        std::uint64_t mb;
        FsType fs;
        const char* mount;
    };
    const Case cases[] = {
        {"nvme0n1p2 2147483648 xfs /home", "/dev/nvme0n1", "/dev/nvme0n1p2", 2048, FsType::Xfs, "/home"},
        {"nvme0n1 256060514304", "/dev/nvme0n1", nullptr, 0, FsType::Ext4, ""},
        {"sda1 1048576", "/dev/sda", "/dev/sda1", 1, FsType::Ext4, ""},  // unformatted
        {"sda1 1048576 crypto_LUKS", "/dev/sda", "/dev/sda1", 1, FsType::Ext4, ""},
        {"sda1 1048576 LVM2_member", "/dev/sda", "/dev/sda1", 1, FsType::Ext4, ""},
        {"sda1 1048576 EXT4", "/dev/sda", "/dev/sda1", 1, FsType::Ext4, ""},  // names are case-sensitive
        {"sda1 1048576 btrfs", "/dev/sda", "/dev/sda1", 1, FsType::Btrfs, ""},
        {"sda1 1048576 ext3", "/dev/sda", "/dev/sda1", 1, FsType::Ext3, ""},
        {"sda1 1048576 ntfs", "/dev/sda", "/dev/sda1", 1, FsType::Ntfs, ""},
        {"sda1 1048576 swap [SWAP]", "/dev/sda", "/dev/sda1", 1, FsType::Swap, "[SWAP]"},
        // A blank FSTYPE column: the mount point arrives third.
        {"sda1 1048576 /data", "/dev/sda", "/dev/sda1", 1, FsType::Ext4, "/data"},
        {"sda1 1048575 ext4", "/dev/sda", "/dev/sda1", 0, FsType::Ext4, ""},  // rounded down
        {"sda1", "/dev/sda", "/dev/sda1", 0, FsType::Ext4, ""},
        {"sda1 12x ext4", "/dev/sda", "/dev/sda1", 0, FsType::Ext4, ""},
        {"sda1 +2097152 ext4", "/dev/sda", "/dev/sda1", 2, FsType::Ext4, ""},
        {"sda1 18446744073709551616 ext4", "/dev/sda", "/dev/sda1", 0, FsType::Ext4, ""},
        {"sda1 1048576 ext4 /a extra words", "/dev/sda", "/dev/sda1", 1, FsType::Ext4, "/a"},
        {"sda1 1048576 ext4 /100%s%n", "/dev/sda", "/dev/sda1", 1, FsType::Ext4, "/100%s%n"},
        {"sd 1048576 ext4", "/dev/sda", nullptr, 0, FsType::Ext4, ""},
    };
    for (const Case& c : cases) {
        const auto rows = parse_partition_listing(c.line, c.disk);
        ASSERT_EQ(rows.size(), c.device ? 1u : 0u) << c.line;
        if (!c.device) continue;
        EXPECT_EQ(rows[0].device, c.device) << c.line;
        EXPECT_EQ(rows[0].size_mb, c.mb) << c.line;
        EXPECT_EQ(rows[0].fs, c.fs) << c.line;
        EXPECT_EQ(rows[0].mount_point, c.mount) << c.line;
        EXPECT_FALSE(rows[0].encrypt);
        EXPECT_TRUE(rows[0].luks_password.empty());
        EXPECT_TRUE(rows[0].mapper_name.empty());
    }
}

TEST(PartitionListing, RunsLsblkForTheDiskAndGivesNothingWhenItFails) {
    std::vector<std::string> seen_args;
    std::vector<std::pair<std::string, std::string>> seen_env;
    bool started = true;
    int exit_code = 0;
    const CommandRunner run = [&](const std::string& program, const std::vector<std::string>& args,
                                  const sys::ProcessOptions& options) {
        EXPECT_EQ(program, "lsblk");
        seen_args = args;
        seen_env = options.env;
        EXPECT_FALSE(options.stdin_data);
        sys::ProcessResult r;
        r.started = started;
        r.exit_code = exit_code;
        r.out = "sda1 1048576 ext4 /\n";
        return r;
    };
    EXPECT_EQ(read_existing_partitions("/dev/sda", run).size(), 1u);
    EXPECT_EQ(seen_args, (std::vector<std::string>{"-o", "NAME,SIZE,FSTYPE,MOUNTPOINT", "-b", "--noheadings", "-l",
                                                   "/dev/sda"}));
    EXPECT_EQ(seen_env, (std::vector<std::pair<std::string, std::string>>{{"LC_ALL", "C"}}));
    exit_code = 1;
    EXPECT_TRUE(read_existing_partitions("/dev/sda", run).empty());
    started = false;
    exit_code = -1;
    EXPECT_TRUE(read_existing_partitions("/dev/sda", run).empty());
}

// ---------------------------------------------------------------------------------------
// Fields and what the grids show
// ---------------------------------------------------------------------------------------

TEST(ManualFields, SizeFieldReadsOnlyWholeNumbers) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"+512", 512}, {"512", 512},  {" \t64 ", 64}, {"512 MB", 0}, {"-5", 0}, {"1.5", 0}, {"", 0},
        {"+", 0},      {"abc", 0},    {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
    };
    for (const auto& [typed, mb] : cases) EXPECT_EQ(parse_size_field(typed), mb) << typed;
}

TEST(ManualFields, FileSystemChoices) {
    const char* labels[] = {"ext4", "ext3", "btrfs", "xfs", "FAT32 (EFI)", "NTFS", "swap", "LVM PV"};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(fs_choice_label(i), labels[i]);
        EXPECT_EQ(to_string(fs_choice_type(i)), labels[i]);
        EXPECT_EQ(fs_choice_can_encrypt(i), i < 4) << i;
        EXPECT_NE(fs_choice_type(i), FsType::LvmLv);
    }
    EXPECT_EQ(fs_choice_label(8), "?");
    EXPECT_EQ(fs_choice_type(8), FsType::Ext4);
    EXPECT_EQ(fs_choice_type(99), FsType::Ext4);
}

TEST(ManualFields, SizeTexts) {
    const std::pair<std::uint64_t, const char*> rows[] = {
        {0, "rest"},        {1, "1 MB"},        {512, "512 MB"},    {1023, "1023 MB"}, {1024, "1.0 GB"},
        {1280, "1.2 GB"},   {1536, "1.5 GB"},   {1792, "1.8 GB"},   {476428, "465.3 GB"},
    };
    for (const auto& [mb, shown] : rows) EXPECT_EQ(partition_size_text(mb, "rest"), shown) << mb;
    EXPECT_EQ(group_size_text(0), "0 MB");
    EXPECT_EQ(group_size_text(1023), "1023 MB");
    EXPECT_EQ(group_size_text(2048), "2.0 GB");
    EXPECT_EQ(volume_size_text(0, "rest"), "rest");
    EXPECT_EQ(volume_size_text(2048, "rest"), "2048 MB");

    CustomPartition r = row("/dev/sda1", "/");
    EXPECT_EQ(partition_fs_text(r), "ext4");
    r.encrypt = true;
    EXPECT_EQ(partition_fs_text(r), "\U0001F510 ext4");
    r.fs = FsType::Fat32;
    r.encrypt = false;
    EXPECT_EQ(partition_fs_text(r), "FAT32 (EFI)");
}

// The add dialog's presets: a file system that suits the mount point it proposes, so that a
// layout taken as proposed gives a firmware partition the machine can boot from and a swap.
TEST(ManualFields, PresetsFollowTheRowCount) {
    struct Case {
        std::size_t rows;
        bool uefi;
        const char* mount_point;
        const char* fs;
    };
    const Case cases[] = {
        {0, true, "/boot/efi", "FAT32 (EFI)"}, {0, false, "/", "ext4"}, {1, true, "swap", "swap"},
        {1, false, "swap", "swap"},             {2, true, "/", "ext4"},  {2, false, "/", "ext4"},
        {3, true, "", "ext4"},                  {7, false, "", "ext4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preset_mount_point(c.rows, c.uefi), c.mount_point) << c.rows << " " << c.uefi;
        EXPECT_EQ(fs_choice_label(preset_fs_index(c.rows, c.uefi)), c.fs) << c.rows << " " << c.uefi;
    }
}

// On UEFI, three presses of "✓ Add" on what the dialog proposes give a layout the page accepts.
TEST(ManualFields, PresetRowsMakeABootableLayout) {
    set_current_locale("en");
    std::vector<CustomPartition> rows;
    for (const char* size : {"512", "1024", ""}) {
        NewPartitionFields f;
        f.fs_index = preset_fs_index(rows.size(), true);
        f.mount_point = preset_mount_point(rows.size(), true);
        f.size = size;
        rows.push_back(*make_partition_row(rows, "/dev/sda", f));
    }
    EXPECT_EQ(rows[0], (CustomPartition{"/dev/sda1", "/boot/efi", "", "", 512, false, FsType::Fat32}));
    EXPECT_EQ(rows[1], (CustomPartition{"/dev/sda2", "swap", "", "", 1024, false, FsType::Swap}));
    EXPECT_EQ(rows[2], (CustomPartition{"/dev/sda3", "/", "", "", 0, false, FsType::Ext4}));
    GlobalState state;
    state.disk_choice.choose("/dev/sda");
    state.custom_partitions = rows;
    const auto verdict = check_manual_layout(state, true);
    EXPECT_TRUE(verdict) << (verdict ? "" : verdict.error());
}

// ---------------------------------------------------------------------------------------
// Adding and deleting rows
// ---------------------------------------------------------------------------------------

TEST_F(English, AddedRowIsNamedForItsPlace) {
    std::vector<CustomPartition> rows = {row("/dev/sda1", "/boot/efi"), row("/dev/sda2", "swap")};
    NewPartitionFields f;
    f.fs_index = 2;
    f.size = " +2048 ";
    f.mount_point = "  /home\t";
    f.encrypt = true;
    f.luks_password = " secret ";
    auto made = make_partition_row(rows, "/dev/sda", f);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, (CustomPartition{"/dev/sda3", "/home", " secret ", "", 2048, true, FsType::Btrfs}));

    EXPECT_EQ(make_partition_row(rows, "/dev/nvme0n1", f)->device, "/dev/nvme0n1p3");
    EXPECT_EQ(make_partition_row({}, "/dev/mmcblk0", f)->device, "/dev/mmcblk0p1");

    // Without encryption the typed passphrase is not kept; an unreadable size is the rest.
    f.encrypt = false;
    f.size = "1.5";
    made = make_partition_row(rows, "/dev/sda", f);
    EXPECT_TRUE(made->luks_password.empty());
    EXPECT_FALSE(made->encrypt);
    EXPECT_EQ(made->size_mb, 0u);

    f.fs_index = 42;
    EXPECT_EQ(make_partition_row(rows, "/dev/sda", f)->fs, FsType::Ext4);

    f.mount_point = " \t ";
    made = make_partition_row(rows, "/dev/sda", f);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Mount point cannot be empty.");
}

// A physical volume holds no file system of its own: its row is made without a mount point,
// whatever the field holds, and an empty field is no reason to refuse it.
TEST_F(English, PhysicalVolumeRowTakesNoMountPoint) {
    for (std::size_t i = 0; i < FS_CHOICES.size(); ++i)
        EXPECT_EQ(fs_choice_takes_mount_point(i), FS_CHOICES[i].fs != FsType::LvmPv) << i;
    EXPECT_TRUE(fs_choice_takes_mount_point(42));  // past the table: ext4

    const std::vector<CustomPartition> rows = {row("/dev/sda1", "/boot/efi", FsType::Fat32, 512)};
    for (const char* typed : {"", "   ", "/pv", "/", "swap"}) {
        NewPartitionFields f;
        f.fs_index = 7;
        f.size = "10240";
        f.mount_point = typed;
        const auto made = make_partition_row(rows, "/dev/sda", f);
        ASSERT_TRUE(made) << '"' << typed << '"';
        EXPECT_EQ(*made, (CustomPartition{"/dev/sda2", "", "", "", 10240, false, FsType::LvmPv})) << typed;
    }
    // Every other file system still needs one.
    NewPartitionFields f;
    f.fs_index = 6;
    EXPECT_EQ(make_partition_row(rows, "/dev/sda", f).error(), "Mount point cannot be empty.");

    // Such a row carries a group whose volume is the root: the layout is complete.
    PartitionStep step = offline_page();
    GlobalState state;
    state.auto_partition = false;
    state.disk_choice.choose("/dev/sda");
    state.custom_partitions = rows;
    f.fs_index = 7;
    f.size = "";
    state.custom_partitions.push_back(*make_partition_row(state.custom_partitions, "/dev/sda", f));
    state.volume_groups = {*make_volume_group("vg0", state.custom_partitions)};
    state.logical_volumes = {volume("root", "vg0", "/")};
    const auto verdict = check_manual_layout(state, true);
    EXPECT_TRUE(verdict) << (verdict ? "" : verdict.error());
    EXPECT_TRUE(step.is_complete(state));
}

TEST(DeleteRow, LaterRowsTakeTheNamesOfTheirNewPlaces) {
    std::vector<CustomPartition> rows = {row("/dev/sda1", "/boot/efi"), row("/dev/sda2", "/"),
                                         row("/dev/sda3", "/home")};
    EXPECT_FALSE(delete_partition_row(rows, 3, "/dev/sda"));
    EXPECT_EQ(rows.size(), 3u);
    ASSERT_TRUE(delete_partition_row(rows, 0, "/dev/sda"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].device, "/dev/sda1");
    EXPECT_EQ(rows[0].mount_point, "/");
    EXPECT_EQ(rows[1].device, "/dev/sda2");
    EXPECT_EQ(rows[1].mount_point, "/home");
    // The next row added is again the third: no two rows name one partition.
    NewPartitionFields f;
    f.mount_point = "/srv";
    EXPECT_EQ(make_partition_row(rows, "/dev/sda", f)->device, "/dev/sda3");

    // A name that never stood for its place is left for the validation line to point at.
    rows = {row("/dev/sda1", "/"), row("/dev/sda5", "/home"), row("/dev/sda3", "/srv")};
    delete_partition_row(rows, 0, "/dev/sda");
    EXPECT_EQ(rows[0].device, "/dev/sda5");
    EXPECT_EQ(rows[1].device, "/dev/sda2");
    EXPECT_EQ(row_device(rows, 1), "/dev/sda2");
    EXPECT_EQ(row_device(rows, 2), "");
}

// ---------------------------------------------------------------------------------------
// LVM
// ---------------------------------------------------------------------------------------

TEST(VolumeGroups, MadeOfEveryPhysicalVolumeRowAsTheyStand) {
    const std::vector<CustomPartition> rows = {row("/dev/sda1", "/", FsType::Ext4, 4096),
                                               row("/dev/sda2", "/pv", FsType::LvmPv, 10240),
                                               row("/dev/sda3", "/pv2", FsType::LvmPv, 0)};
    EXPECT_TRUE(has_physical_volume_rows(rows));
    EXPECT_FALSE(has_physical_volume_rows({rows[0]}));
    auto vg = make_volume_group("vg0", rows);
    ASSERT_TRUE(vg);
    EXPECT_EQ(*vg, (VolumeGroup{"vg0", {"/dev/sda2", "/dev/sda3"}, 10240}));
    EXPECT_FALSE(make_volume_group("", rows));
    EXPECT_EQ(make_volume_group("  ", rows)->name, "  ");  // kept as typed
}

// A group or volume stays in view, with its delete button, for as long as it exists.
TEST(LvmSection, PartsFollowWhatExists) {
    const CustomPartition plain = row("/dev/sda1", "/"), pv = row("/dev/sda2", "", FsType::LvmPv, 2048);
    const VolumeGroup vg{"vg0", {"/dev/sda2"}, 2048};
    const LogicalVolume lv = volume("home", "vg0", "/home");
    struct Case {
        std::vector<CustomPartition> rows;
        std::vector<VolumeGroup> groups;
        std::vector<LogicalVolume> volumes;
        LvmSectionParts parts;  // groups grid, group creation, volumes grid, volume button
    };
    const Case cases[] = {
        {{}, {}, {}, {false, false, false, false}},
        {{plain}, {}, {}, {false, false, false, false}},
        {{plain, pv}, {}, {}, {true, true, false, false}},
        {{plain, pv}, {vg}, {}, {true, true, true, true}},
        {{plain, pv}, {vg}, {lv}, {true, true, true, true}},
        // The physical volume's row deleted: the group and its volume can still be deleted.
        {{plain}, {vg}, {lv}, {true, false, true, true}},
        {{plain}, {vg}, {}, {true, false, true, true}},
        // The group deleted as well: its volume still counts, so it stays deletable.
        {{plain}, {}, {lv}, {false, false, true, false}},
        {{plain, pv}, {}, {lv}, {true, true, true, false}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const LvmSectionParts got = lvm_section_parts(cases[i].rows, cases[i].groups, cases[i].volumes);
        const LvmSectionParts& want = cases[i].parts;
        EXPECT_EQ(got.groups_grid, want.groups_grid) << i;
        EXPECT_EQ(got.group_creation, want.group_creation) << i;
        EXPECT_EQ(got.volumes_grid, want.volumes_grid) << i;
        EXPECT_EQ(got.volume_add, want.volume_add) << i;
    }
}

// The manual path after deletions: a physical volume's row, then its group, then the volume
// left over keep Next disabled, and deleting what the section shows finishes the path.
TEST_F(English, ManualLvmPathFinishesAfterDeletions) {
    PartitionStep step = offline_page();
    GlobalState state;
    state.auto_partition = false;
    state.disk_choice.choose("/dev/sda");
    state.disks = {DiskInfo{"/dev/sda", "", 20, 20ull << 30, {}}};
    state.custom_partitions = {row("/dev/sda1", "/boot/efi", FsType::Fat32, 512),
                               row("/dev/sda2", "/", FsType::Ext4, 8192), row("/dev/sda3", "", FsType::LvmPv, 0)};
    step.vg_name = "vg0";
    step.add_volume_group(state);
    state.logical_volumes = {volume("data", "vg0", "/data")};
    EXPECT_TRUE(step.is_complete(state));

    const auto shown = [&] { return lvm_section_parts(state.custom_partitions, state.volume_groups, state.logical_volumes); };
    step.pending_delete = 2;
    step.confirm_delete(state);
    EXPECT_FALSE(step.is_complete(state));  // the group names a device that is no longer a row
    ASSERT_TRUE(shown().groups_grid);
    step.delete_volume_group(state, 0);
    EXPECT_FALSE(step.is_complete(state));  // the volume names a group that is gone
    ASSERT_TRUE(shown().volumes_grid);
    step.delete_logical_volume(state, 0);
    EXPECT_TRUE(step.is_complete(state));
    EXPECT_FALSE(shown().groups_grid);
    EXPECT_FALSE(shown().volumes_grid);

    // Indexes past the lists delete nothing.
    step.delete_volume_group(state, 0);
    step.delete_logical_volume(state, 3);
    EXPECT_TRUE(state.volume_groups.empty());
}

TEST_F(English, LogicalVolumeDialogRules) {
    const std::vector<VolumeGroup> groups = {VolumeGroup{"vg0", {"/dev/sda2"}, 10240},
                                             VolumeGroup{"vg1", {"/dev/sda3"}, 100}};
    const std::vector<LogicalVolume> volumes = {volume("a", "vg0", "/a", 4000), volume("b", "vg0", "/b", 0),
                                                volume("c", "vg1", "/c", 100)};
    EXPECT_EQ(allotted_in_group(volumes, "vg0"), 4000u);
    EXPECT_EQ(allotted_in_group(volumes, "nope"), 0u);

    NewVolumeFields f;
    f.name = " root ";
    f.mount_point = " / ";
    f.size = "6240";
    f.fs_index = 3;
    auto lv = make_logical_volume(groups, volumes, f);
    ASSERT_TRUE(lv);
    EXPECT_EQ(*lv, volume("root", "vg0", "/", 6240, FsType::Xfs));

    f.size = "6241";
    EXPECT_EQ(make_logical_volume(groups, volumes, f).error(), "Entered size exceeds Volume Group capacity.");
    f.size = "18446744073709551615";  // must not wrap round and fit
    EXPECT_EQ(make_logical_volume(groups, volumes, f).error(), "Entered size exceeds Volume Group capacity.");
    f.size = "0";
    EXPECT_TRUE(make_logical_volume(groups, volumes, f));
    f.vg_index = 1;  // a full group still takes a volume of the rest
    f.size = "junk";
    EXPECT_EQ(make_logical_volume(groups, volumes, f)->size_mb, 0u);

    f.fs_index = 7;
    EXPECT_EQ(make_logical_volume(groups, volumes, f)->fs, FsType::LvmPv);
    f.fs_index = 9;
    EXPECT_EQ(make_logical_volume(groups, volumes, f)->fs, FsType::Ext4);

    // Checks in order: name, mount point, group, size.
    f.vg_index = 2;
    f.size = "99999999";
    EXPECT_EQ(make_logical_volume(groups, volumes, f).error(), "At least one Volume Group must be defined.");
    f.mount_point = "  ";
    EXPECT_EQ(make_logical_volume(groups, volumes, f).error(), "Mount point cannot be empty.");
    f.name = "   ";
    EXPECT_EQ(make_logical_volume(groups, volumes, f).error(), "LV Adı boş olamaz.");
    set_current_locale("tr");
    EXPECT_EQ(make_logical_volume(groups, volumes, f).error(), "LV Adı boş olamaz.");
    f.name = "x";
    f.mount_point = "/x";
    EXPECT_EQ(make_logical_volume({}, {}, f).error(), "En az bir Birim Grubu tanımlanmalıdır.");
}

// ---------------------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------------------

TEST_F(English, ValidateManualRootThenEfi) {
    const std::string no_root = "\u26a0\ufe0f No root (/) partition assigned.";
    const std::string no_efi = "\u26a0\ufe0f No EFI partition assigned. Required for UEFI boot.";
    const std::string efi_unusable =
        "\u26a0\ufe0f On UEFI the EFI partition must be an unencrypted FAT32 (EFI) partition mounted at /boot/efi.";
    CustomPartition encrypted_efi = row("/dev/sda1", "/boot/efi", FsType::Fat32);
    encrypted_efi.encrypt = true;
    encrypted_efi.luks_password = "pw";
    struct Case {
        std::vector<CustomPartition> rows;
        std::vector<LogicalVolume> volumes;
        bool uefi;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {{}, {}, false, no_root},
        {{row("/dev/sda1", "/home")}, {}, true, no_root},  // both missing: the root message only
        {{row("/dev/sda1", "/")}, {}, false, ""},
        {{row("/dev/sda1", "/")}, {}, true, no_efi},
        // On UEFI only an unencrypted FAT32 row at /boot/efi is found by the firmware.
        {{row("/dev/sda1", "/boot/efi", FsType::Fat32), row("/dev/sda2", "/")}, {}, true, ""},
        {{row("/dev/sda1", "/data", FsType::Fat32), row("/dev/sda2", "/")}, {}, true, efi_unusable},
        {{row("/dev/sda1", "/boot/efi"), row("/dev/sda2", "/")}, {}, true, efi_unusable},
        {{encrypted_efi, row("/dev/sda2", "/")}, {}, true, efi_unusable},
        {{row("/dev/sda1", "/data", FsType::Fat32), row("/dev/sda2", "/")}, {}, false, ""},
        {{row("/dev/sda1", "/boot/efi/"), row("/dev/sda2", "/")}, {}, true, no_efi},
        {{row("/dev/sda1", " /")}, {}, false, no_root},
        {{row("/dev/sda1", "/boot")}, {volume("root", "vg0", "/")}, false, ""},
        {{row("/dev/sda1", "/boot")}, {volume("root", "vg0", "/")}, true, no_efi},  // volumes are no EFI row
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto r = validate_manual(cases[i].rows, cases[i].volumes, cases[i].uefi);
        if (cases[i].error.empty()) EXPECT_TRUE(r) << i << ": " << (r ? "" : r.error());
        else EXPECT_EQ(r ? std::string("accepted") : r.error(), cases[i].error) << i;
    }
}

// What the installation would refuse or fail on later shows on the page already; every layout
// the page accepts passes the installation's own check, and every one it refuses fails there.
TEST_F(English, CheckManualLayoutAgreesWithTheInstallation) {
    DiskInfo sda{"/dev/sda", "", 20, 20ull * 1024 * kMiB, {}};  // 20480 MiB
    const CustomPartition pv = row("/dev/sda3", "/pv", FsType::LvmPv, 8192);
    struct Case {
        const char* what;
        std::vector<CustomPartition> rows;
        std::vector<VolumeGroup> groups;
        std::vector<LogicalVolume> volumes;
        std::string error;  // empty: accepted
    };
    CustomPartition encrypted = row("/dev/sda2", "/home");
    encrypted.encrypt = true;
    CustomPartition root_enc = row("/dev/sda1", "/");
    root_enc.encrypt = true;
    root_enc.luks_password = "pw";
    CustomPartition a_b = row("/dev/sda2", "/a_b");
    a_b.encrypt = true;
    a_b.luks_password = "pw";
    CustomPartition a_slash_b = row("/dev/sda3", "/a/b");
    a_slash_b.encrypt = true;
    a_slash_b.luks_password = "pw";
    const Case cases[] = {
        {"plain", {row("/dev/sda1", "/"), row("/dev/sda2", "swap", FsType::Swap)}, {}, {}, ""},
        {"rest last", {row("/dev/sda1", "swap", FsType::Swap), row("/dev/sda2", "/", FsType::Ext4, 0)}, {}, {}, ""},
        {"disk rows", {row("/dev/sda1", "/"), row("/dev/sda2", "")}, {}, {}, ""},
        {"encrypted root", {root_enc}, {}, {}, ""},
        {"lvm",
         {row("/dev/sda1", "/boot"), row("/dev/sda2", "swap", FsType::Swap), pv},
         {VolumeGroup{"vg0", {"/dev/sda3"}, 8192}},
         {volume("root", "vg0", "/", 4096), volume("home", "vg0", "/home", 0)},
         ""},
        {"wrong place",
         {row("/dev/sda1", "/"), row("/dev/sda3", "/home")},
         {},
         {},
         text("mp_error_device_place", {"n", "dev", "expected"}, {"2", "/dev/sda3", "/dev/sda2"})},
        {"other disk", {row("/dev/sdb1", "/")}, {}, {}, text("mp_error_device_place", {"n", "dev", "expected"},
                                                             {"1", "/dev/sdb1", "/dev/sda1"})},
        {"no passphrase",
         {row("/dev/sda1", "/"), encrypted},
         {},
         {},
         text("settings_empty_passphrase", {"field"}, {"/dev/sda2"})},
        {"relative mount", {row("/dev/sda1", "/"), row("/dev/sda2", "home")}, {}, {},
         text("mp_error_bad_mountpoint", {"mp"}, {"home"})},
        {"trailing slash", {row("/dev/sda1", "/"), row("/dev/sda2", "/home/")}, {}, {},
         text("mp_error_bad_mountpoint", {"mp"}, {"/home/"})},
        {"space", {row("/dev/sda1", "/"), row("/dev/sda2", "/my home")}, {}, {},
         text("mp_error_bad_mountpoint", {"mp"}, {"/my home"})},
        {"dot dot", {row("/dev/sda1", "/"), row("/dev/sda2", "/a/../etc")}, {}, {},
         text("mp_error_bad_mountpoint", {"mp"}, {"/a/../etc"})},
        {"live swap", {row("/dev/sda1", "/"), row("/dev/sda2", "[SWAP]", FsType::Swap)}, {}, {},
         text("mp_error_bad_mountpoint", {"mp"}, {"[SWAP]"})},
        {"ext4 as swap", {row("/dev/sda1", "/"), row("/dev/sda2", "swap")}, {}, {},
         text("mp_error_swap_fs", {"dev", "fs"}, {"/dev/sda2", "ext4"})},
        {"twice", {row("/dev/sda1", "/"), row("/dev/sda2", "/home"), row("/dev/sda3", "/home")}, {}, {},
         text("settings_duplicate_mount_point", {"value"}, {"/home"})},
        {"root twice", {row("/dev/sda1", "/")}, {VolumeGroup{"vg0", {}, 0}}, {volume("r", "vg0", "/")},
         text("settings_duplicate_mount_point", {"value"}, {"/"})},
        {"mapping clash", {root_enc, a_b, a_slash_b}, {}, {},
         text("mp_error_mapper_clash", {"dev", "name"}, {"/dev/sda3", "crypt_a_b"})},
        {"pv as root", {row("/dev/sda1", "/", FsType::LvmPv)}, {}, {},
         text("mp_error_root_fs", {"dev", "fs"}, {"/dev/sda1", "LVM PV"})},
        {"swap as root", {row("/dev/sda1", "/", FsType::Swap)}, {}, {},
         text("mp_error_root_fs", {"dev", "fs"}, {"/dev/sda1", "swap"})},
        {"rest not last", {row("/dev/sda1", "/", FsType::Ext4, 0), row("/dev/sda2", "swap", FsType::Swap)}, {}, {},
         text("mp_error_rest_not_last", {"dev"}, {"/dev/sda1"})},
        // Sizes are handed on as decimal MB: 21474 of them fit a 20 GiB disk.
        {"too large", {row("/dev/sda1", "/", FsType::Ext4, 20000), row("/dev/sda2", "/srv", FsType::Ext4, 1475)}, {},
         {}, text("mp_error_too_large", {"need", "have"}, {"21475", "21474"})},
        {"fits exactly", {row("/dev/sda1", "/", FsType::Ext4, 20000), row("/dev/sda2", "/srv", FsType::Ext4, 1474)},
         {}, {}, ""},
        {"vg name", {row("/dev/sda1", "/"), row("/dev/sda2", "/boot"), pv}, {VolumeGroup{"my vg", {"/dev/sda3"}, 8192}},
         {}, text("lvm_error_vg_name", {"name"}, {"my vg"})},
        {"vg twice",
         {row("/dev/sda1", "/"), row("/dev/sda2", "/boot"), pv},
         {VolumeGroup{"vg0", {"/dev/sda3"}, 8192}, VolumeGroup{"vg0", {}, 0}},
         {},
         text("lvm_error_vg_duplicate", {"name"}, {"vg0"})},
        {"pv shared",
         {row("/dev/sda1", "/"), row("/dev/sda2", "/boot"), pv},
         {VolumeGroup{"vg0", {"/dev/sda3"}, 8192}, VolumeGroup{"vg1", {"/dev/sda3"}, 8192}},
         {},
         text("lvm_error_pv_shared", {"dev"}, {"/dev/sda3"})},
        {"pv deleted", {row("/dev/sda1", "/")}, {VolumeGroup{"vg0", {"/dev/sda3"}, 8192}}, {},
         text("lvm_error_pv_missing", {"name", "dev"}, {"vg0", "/dev/sda3"})},
        {"pv no longer pv", {row("/dev/sda1", "/"), row("/dev/sda2", "/boot"), row("/dev/sda3", "/srv")},
         {VolumeGroup{"vg0", {"/dev/sda3"}, 8192}}, {},
         text("lvm_error_pv_missing", {"name", "dev"}, {"vg0", "/dev/sda3"})},
        {"lv name", {row("/dev/sda1", "/"), row("/dev/sda2", "/boot"), pv}, {VolumeGroup{"vg0", {"/dev/sda3"}, 8192}},
         {volume("-x", "vg0", "/x")}, text("lvm_error_lv_name", {"name"}, {"-x"})},
        {"lv without group", {row("/dev/sda1", "/")}, {}, {volume("home", "vg9", "/home")},
         text("lvm_error_lv_no_vg", {"name", "vg"}, {"home", "vg9"})},
        {"lv twice",
         {row("/dev/sda1", "/"), row("/dev/sda2", "/boot"), pv},
         {VolumeGroup{"vg0", {"/dev/sda3"}, 8192}},
         {volume("x", "vg0", "/x", 10), volume("x", "vg0", "/y", 10)},
         text("lvm_error_lv_duplicate", {"name", "vg"}, {"x", "vg0"})},
        {"lv rest first",
         {row("/dev/sda1", "/"), row("/dev/sda2", "/boot"), pv},
         {VolumeGroup{"vg0", {"/dev/sda3"}, 8192}},
         {volume("home", "vg0", "/home", 0), volume("srv", "vg0", "/srv", 100)},
         text("lvm_error_lv_rest_not_last", {"name", "vg"}, {"home", "vg0"})},
        {"lv ntfs",
         {row("/dev/sda1", "/"), row("/dev/sda2", "/boot"), pv},
         {VolumeGroup{"vg0", {"/dev/sda3"}, 8192}},
         {volume("data", "vg0", "/data", 0, FsType::Ntfs)},
         text("lvm_error_lv_fs", {"name", "fs"}, {"data", "NTFS"})},
        {"lv ext4 as swap",
         {row("/dev/sda1", "/"), row("/dev/sda2", "/boot"), pv},
         {VolumeGroup{"vg0", {"/dev/sda3"}, 8192}},
         {volume("sw", "vg0", "swap", 0)},
         text("mp_error_swap_fs", {"dev", "fs"}, {"sw", "ext4"})},
        {"lv swap as root",
         {row("/dev/sda1", "/boot"), row("/dev/sda2", "/srv"), pv},
         {VolumeGroup{"vg0", {"/dev/sda3"}, 8192}},
         {volume("r", "vg0", "/", 0, FsType::Swap)},
         text("mp_error_root_fs", {"dev", "fs"}, {"r", "swap"})},
    };
    for (const Case& c : cases) {
        GlobalState state;
        state.disks = {sda};
        state.disk_choice.choose("/dev/sda");
        state.custom_partitions = c.rows;
        state.volume_groups = c.groups;
        state.logical_volumes = c.volumes;
        const auto page = check_manual_layout(state, false);
        LayoutFacts facts;
        facts.is_uefi = false;
        facts.disk_bytes = sda.size_bytes;
        const auto install = check_custom_layout("/dev/sda", c.rows, c.groups, c.volumes, facts);
        if (c.error.empty()) {
            EXPECT_TRUE(page) << c.what << ": " << (page ? "" : page.error());
            EXPECT_TRUE(install) << c.what << ": " << (install ? "" : install.error());
        } else {
            // The installation refuses it as well, with the same line.
            EXPECT_EQ(page ? std::string("accepted") : page.error(), c.error) << c.what;
            EXPECT_EQ(install ? std::string("accepted") : install.error(), c.error) << c.what;
        }
        EXPECT_EQ(manual_layout_complete(state, false), c.error.empty()) << c.what;
    }
}

// Layouts that pass the rules above but that the disk, the firmware's partition table or the
// machine's volume groups cannot take: parted, vgcreate or lvcreate would fail on them after
// the disk was wiped. The page and the check before the first job refuse each with one line.
TEST_F(English, LayoutsTheDiskCannotTakeAreRefusedBeforeIt) {
    const std::uint64_t gib = 1024 * kMiB, tib = 1024 * gib, tib3 = 3 * tib;
    const CustomPartition efi = row("/dev/sda1", "/boot/efi", FsType::Fat32, 512);
    const CustomPartition swap = row("/dev/sda1", "swap", FsType::Swap, 1024);
    auto pv = [](std::string dev, std::uint64_t mb) { return row(std::move(dev), "", FsType::LvmPv, mb); };
    auto group = [](std::vector<std::string> pvs) { return VolumeGroup{"vg0", std::move(pvs), 0}; };
    auto named = [](std::string name) { return VolumeGroup{std::move(name), {"/dev/sda2"}, 0}; };
    const std::vector<CustomPartition> lvm_rows = {row("/dev/sda1", "/boot"), pv("/dev/sda2", 8192)};
    struct Case {
        const char* what;
        std::vector<CustomPartition> rows;
        std::vector<VolumeGroup> groups;
        std::vector<LogicalVolume> volumes;
        std::uint64_t disk_bytes;
        bool uefi;
        std::vector<ExistingGroup> existing;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        // Every row is a primary partition: MBR has room for four.
        {"four on mbr",
         {row("/dev/sda1", "/"), row("/dev/sda2", "/a"), row("/dev/sda3", "/b"), row("/dev/sda4", "/c", FsType::Ext4, 0)},
         {}, {}, 20 * gib, false, {}, ""},
        {"five on mbr",
         {row("/dev/sda1", "/"), row("/dev/sda2", "/a"), row("/dev/sda3", "/b"), row("/dev/sda4", "/c"),
          row("/dev/sda5", "/d", FsType::Ext4, 0)},
         {}, {}, 20 * gib, false, {}, text("mp_error_mbr_four", {"dev"}, {"/dev/sda5"})},
        {"five on gpt",
         {efi, row("/dev/sda2", "/"), row("/dev/sda3", "/a"), row("/dev/sda4", "/b"), row("/dev/sda5", "/c", FsType::Ext4, 0)},
         {}, {}, 20 * gib, true, {}, ""},
        {"rows over the disk", {row("/dev/sda1", "/", FsType::Ext4, 12000)}, {}, {}, 10 * gib, false, {},
         text("mp_error_too_large", {"need", "have"}, {"12000", "10736"})},
        // 8192 MiB rows become 8192 decimal MB: 7808 MiB of whole extents after LVM's metadata.
        {"volumes as the group holds", {row("/dev/sda1", "/boot"), pv("/dev/sda2", 8192)}, {group({"/dev/sda2"})},
         {volume("root", "vg0", "/", 7808)}, 20 * gib, false, {}, ""},
        {"volumes over what the group holds", {row("/dev/sda1", "/boot"), pv("/dev/sda2", 8192)},
         {group({"/dev/sda2"})}, {volume("root", "vg0", "/", 8192)}, 20 * gib, false, {},
         text("lvm_error_vg_too_small", {"vg", "need", "have"}, {"vg0", "8192", "7808"})},
        {"extents round up", {row("/dev/sda1", "/boot"), pv("/dev/sda2", 8192)}, {group({"/dev/sda2"})},
         {volume("root", "vg0", "/", 7805)}, 20 * gib, false, {},
         ""},
        {"the rest needs an extent", {row("/dev/sda1", "/boot"), pv("/dev/sda2", 8192)}, {group({"/dev/sda2"})},
         {volume("root", "vg0", "/", 7808), volume("home", "vg0", "/home", 0)}, 20 * gib, false, {},
         text("lvm_error_vg_too_small", {"vg", "need", "have"}, {"vg0", "7812", "7808"})},
        {"a group over the rest of the disk", {row("/dev/sda1", "/boot"), pv("/dev/sda2", 0)}, {group({"/dev/sda2"})},
         {volume("root", "vg0", "/", 20000)}, 20 * gib, false, {},
         text("lvm_error_vg_too_small", {"vg", "need", "have"}, {"vg0", "20000", "19500"})},
        // vgcreate refuses a name the machine has; an earlier installation's group on this
        // disk alone is released first.
        {"group name on another disk", {row("/dev/sda1", "/boot"), pv("/dev/sda2", 8192)}, {group({"/dev/sda2"})},
         {volume("root", "vg0", "/", 4096)}, 20 * gib, false, {{"vg0", {"sdb"}}},
         text("lvm_error_vg_name_taken", {"name", "disks"}, {"vg0", "sdb"})},
        {"group name across disks", {row("/dev/sda1", "/boot"), pv("/dev/sda2", 8192)}, {group({"/dev/sda2"})},
         {volume("root", "vg0", "/", 4096)}, 20 * gib, false, {{"vg0", {"sda", "sdc"}}},
         text("lvm_error_vg_name_taken", {"name", "disks"}, {"vg0", "sdc"})},
        {"group name of this disk's earlier installation", {row("/dev/sda1", "/boot"), pv("/dev/sda2", 8192)},
         {group({"/dev/sda2"})}, {volume("root", "vg0", "/", 4096)}, 20 * gib, false,
         {{"vg0", {"sda"}}, {"data", {"sdb"}}}, ""},
        // fstab mounts every FAT32 partition at /boot/efi.
        {"second fat32", {efi, row("/dev/sda2", "/"), row("/dev/sda3", "/data", FsType::Fat32, 512)}, {}, {}, 20 * gib,
         true, {}, text("mp_error_second_efi", {"dev"}, {"/dev/sda3"})},
        {"fat32 volume", {efi, row("/dev/sda2", "/"), pv("/dev/sda3", 4096)}, {group({"/dev/sda3"})},
         {volume("esp2", "vg0", "/esp2", 512, FsType::Fat32)}, 20 * gib, true, {},
         text("lvm_error_lv_fs", {"name", "fs"}, {"esp2", "FAT32 (EFI)"})},
        // Partitions keep to an MBR table's first 2^32 sectors, 2 TiB here: a row's end is the MiB
        // nearest to its MB bound, and a row of the rest of the disk ends at the disk's end. The
        // limit is quoted as the furthest bound the rows may reach: 1 + 1024 + 2197998 MB.
        {"a row up to the MBR table's end", {swap, row("/dev/sda2", "/", FsType::Ext4, 2197998)}, {}, {}, tib3, false,
         {}, ""},
        {"a row past the MBR table's end", {swap, row("/dev/sda2", "/", FsType::Ext4, 2197999)}, {}, {}, tib3, false,
         {}, text("mp_error_mbr_limit", {"dev", "limit"}, {"/dev/sda2", "2199023"})},
        {"the rest of a disk past the MBR table's end", {swap, row("/dev/sda2", "/", FsType::Ext4, 0)}, {}, {}, tib3,
         false, {}, text("mp_error_mbr_limit", {"dev", "limit"}, {"/dev/sda2", "2199023"})},
        // What a BIOS disk past 2 TiB offers is what its table reaches, a MB short of the limit.
        {"rows over a BIOS disk past the MBR table's end", {swap, row("/dev/sda2", "/", FsType::Ext4, 3300000)}, {},
         {}, tib3, false, {}, text("mp_error_too_large", {"need", "have"}, {"3301024", "2199022"})},
        {"the rest of a disk up to the MBR table's end", {swap, row("/dev/sda2", "/", FsType::Ext4, 0)}, {}, {},
         2 * tib, false, {}, ""},
        {"the rest of a large disk on GPT", {efi, row("/dev/sda2", "/", FsType::Ext4, 0)}, {}, {}, tib3, true, {}, ""},
        // lvcreate keeps names for the volumes LVM makes itself; vgcreate refuses what /dev holds.
        {"volume named like a snapshot", lvm_rows, {group({"/dev/sda2"})}, {volume("snapshot0", "vg0", "/")}, 20 * gib,
         false, {}, text("lvm_error_lv_reserved", {"name", "part"}, {"snapshot0", "snapshot"})},
        {"volume named like a move", lvm_rows, {group({"/dev/sda2"})}, {volume("pvmove_root", "vg0", "/")}, 20 * gib,
         false, {}, text("lvm_error_lv_reserved", {"name", "part"}, {"pvmove_root", "pvmove"})},
        {"volume named like thin metadata", lvm_rows, {group({"/dev/sda2"})}, {volume("data_tmeta", "vg0", "/")},
         20 * gib, false, {}, text("lvm_error_lv_reserved", {"name", "part"}, {"data_tmeta", "_tmeta"})},
        {"volume named like a cache volume", lvm_rows, {group({"/dev/sda2"})}, {volume("x_cvol", "vg0", "/")}, 20 * gib,
         false, {}, text("lvm_error_lv_reserved", {"name", "part"}, {"x_cvol", "_cvol"})},
        {"volume named ..", lvm_rows, {group({"/dev/sda2"})}, {volume("..", "vg0", "/")}, 20 * gib, false, {},
         text("lvm_error_lv_name", {"name"}, {".."})},
        {"volume named with snapshot inside", lvm_rows, {group({"/dev/sda2"})}, {volume("my_snapshot", "vg0", "/")},
         20 * gib, false, {}, ""},
        {"group named like a snapshot", lvm_rows, {named("snapshot0")}, {volume("root", "snapshot0", "/")}, 20 * gib,
         false, {}, ""},
        {"group named like an entry of /dev", lvm_rows, {named("disk")}, {volume("root", "disk", "/")}, 20 * gib, false,
         {}, text("lvm_error_vg_in_dev", {"name"}, {"disk"})},
        {"group named like an earlier installation's", lvm_rows, {named("vorna")}, {volume("root", "vorna", "/")},
         20 * gib, false, {{"vorna", {"sda"}}}, ""},
        // The installation makes /dev/sda2 and device-mapper nodes before vgcreate runs.
        {"group named like a partition the layout makes", lvm_rows, {named("sda2")}, {volume("root", "sda2", "/")},
         20 * gib, false, {}, text("lvm_error_vg_in_dev", {"name"}, {"sda2"})},
        {"group named like a partition the layout does not make", lvm_rows, {named("sda3")},
         {volume("root", "sda3", "/")}, 20 * gib, false, {}, ""},
        {"group named like a device-mapper node", lvm_rows, {named("dm-0")}, {volume("root", "dm-0", "/")}, 20 * gib,
         false, {}, text("lvm_error_vg_in_dev", {"name"}, {"dm-0"})},
        {"group named dm-x", lvm_rows, {named("dm-x")}, {volume("root", "dm-x", "/")}, 20 * gib, false, {}, ""},
    };
    // /dev as a live system with udev has it; "vorna" is the directory of an active group.
    const std::set<std::string> dev = {"disk", "mapper", "sda", "vorna"};
    for (const Case& c : cases) {
        GlobalState state;
        state.disks = {DiskInfo{"/dev/sda", "", c.disk_bytes >> 30, c.disk_bytes, {}}};
        state.disk_choice.choose("/dev/sda");
        state.custom_partitions = c.rows;
        state.volume_groups = c.groups;
        state.logical_volumes = c.volumes;
        const auto page = check_manual_layout(state, c.uefi, c.existing, dev);
        LayoutFacts facts;
        facts.is_uefi = c.uefi;
        facts.disk_bytes = c.disk_bytes;
        facts.existing_groups = c.existing;
        facts.dev_entries = dev;
        const auto install = check_custom_layout("/dev/sda", c.rows, c.groups, c.volumes, facts);
        EXPECT_EQ(page ? std::string() : page.error(), c.error) << c.what;
        EXPECT_EQ(install ? std::string() : install.error(), c.error) << c.what;
    }
}

// What the grid shows as a group's size and the dialog checks against is what LVM will give
// it, not the sum of the rows' sizes.
TEST_F(English, GroupRoomIsWhatLvmGives) {
    GlobalState state;
    const std::uint64_t disk = 20ull * 1024 * kMiB;
    state.disks = {DiskInfo{"/dev/sda", "", 20, disk, {}}};
    state.disk_choice.choose("/dev/sda");
    state.custom_partitions = {row("/dev/sda1", "/boot"), row("/dev/sda2", "", FsType::LvmPv, 8192),
                               row("/dev/sda3", "", FsType::LvmPv, 0)};
    const auto vg = make_volume_group("vg0", state.custom_partitions, page_layout_facts(state, false));
    ASSERT_TRUE(vg);
    EXPECT_EQ(vg->size_mb, 7808u + 11688u);
    EXPECT_EQ(group_room_mb(*vg, state, false), vg->size_mb);
    // Without the disk's size the rest of the disk cannot be known: the sum of the rows, as made.
    EXPECT_EQ(make_volume_group("vg0", state.custom_partitions)->size_mb, 8192u);

    state.volume_groups = {*vg};
    NewVolumeFields f;
    f.name = "root";
    f.mount_point = "/";
    f.size = std::to_string(vg->size_mb);
    auto room = [&](const VolumeGroup& g) { return group_room_mb(g, state, false); };
    EXPECT_TRUE(make_logical_volume(state.volume_groups, {}, f, room));
    f.size = std::to_string(vg->size_mb - 3);  // rounds up to the same extents
    EXPECT_TRUE(make_logical_volume(state.volume_groups, {}, f, room));
    f.size = std::to_string(vg->size_mb + 1);
    EXPECT_EQ(make_logical_volume(state.volume_groups, {}, f, room).error(), translate("lvm_lv_error_size"));
}

// Where LVM starts a physical volume's data, as pvcreate is handed it: 1 MiB, or an I/O size
// the disk reports that 1 MiB is no multiple of, when that is larger.
TEST(LvmDataAlignment, AsLvmsOwnDetectionWouldSetIt) {
    const std::pair<sys::DiskGeometry, std::uint64_t> table[] = {
        {{}, kMiB},
        {{4096, 4096, 0, 0}, kMiB},                  // a 4Kn disk
        {{512, 0, 4 * kMiB, 0}, 4 * kMiB},           // a RAID set, many SSDs and USB bridges
        {{512, 64 * 1024, 192 * 1024, 0}, kMiB},     // three 64 KiB chunks: 1 MiB is the larger
        {{512, 3 * kMiB, 0, 0}, 3 * kMiB},           // a minimum I/O size alone counts too
        {{512, 512, 33553920, 0}, 33553920},         // a bridge's 65535 sectors: LVM takes it as it is
    };
    for (const auto& [geometry, bytes] : table)
        EXPECT_EQ(lvm_data_alignment(geometry), bytes) << geometry.optimal_io << " " << geometry.minimum_io;
}

// Rows of 1001, 2047 and 3333 MiB as physical volumes on a 12 GiB disk of a BIOS machine: vgs
// gives 6076 MiB on an ordinary disk, and 6072 MiB on one with a 4 MiB optimal I/O size, where
// the partitions lie on the 4 MiB grain and LVM starts the data 4 MiB in. The grid, the dialog and the check
// before the first job count the same.
TEST_F(English, GroupCapacityIsWhatVgsReportsOnTheDisk) {
    GlobalState state;
    state.custom_partitions = {row("/dev/vda1", "", FsType::LvmPv, 1001), row("/dev/vda2", "", FsType::LvmPv, 2047),
                               row("/dev/vda3", "", FsType::LvmPv, 3333), row("/dev/vda4", "/boot", FsType::Ext4, 0)};
    state.disk_choice.choose("/dev/vda");
    const std::pair<std::uint64_t, std::uint64_t> disks[] = {{0, 6076}, {4 * kMiB, 6072}};
    for (const auto& [optimal_io, capacity] : disks) {
        SCOPED_TRACE(optimal_io);
        state.disks = {DiskInfo{"/dev/vda", "", 12, 12ull << 30, sys::DiskGeometry{512, 512, optimal_io, 0}}};
        const auto vg = make_volume_group("vg0", state.custom_partitions, page_layout_facts(state, false));
        ASSERT_TRUE(vg);
        EXPECT_EQ(vg->size_mb, capacity);
        EXPECT_EQ(group_room_mb(*vg, state, false), capacity);
        state.volume_groups = {*vg};

        NewVolumeFields f;
        f.name = "root";
        f.mount_point = "/";
        f.size = std::to_string(capacity);
        auto room = [&](const VolumeGroup& g) { return group_room_mb(g, state, false); };
        EXPECT_TRUE(make_logical_volume(state.volume_groups, {}, f, room));
        f.size = std::to_string(capacity + 1);
        EXPECT_FALSE(make_logical_volume(state.volume_groups, {}, f, room));

        state.logical_volumes = {volume("root", "vg0", "/", capacity)};
        LayoutFacts facts;
        facts.is_uefi = false;
        facts.disk_bytes = 12ull << 30;
        facts.geometry = state.disks[0].geometry;
        EXPECT_TRUE(check_custom_layout("/dev/vda", state.custom_partitions, state.volume_groups,
                                        state.logical_volumes, facts));
        state.logical_volumes[0].size_mb += kLvmExtentMb;
        EXPECT_EQ(check_custom_layout("/dev/vda", state.custom_partitions, state.volume_groups, state.logical_volumes,
                                      facts)
                      .error(),
                  text("lvm_error_vg_too_small", {"vg", "need", "have"},
                       {"vg0", std::to_string(capacity + kLvmExtentMb), std::to_string(capacity)}));
        EXPECT_FALSE(check_manual_layout(state, false));
    }
}

TEST_F(English, CheckManualLayoutWithoutDiskFacts) {
    // Without a chosen disk the places cannot be checked, without its size the fit cannot.
    GlobalState state;
    state.custom_partitions = {row("/dev/vda7", "/", FsType::Ext4, 1u << 30)};
    EXPECT_TRUE(check_manual_layout(state, false));
    state.disk_choice.choose("/dev/vda");
    EXPECT_FALSE(check_manual_layout(state, false));
    state.custom_partitions[0].device = "/dev/vda1";
    EXPECT_TRUE(check_manual_layout(state, false));  // /dev/vda is not in the disk list
    state.custom_partitions.clear();
    EXPECT_FALSE(manual_layout_complete(state, false));
}

// Next in manual mode follows the validation, not the chosen disk or the plan.
TEST_F(English, ManualNextFollowsTheLayout) {
    PartitionStep step = offline_page();
    GlobalState state;
    state.auto_partition = false;
    EXPECT_FALSE(step.is_complete(state));
    state.disk_choice.choose("/dev/sda");
    state.custom_partitions = {row("/dev/sda1", "/boot/efi", FsType::Fat32, 512), row("/dev/sda2", "/")};
    EXPECT_TRUE(step.is_complete(state));
    state.custom_partitions.pop_back();
    EXPECT_FALSE(step.is_complete(state));  // no root
    state.auto_partition = true;
    EXPECT_FALSE(step.is_complete(state));  // no plan
}

}  // namespace
