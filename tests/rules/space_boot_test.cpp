// What the initramfs and bootloader jobs write after the copy, counted from what the live system
// holds (its images, GRUB's directories) or from the measured defaults, and charged to the mount
// point each file lands on. And for real: a /boot the rule just accepts holds the copy and then
// everything the jobs write, on ext4 with 1 KiB blocks on a loop device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixtures/support/files.h"
#include "fixtures/support/standins.h"
#include "rules/loop_fs.h"
#include "rules/space_boot.h"
#include "rules/source_tally.h"

namespace {

namespace fs = std::filesystem;
using space::BootInstall;
using space::BootWrite;
using space::Entry;
using space::EntryKind;
using space::kMiB;
using sys::BootDir;
using sys::BootEntry;
using sys::BootFiles;

constexpr std::uint64_t kKiB = 1024;

BootDir dir_of(std::vector<std::pair<std::string, std::uint64_t>> files, std::vector<std::string> dirs = {}) {
    BootDir d;
    d.exists = true;
    for (auto& [name, size] : files) d.entries.push_back({name, size, false, true});
    for (auto& name : dirs) d.entries.push_back({name, 0, true, false});
    std::sort(d.entries.begin(), d.entries.end(), [](const BootEntry& a, const BootEntry& b) { return a.name < b.name; });
    for (const auto& e : d.entries) d.name_bytes += e.name.size();
    return d;
}

// The files written, by path, with their sizes; the directories apart.
std::map<std::string, std::uint64_t> files_of(const std::vector<BootWrite>& writes) {
    std::map<std::string, std::uint64_t> out;
    for (const BootWrite& w : writes)
        if (w.entry.kind == EntryKind::File) out[w.path] = w.entry.size;
    return out;
}

// Those outside GRUB's directories: the generators' images and their build trees.
std::map<std::string, std::uint64_t> initramfs_of(const std::vector<BootWrite>& writes) {
    auto all = files_of(writes);
    std::erase_if(all, [](const auto& kv) {
        return kv.first.starts_with("/boot/grub2/") || kv.first.starts_with("/boot/efi/EFI/VornaLinux/");
    });
    return all;
}

const BootWrite* find(const std::vector<BootWrite>& writes, const std::string& path) {
    for (const BootWrite& w : writes)
        if (w.path == path) return &w;
    return nullptr;
}

// ---- the initramfs -----------------------------------------------------------------------

TEST(SpaceBoot, OneNewImagePerKernelBesideTheCopiedOneAndItsBuildTree) {
    const std::string arch_presets =
        "# mkinitcpio preset file for the 'linux' package\n"
        "ALL_kver=\"/boot/vmlinuz-linux\"\n"
        "PRESETS=('default' 'fallback')\n"
        "#default_config=\"/etc/mkinitcpio.conf\"\n"
        "default_image=\"/boot/initramfs-linux.img\"\n"
        "  fallback_image='/boot/initramfs-linux-fallback.img'\n"
        "fallback_options=\"-S autodetect\"\n"
        "unused_image=\"/boot/never.img\"\n";
    struct Case {
        const char* what;
        std::vector<std::string> kernels;
        std::vector<std::string> generators;
        std::vector<std::pair<std::string, std::uint64_t>> boot;
        std::vector<std::string> presets;
        std::map<std::string, std::uint64_t> expected;
    };
    const std::uint64_t d = space::kDefaultInitramfsBytes, k = space::kInitramfsStagingFactor;
    const Case cases[] = {
        {"a kernel with its image under Debian's name: dracut writes Fedora's beside it",
         {"6.1.0-18-amd64"}, {"dracut"}, {{"initrd.img-6.1.0-18-amd64", 30 * kMiB}, {"vmlinuz-6.1.0-18-amd64", 8 * kMiB}}, {},
         {{"/boot/initramfs-6.1.0-18-amd64.img", 30 * kMiB}, {"/var/tmp/initramfs-build", 30 * kMiB * k}}},
        {"a kernel without an image of its own: the largest image there is",
         {"6.1.0", "6.5.0"}, {"mkinitramfs"}, {{"initramfs-6.1.0.img", 20 * kMiB}, {"initrd-6.0.0", 25 * kMiB}}, {},
         {{"/boot/initramfs-6.1.0.img", 20 * kMiB}, {"/boot/initramfs-6.5.0.img", 25 * kMiB},
          {"/var/tmp/initramfs-build", 25 * kMiB * k}}},
        {"no image at all: the default per kernel",
         {"6.1.0", "6.5.0"}, {"dracut"}, {{"vmlinuz-6.1.0", 8 * kMiB}}, {},
         {{"/boot/initramfs-6.1.0.img", d}, {"/boot/initramfs-6.5.0.img", d}, {"/var/tmp/initramfs-build", d * k}}},
        {"no generator the job knows: counted as for dracut",
         {"6.1.0"}, {}, {}, {}, {{"/boot/initramfs-6.1.0.img", d}, {"/var/tmp/initramfs-build", d * k}}},
        {"no kernel: nothing", {}, {"dracut"}, {{"initrd.img", 9 * kMiB}}, {}, {}},
        {"mkinitcpio: each preset's image, the missing fallback as the largest image",
         {"6.9.1-arch1-1"}, {"mkinitcpio"}, {{"initramfs-linux.img", 15 * kMiB}, {"vmlinuz-linux", 12 * kMiB}}, {arch_presets},
         {{"/boot/initramfs-linux.img", 15 * kMiB}, {"/boot/initramfs-linux-fallback.img", 15 * kMiB},
          {"/tmp/initramfs-build", 15 * kMiB * k}}},
        {"mkinitcpio: a unified image, and a path made of variables left out",
         {}, {"mkinitcpio"}, {}, {"PRESETS=(default)\ndefault_image=\"${ALL_kver%/*}/initramfs.img\"\n"
                                   "default_uki=/boot/efi/EFI/Linux/arch-linux.efi\n"},
         {{"/boot/efi/EFI/Linux/arch-linux.efi", d}, {"/tmp/initramfs-build", d * k}}},
        {"mkinitcpio without a preset it can read: counted per kernel, as for dracut",
         {"6.9.1"}, {"mkinitcpio"}, {}, {"PRESETS=()\n"},
         {{"/boot/initramfs-6.9.1.img", d}, {"/var/tmp/initramfs-build", d * k}}},
        {"dracut and mkinitcpio: the one that writes more",
         {"6.9.1"}, {"dracut", "mkinitcpio"}, {{"initramfs-linux.img", 15 * kMiB}}, {arch_presets},
         {{"/boot/initramfs-linux.img", 15 * kMiB}, {"/boot/initramfs-linux-fallback.img", 15 * kMiB},
          {"/tmp/initramfs-build", 15 * kMiB * k}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BootFiles live;
        live.kernels = c.kernels;
        live.generators = c.generators;
        live.mkinitcpio_presets = c.presets;
        live.dirs["/boot"] = dir_of(c.boot);
        EXPECT_EQ(initramfs_of(space::boot_writes(live, {false, false})), c.expected);
    }
}

// ---- GRUB --------------------------------------------------------------------------------

// A live system with GRUB's files for both platforms, as Debian lays them out.
BootFiles live_with_grub() {
    BootFiles live;
    live.dirs["/boot"] = dir_of({});
    live.dirs["/usr/lib/grub/i386-pc"] =
        dir_of({{"ext2.mod", 6000}, {"normal.mod", 20000}, {"fs.lst", 100}, {"modinfo.sh", 2500}, {"boot.img", 512},
                {"efiemu32.o", 7600}, {"kernel.img", 30000}, {"lnxboot.img", 1000}, {"config.h", 500},
                {"grub-bios-setup", 900}});
    live.dirs["/usr/lib/grub/x86_64-efi"] = dir_of({{"ext2.mod", 7000}, {"command.lst", 200}, {"kernel.img", 40000}}, {"monolithic"});
    live.dirs["/usr/share/grub"] = dir_of({{"unicode.pf2", 2392304}, {"ascii.pf2", 5004}});
    live.grub_locales = {{"de.mo", 190000, false, true}, {"tr.mo", 90000, false, true}};
    return live;
}

TEST(SpaceBoot, GrubsFilesForEachPlatform) {
    const BootFiles live = live_with_grub();
    const std::map<std::string, std::uint64_t> common = {
        {"/boot/grub2/fonts/unicode.pf2", 2392304}, {"/boot/grub2/locale/de.mo", 190000},
        {"/boot/grub2/locale/tr.mo", 90000},        {"/boot/grub2/grubenv", 1024},
        {"/boot/grub2/grub.cfg.new", 64 * kKiB},   {"/boot/grub2/grub.cfg", 64 * kKiB},
    };
    const auto pc = [](std::uint64_t core) {
        return std::map<std::string, std::uint64_t>{
            {"/boot/grub2/i386-pc/ext2.mod", 6000},   {"/boot/grub2/i386-pc/normal.mod", 20000},
            {"/boot/grub2/i386-pc/fs.lst", 100},      {"/boot/grub2/i386-pc/modinfo.sh", 2500},
            {"/boot/grub2/i386-pc/boot.img", 512},    {"/boot/grub2/i386-pc/efiemu32.o", 7600},
            {"/boot/grub2/i386-pc/core.img", core},   {"/boot/grub2/i386-pc/load.cfg", 4 * kKiB}};
    };
    const auto efi = [](std::uint64_t core) {
        return std::map<std::string, std::uint64_t>{
            {"/boot/grub2/x86_64-efi/ext2.mod", 7000}, {"/boot/grub2/x86_64-efi/command.lst", 200},
            {"/boot/grub2/x86_64-efi/core.efi", core}, {"/boot/grub2/x86_64-efi/grub.efi", core},
            {"/boot/grub2/x86_64-efi/load.cfg", 4 * kKiB}, {"/boot/efi/EFI/VornaLinux/grubx64.efi", core}};
    };
    struct Case {
        const char* what;
        BootInstall install;
        std::map<std::string, std::uint64_t> platform;
    };
    const Case cases[] = {
        {"BIOS: the modules, lists, emulators and boot sector, and the core image", {false, false}, pc(96 * kKiB)},
        {"BIOS through LUKS: a larger core image", {false, true}, pc(128 * kKiB)},
        {"UEFI: the image twice in /boot and once as the loader", {true, false}, efi(384 * kKiB)},
        {"UEFI through LUKS", {true, true}, efi(512 * kKiB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto expected = common;
        expected.insert(c.platform.begin(), c.platform.end());
        EXPECT_EQ(files_of(space::boot_writes(live, c.install)), expected);
    }
}

TEST(SpaceBoot, TheSecureBootSetFromTheLiveSystemsShim) {
    BootFiles live = live_with_grub();
    live.dirs["/usr/lib/shim"] = dir_of({{"shimx64.efi.signed", 1048504}, {"shimx64.efi", 1029134},
                                         {"mmx64.efi.signed", 877992}, {"fbx64.efi.signed", 118832}, {"BOOTX64.CSV", 108}});
    live.dirs["/usr/lib/grub/x86_64-efi-signed"] = dir_of({{"grubx64.efi.signed", 4183488}});
    auto efi = files_of(space::boot_writes(live, {true, false}));
    std::erase_if(efi, [](const auto& kv) { return !kv.first.starts_with("/boot/efi/"); });
    EXPECT_EQ(efi, (std::map<std::string, std::uint64_t>{
                       {"/boot/efi/EFI/VornaLinux/shimx64.efi", 1048504}, {"/boot/efi/EFI/VornaLinux/mmx64.efi", 877992},
                       {"/boot/efi/EFI/VornaLinux/fbx64.efi", 118832},   {"/boot/efi/EFI/VornaLinux/BOOTX64.CSV", 108},
                       {"/boot/efi/EFI/VornaLinux/grub.cfg", 4 * kKiB},  {"/boot/efi/EFI/VornaLinux/grubx64.efi", 4183488}}));
}

TEST(SpaceBoot, DefaultsWhereTheLiveSystemLacksGrubsFiles) {
    BootFiles live;
    for (const bool uefi : {false, true}) {
        SCOPED_TRACE(uefi ? "UEFI" : "BIOS");
        const auto files = files_of(space::boot_writes(live, {uefi, false}));
        const std::string platform = uefi ? "/boot/grub2/x86_64-efi/" : "/boot/grub2/i386-pc/";
        std::uint64_t modules = 0, module_bytes = 0, locales = 0, locale_bytes = 0;
        for (const auto& [path, size] : files) {
            if (path.starts_with(platform + "module-")) ++modules, module_bytes += size;
            if (path.starts_with("/boot/grub2/locale/")) ++locales, locale_bytes += size;
        }
        // Above the measured 287 (BIOS) or 275 (UEFI) files of 1.95 or 2.63 MB.
        EXPECT_EQ(modules, 384u);
        EXPECT_GE(module_bytes, uefi ? 4 * kMiB - 384 : 3 * kMiB - 384);
        // Above the 41 files of 4.38 MB measured, and the font's 2.39 MB.
        EXPECT_EQ(locales, 56u);
        EXPECT_GE(locale_bytes, 6 * kMiB - 56);
        EXPECT_EQ(files.at("/boot/grub2/fonts/unicode.pf2"), 3 * kMiB);
    }
}

// A live system that already boots with GRUB: its copied files are overwritten in place, and only
// what is new or larger takes room.
TEST(SpaceBoot, WhatTheCopyAlreadyHoldsIsOverwrittenInPlace) {
    BootFiles live = live_with_grub();
    live.dirs["/boot"] = dir_of({}, {"grub2"});
    live.dirs["/boot/grub2"] = dir_of({{"grubenv", 1024}, {"grub.cfg", 100 * kKiB}}, {"i386-pc"});
    live.dirs["/boot/grub2/i386-pc"] = dir_of({{"ext2.mod", 6000}, {"core.img", 30000}});
    const auto writes = space::boot_writes(live, {false, false});

    const BootWrite* module = find(writes, "/boot/grub2/i386-pc/ext2.mod");
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(module->replaced);
    EXPECT_EQ(module->replaced->size, 6000u);
    const BootWrite* core = find(writes, "/boot/grub2/i386-pc/core.img");
    ASSERT_TRUE(core && core->replaced);
    EXPECT_EQ(core->replaced->size, 30000u);
    EXPECT_EQ(find(writes, "/boot/grub2/grubenv"), nullptr);
    // grub.cfg.new is a name of its own beside the menu while it is copied over the old one.
    const BootWrite* cfg = find(writes, "/boot/grub2/grub.cfg.new");
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->entry.size, 116 * kKiB);
    EXPECT_FALSE(cfg->replaced);
    const BootWrite* menu = find(writes, "/boot/grub2/grub.cfg");
    ASSERT_TRUE(menu && menu->replaced);
    EXPECT_EQ(menu->entry.size, 116 * kKiB);
    EXPECT_EQ(menu->replaced->size, 100 * kKiB);

    // Charged on a 1 KiB-block /boot: the module of the same size costs nothing more, the larger
    // core image only its growth, and neither an inode.
    const std::vector<space::Mount> mounts = {{"/", FsType::Ext4, 20ULL << 30}, {"/boot", FsType::Ext4, 300 * kMiB}};
    const space::NewFs boot = space::new_fs(mounts[1]);
    std::vector<space::Need> same, grown;
    space::add_boot_writes(mounts, {*module}, same);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].bytes, 0u);
    EXPECT_EQ(same[0].inodes, 0u);
    space::add_boot_writes(mounts, {*core}, grown);
    EXPECT_EQ(grown[0].bytes, space::entry_cost(boot, core->entry).bytes - space::entry_cost(boot, *core->replaced).bytes);
    EXPECT_EQ(grown[0].inodes, 0u);
    BootWrite shrunk{"/boot/grub2/i386-pc/x.mod", {EntryKind::File, 100, 0, 0}, Entry{EntryKind::File, 90000, 0, 0}};
    std::vector<space::Need> none;
    space::add_boot_writes(mounts, {shrunk}, none);
    EXPECT_EQ(none[0].bytes, 0u) << "a smaller file frees room, it never takes a negative share";
}

// The directories the jobs make or fill: a new one holds all its names and is a name in its
// parent; an existing one is charged only what the new names add.
TEST(SpaceBoot, DirectoriesGrowByTheNamesWrittenIntoThem) {
    BootFiles live = live_with_grub();
    live.kernels = {"6.1.0"};
    live.generators = {"dracut"};
    live.dirs["/boot"] = dir_of({{"vmlinuz-6.1.0", 8 * kMiB}, {"initrd.img-6.1.0", 30 * kMiB}});
    live.dirs["/boot/grub2"] = BootDir{};
    live.dirs["/boot/grub2/i386-pc"] = BootDir{};
    live.dirs["/boot/grub2/fonts"] = BootDir{};
    live.dirs["/boot/grub2/locale"] = BootDir{};
    const auto writes = space::boot_writes(live, {false, false});

    const BootWrite* boot = find(writes, "/boot");
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot->entry.kind, EntryKind::Directory);
    // Two names were there; the new image and grub2 come in.
    EXPECT_EQ(boot->entry.names, 4u);
    EXPECT_EQ(boot->entry.name_bytes, 13u + 16u + 19u + 5u);
    ASSERT_TRUE(boot->replaced);
    EXPECT_EQ(boot->replaced->names, 2u);
    const BootWrite* grub = find(writes, "/boot/grub2");
    ASSERT_NE(grub, nullptr);
    EXPECT_FALSE(grub->replaced);
    EXPECT_EQ(grub->entry.names, 6u);  // i386-pc, fonts, locale, grubenv, grub.cfg.new, grub.cfg
    const BootWrite* modules = find(writes, "/boot/grub2/i386-pc");
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(modules->entry.names, 8u);
    // Directories that were not read (the generators' temporary one) are left as they are.
    EXPECT_EQ(find(writes, "/var/tmp"), nullptr);
}

// ---- charging ----------------------------------------------------------------------------

TEST(SpaceBoot, EachWriteGoesToTheDeepestMountPointAboveIt) {
    const space::Mount root{"/", FsType::Ext4, 20ULL << 30}, boot{"/boot", FsType::Ext4, 300 * kMiB},
        esp{"/boot/efi", FsType::Fat32, 256 * kMiB}, bootx{"/bootx", FsType::Xfs, 1ULL << 30};
    const Entry image{EntryKind::File, 1000000, 0, 0}, loader{EntryKind::File, 400000, 0, 0},
        tree{EntryKind::File, 150 * kMiB, 0, 0};
    const std::vector<BootWrite> writes = {{"/boot/initramfs-6.1.0.img", image, std::nullopt},
                                           {"/boot/efi/EFI/VornaLinux/grubx64.efi", loader, std::nullopt},
                                           {"/var/tmp/initramfs-build", tree, std::nullopt}};
    const auto cost = [](const space::Mount& m, const Entry& e) { return space::entry_cost(space::new_fs(m), e).bytes; };

    // /boot/efi had no share of the copy; it gets one. "/" keeps what the walk gave it.
    std::vector<space::Need> needs = {{"/", 5000, 0, 10}, {"/boot", 0, 0, 0}};
    space::add_boot_writes({root, bootx, boot, esp}, writes, needs);
    ASSERT_EQ(needs.size(), 3u);
    EXPECT_EQ(needs[0].bytes, 5000 + cost(root, tree));
    EXPECT_EQ(needs[0].inodes, 11u);
    EXPECT_EQ(needs[1].bytes, cost(boot, image));
    EXPECT_EQ(needs[2].mount_point, "/boot/efi");
    EXPECT_EQ(needs[2].bytes, cost(esp, loader));
    EXPECT_EQ(needs[2].bytes % space::new_fs(esp).block, 0u) << "whole clusters of the FAT";

    // Without a /boot of its own, everything lands on the root (never on "/bootx").
    std::vector<space::Need> one;
    space::add_boot_writes({bootx, root}, writes, one);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].mount_point, "/");
    EXPECT_EQ(one[0].bytes, cost(root, image) + cost(root, loader) + cost(root, tree));
    EXPECT_EQ(one[0].inodes, 3u);
}

// ---- for real ----------------------------------------------------------------------------

// A live system's /boot and GRUB's files for BIOS, sized as a small real one (a few MiB).
void make_live_system(const fs::path& s) {
    std::mt19937_64 rng(38);
    auto write = [&](const fs::path& p, std::uint64_t n) { spacetest::write_bytes(p, n, rng); };
    write(s / "boot/vmlinuz-6.1.0-test", 2 * kMiB + 12345);
    write(s / "boot/initrd.img-6.1.0-test", 3 * kMiB + 777);
    write(s / "boot/config-6.1.0-test", 260000);
    write(s / "boot/System.map-6.1.0-test", 83);
    testsupport::put(s / "usr/lib/modules/6.1.0-test/modules.dep", "kernel/x.ko:\n");
    testsupport::put(s / "usr/sbin/dracut", "#!/bin/sh\n");
    // 290 modules from a few hundred bytes to 60 KB, as GRUB's are, and what grub-install leaves.
    for (int i = 0; i < 290; ++i) write(s / ("usr/lib/grub/i386-pc/m" + std::to_string(i) + ".mod"), 300 + rng() % (i % 10 ? 9000 : 60000));
    for (const char* lst : {"command.lst", "crypto.lst", "fs.lst", "moddep.lst", "partmap.lst", "parttool.lst",
                            "terminal.lst", "video.lst", "fdt.lst"})
        write(s / "usr/lib/grub/i386-pc" / lst, 100 + rng() % 5000);
    write(s / "usr/lib/grub/i386-pc/modinfo.sh", 2575);
    write(s / "usr/lib/grub/i386-pc/boot.img", 512);
    write(s / "usr/lib/grub/i386-pc/efiemu32.o", 7616);
    write(s / "usr/lib/grub/i386-pc/efiemu64.o", 10120);
    write(s / "usr/lib/grub/i386-pc/kernel.img", 30000);
    write(s / "usr/share/grub/unicode.pf2", 2392304);
    for (const char* lang : {"de", "tr", "fr", "pl", "uk"})
        write(s / "usr/share/locale" / lang / "LC_MESSAGES/grub.mo", 100000 + rng() % 90000);
}

// The jobs' writes done as the tools do them: the new image beside the copied one; grub-install's
// files (its core image at the largest size measured, with LUKS2 and LVM); the menu written as
// grub.cfg.new and copied over grub.cfg, into `boot` (the target's /boot). Each write that fails,
// with why.
std::string write_as_the_jobs_do(const fs::path& live, const fs::path& boot) {
    std::mt19937_64 rng(5);
    std::error_code ec;
    auto write = [&](const fs::path& p, std::uint64_t n) -> std::string {
        fs::create_directories(p.parent_path(), ec);
        if (ec) return p.string() + ": " + ec.message();
        std::string data(n, '\0');
        for (auto& c : data) c = static_cast<char>(rng());
        FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) return p.string() + ": cannot create";
        const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
        const bool closed = std::fclose(f) == 0;
        return ok && closed ? "" : p.string() + ": write failed";
    };
    auto copy = [&](const fs::path& from, const fs::path& to) -> std::string {
        fs::create_directories(to.parent_path(), ec);
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        return ec ? to.string() + ": " + ec.message() : "";
    };
    std::vector<std::string> failures;
    auto check = [&](std::string why) { if (!why.empty()) failures.push_back(why); };
    check(write(boot / "initramfs-6.1.0-test.img", fs::file_size(live / "boot/initrd.img-6.1.0-test")));
    for (const auto& e : fs::directory_iterator(live / "usr/lib/grub/i386-pc")) {
        const std::string name = e.path().filename().string();
        if (name == "kernel.img" || name == "fdt.lst") continue;
        check(copy(e.path(), boot / "grub2/i386-pc" / name));
    }
    check(write(boot / "grub2/i386-pc/core.img", 99998));
    check(write(boot / "grub2/i386-pc/load.cfg", 84));
    check(copy(live / "usr/share/grub/unicode.pf2", boot / "grub2/fonts/unicode.pf2"));
    for (const char* lang : {"de", "tr", "fr", "pl", "uk"})
        check(copy(live / "usr/share/locale" / lang / "LC_MESSAGES/grub.mo", boot / "grub2/locale" / (std::string(lang) + ".mo")));
    check(write(boot / "grub2/grubenv", 1024));
    check(write(boot / "grub2/grub.cfg.new", 24 * kKiB));
    check(copy(boot / "grub2/grub.cfg.new", boot / "grub2/grub.cfg"));
    fs::remove(boot / "grub2/grub.cfg.new", ec);
    std::string all;
    for (const auto& f : failures) all += f + "\n";
    return all;
}

// The smallest /boot, in whole MiB, that the rule lets the copy and the jobs' writes go onto
// (the copy alone, without `live`).
std::uint64_t smallest_accepted_boot_mib(const std::string& source, const BootFiles* live, std::uint64_t lo,
                                         std::uint64_t hi) {
    auto accepted = [&](std::uint64_t mib) {
        const std::vector<space::Mount> mounts = {{"/", FsType::Ext4, 20ULL << 30}, {"/boot", FsType::Ext4, mib * kMiB}};
        std::vector<space::TallyTarget> targets;
        for (const auto& m : mounts) targets.push_back({m.mount_point, space::new_fs(m)});
        const auto tally = space::tally_source(source, targets);
        if (!tally) return false;
        const auto needs = live ? space::needs_with_boot_writes(mounts, tally->needs, *live, {false, true}) : tally->needs;
        return !space::first_shortfall(mounts, needs);
    };
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (accepted(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// The copy of /boot onto a fresh ext4 of `mib` as the copy job's rsync makes it, then the jobs'
// writes: what failed, and the space left.
struct BootRun {
    std::string failures;
    std::uint64_t spare = 0;
    std::uint32_t block = 0;
};
BootRun copy_and_write(const fs::path& work, const fs::path& live, std::uint64_t mib) {
    BootRun run;
    spacetest::LoopFs loop(work, FsType::Ext4, mib * kMiB);
    if (!loop.ok()) {
        run.failures = loop.error();
        return run;
    }
    const auto r = spacetest::run_c("rsync", {"-aAXH", (live / "boot").string() + "/", loop.mount_point().string()});
    if (!r.success()) run.failures = "rsync: " + r.err;
    run.failures += write_as_the_jobs_do(live, loop.mount_point());
    const struct statvfs s = loop.stats();
    run.spare = (s.f_bfree - std::min<std::uint64_t>(s.f_bfree, loop.ext4_reserved_clusters())) * s.f_bsize;
    run.block = static_cast<std::uint32_t>(s.f_bsize);
    return run;
}

TEST(SpaceBoot, ABootTheRuleJustAcceptsHoldsTheCopyAndWhatTheJobsWrite) {
    if (!spacetest::have_program("rsync")) GTEST_SKIP() << "rsync is not installed";
    if (const auto why = spacetest::loop_devices_unusable()) GTEST_SKIP() << *why;
    testsupport::TempDir dir;
    const fs::path live = dir.path() / "live";
    make_live_system(live);
    const BootFiles files = sys::read_boot_files(live.string());

    const std::uint64_t mib = smallest_accepted_boot_mib(live.string(), &files, 8, 512);
    fs::create_directories(dir.path() / "edge");
    const BootRun edge = copy_and_write(dir.path() / "edge", live, mib);
    EXPECT_EQ(edge.failures, "") << "on a /boot of " << mib << " MiB";
    EXPECT_EQ(edge.block, 1024u);
    std::printf("[ calibration ] /boot of %llu MiB (1 KiB blocks): %.2f MiB spare after the copy and the jobs' writes\n",
                static_cast<unsigned long long>(mib), double(edge.spare) / kMiB);
    // The rule's slack and the defaults' margins (the core image, grub.cfg), nothing more.
    EXPECT_LE(edge.spare, mib * kMiB * 3 / 100 + 3 * kMiB) << "the rule asks for much more than the jobs write";

    // The /boot the copy alone would have been given cannot take the jobs' writes.
    const std::uint64_t copy_only = smallest_accepted_boot_mib(live.string(), nullptr, 8, 512);
    ASSERT_LT(copy_only, mib);
    fs::create_directories(dir.path() / "copy-only");
    EXPECT_NE(copy_and_write(dir.path() / "copy-only", live, copy_only).failures, "") << copy_only << " MiB";
}

}  // namespace
