// What the live system holds for the initramfs and bootloader jobs, read from a fixture tree:
// its kernels, generators, presets, GRUB's translations and the directories the jobs write
// from and into, every path resolved inside the source.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/support/files.h"
#include "fixtures/support/standins.h"
#include "sys/boot_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::put;

std::vector<std::string> names(const sys::BootDir& d) {
    std::vector<std::string> out;
    for (const auto& e : d.entries) out.push_back(e.name);
    return out;
}

TEST(BootFiles, ReadsTheKernelsGeneratorsPresetsAndTranslations) {
    testsupport::TempDir tmp;
    const fs::path s = tmp.path() / "live";
    // Merged /usr: lib is a link, and the same module trees must count once.
    put(s / "usr/lib/modules/6.1.0-18-amd64/modules.dep", "");
    put(s / "usr/lib/modules/6.5.0-1-amd64/modules.dep.bin", "");
    // A tree without its dependency list, with a kernel image: the generators build for it.
    put(s / "usr/lib/modules/6.0.0-old/kernel/x.ko", "k");
    put(s / "boot/vmlinuz-6.0.0-old", std::string(100, 'v'));
    // A leftover tree (modules of a removed kernel) with neither: no image is made for it.
    put(s / "usr/lib/modules/5.10.0-gone/updates/dkms.ko", "k");
    // Images named after a package or a rescue entry have no tree of their own.
    put(s / "boot/vmlinuz-linux", "v");
    put(s / "boot/vmlinuz-0-rescue-0123abcd", "v");
    fs::create_symlink("usr/lib", s / "lib");
    // The generators, one of them as a link into /usr.
    put(s / "usr/bin/dracut", "#!/bin/sh\n");
    fs::create_directories(s / "sbin");
    fs::create_symlink("/usr/bin/mkinitcpio", s / "sbin/mkinitcpio");
    put(s / "usr/bin/mkinitcpio", "#!/bin/sh\n");
    put(s / "etc/mkinitcpio.d/linux.preset", "PRESETS=('default')\ndefault_image=\"/boot/initramfs-linux.img\"\n");
    put(s / "etc/mkinitcpio.d/linux.preset.pacsave", "PRESETS=('old')\n");
    // Translations under GRUB's two domain names; the larger where a language has both.
    put(s / "usr/share/locale/de/LC_MESSAGES/grub.mo", std::string(300, 'd'));
    put(s / "usr/share/locale/tr/LC_MESSAGES/grub.mo", std::string(200, 't'));
    put(s / "usr/share/locale/tr/LC_MESSAGES/grub2.mo", std::string(250, 't'));
    put(s / "usr/share/locale/fr/LC_MESSAGES/coreutils.mo", "x");

    const sys::BootFiles f = sys::read_boot_files(s.string());
    EXPECT_EQ(f.kernels, (std::vector<std::string>{"6.0.0-old", "6.1.0-18-amd64", "6.5.0-1-amd64"}));
    EXPECT_EQ(f.generators, (std::vector<std::string>{"dracut", "mkinitcpio"}));
    EXPECT_TRUE(f.has_generator("dracut"));
    EXPECT_FALSE(f.has_generator("mkinitramfs"));
    ASSERT_EQ(f.mkinitcpio_presets.size(), 1u);
    EXPECT_EQ(f.mkinitcpio_presets[0].rfind("PRESETS=('default')", 0), 0u);
    ASSERT_EQ(f.grub_locales.size(), 2u);
    EXPECT_EQ(f.grub_locales[0], (sys::BootEntry{"de.mo", 300, false, true}));
    EXPECT_EQ(f.grub_locales[1], (sys::BootEntry{"tr.mo", 250, false, true}));
}

TEST(BootFiles, ReadsTheDirectoriesWithSizesAndNames) {
    testsupport::TempDir tmp;
    const fs::path s = tmp.path() / "live";
    put(s / "boot/initrd.img-6.1.0", std::string(4096, 'i'));
    put(s / "boot/grub2/grub.cfg", "menuentry\n");
    fs::create_directories(s / "boot/grub2/i386-pc");
    fs::create_symlink("initrd.img-6.1.0", s / "boot/initrd.img");
    put(s / "usr/lib/grub/i386-pc/ext2.mod", std::string(5000, 'm'));

    const sys::BootFiles f = sys::read_boot_files(s.string());
    const sys::BootDir& boot = f.dir("/boot");
    ASSERT_TRUE(boot.exists);
    EXPECT_EQ(names(boot), (std::vector<std::string>{"grub2", "initrd.img", "initrd.img-6.1.0"}));
    EXPECT_EQ(boot.name_bytes, 5u + 10u + 16u);
    ASSERT_NE(boot.find("initrd.img-6.1.0"), nullptr);
    EXPECT_EQ(*boot.find("initrd.img-6.1.0"), (sys::BootEntry{"initrd.img-6.1.0", 4096, false, true}));
    // A link is a name of the directory, never a file with its target's size.
    EXPECT_EQ(*boot.find("initrd.img"), (sys::BootEntry{"initrd.img", 0, false, false}));
    EXPECT_TRUE(boot.find("grub2")->directory);
    EXPECT_EQ(boot.find("vmlinuz"), nullptr);
    EXPECT_TRUE(f.dir("/boot/grub2/i386-pc").exists);
    EXPECT_TRUE(f.dir("/boot/grub2/i386-pc").entries.empty());
    EXPECT_FALSE(f.dir("/boot/efi").exists);
    EXPECT_FALSE(f.dir("/not/read").exists);
    EXPECT_EQ(f.dir("/usr/lib/grub/i386-pc").find("ext2.mod")->size, 5000u);
    EXPECT_TRUE(f.kernels.empty());
}

// The source's absolute links lead into the source, as they will in the installed system, and
// never onto this machine's own files.
TEST(BootFiles, AbsoluteLinksStayInsideTheSource) {
    testsupport::TempDir tmp;
    const fs::path s = tmp.path() / "live";
    put(s / "opt/grub/i386-pc/normal.mod", std::string(700, 'n'));
    fs::create_directories(s / "usr/lib/grub");
    fs::create_symlink("/opt/grub/i386-pc", s / "usr/lib/grub/i386-pc");
    // On this machine /etc and /usr/share/locale are full; in the source they are not there.
    fs::create_directories(s / "usr/share");
    fs::create_symlink("/etc", s / "boot");
    fs::create_symlink("/usr/share/locale", s / "usr/share/locale");
    fs::create_symlink("/../../../../../../etc", s / "usr/share/grub");

    const sys::BootFiles f = sys::read_boot_files(s.string());
    EXPECT_EQ(names(f.dir("/usr/lib/grub/i386-pc")), (std::vector<std::string>{"normal.mod"}));
    EXPECT_FALSE(f.dir("/boot").exists);
    EXPECT_FALSE(f.dir("/usr/share/grub").exists);
    EXPECT_TRUE(f.grub_locales.empty());
}

TEST(BootFiles, AMissingSourceHoldsNothing) {
    testsupport::TempDir tmp;
    const sys::BootFiles f = sys::read_boot_files((tmp.path() / "gone").string());
    EXPECT_TRUE(f.kernels.empty());
    EXPECT_TRUE(f.generators.empty());
    EXPECT_FALSE(f.dir("/boot").exists);
}

}  // namespace
