// The whole automatic queue in demo mode, with the real waits: it must reach Done, write the
// new system's configuration below the target root, and start no program but the final lazy
// unmounts. PATH holds nothing but recording stand-ins, so a real program could not even start,
// and any call of a known one would be recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "e2e_support.h"
#include "fixtures/support/files.h"
#include "fixtures/support/standins.h"
#include "jobs/builders.h"
#include "jobs/helpers.h"

namespace {

namespace fs = std::filesystem;
using e2e::read;

using testsupport::put;

TEST(E2eInstall, DemoRunOfTheWholeAutomaticQueue) {
    testsupport::DemoModeGuard demo_guard(false);
    jobs::set_sleeper({});  // the real waits

    testsupport::TempDir tmp;
    const fs::path target = tmp.path() / "target";
    const fs::path source = tmp.path() / "live";
    fs::create_directories(target);
    fs::create_directories(source);

    // The copy only pretends in demo mode; these stand for what a copied live system brings
    // along that the jobs read or remove.
    put(target / "etc/group", "root:x:0:\nusers:x:100:\npnp:x:101:\ndisk:x:6:\naudio:x:29:\nvideo:x:44:\n"
                                "power:x:102:\ndialout:x:20:\nlp:x:7:\nlpadmin:x:103:\ncdrom:x:24:\nfloppy:x:25:\n"
                                "adm:x:4:wheel\n");
    put(target / "etc/locale.gen", "# en_US.UTF-8 UTF-8\n#tr_TR.UTF-8 UTF-8\n");
    put(target / "etc/default/grub", "GRUB_TIMEOUT=10\nGRUB_DISTRIBUTOR=\"Vorna\"\nGRUB_CMDLINE_LINUX=\"\"\n");
    put(target / "run/livemedia/squashfs.img", "live\n");
    put(target / "var/cache/vorna/packages/old.pkg", "pkg\n");
    put(target / "usr/share/applications/molvar.desktop", "[Desktop Entry]\n");
    put(target / "usr/share/applications/molvar-bin.desktop", "[Desktop Entry]\n");
    put(target / "usr/share/applications/files.desktop", "[Desktop Entry]\n");

    // Every program a job or helper could start, recording, and nothing else on PATH.
    testsupport::Standins standins;
    for (const char* p : {"lsblk", "swapoff", "umount", "partprobe", "blockdev", "udevadm", "parted", "mkfs.fat",
                          "mkfs.ext4", "mkswap", "swapon", "cryptsetup", "mount", "mkdir", "rsync", "blkid",
                          "chroot", "chmod", "sh"})
        standins.add(p);
    ::setenv("PATH", standins.dir().c_str(), 1);  // Standins puts the old PATH back

    // A UEFI plan with an encrypted root: everything the real-disk test cannot do here.
    PartitionPlan plan;
    plan.disk = "/dev/nvme9n1";  // no such disk: nothing here may reach one anyway
    plan.luks_password = e2e::kSentinel;
    plan.efi_mb = 512;
    plan.swap_mb = 2048;
    plan.root_mb = 60000;
    plan.table_type = PartitionTableType::Gpt;
    plan.encrypt = true;

    InstallSettings s;
    s.target_root = target.string();
    s.source_dir = source.string() + "/";
    s.locale = "tr_TR.UTF-8";
    s.timezone = "Europe/Istanbul";
    s.username = "ayla";
    s.user_password = e2e::kSentinel;
    s.hostname = "vorna-demo";
    s.keyboard_layout = "tr";
    s.keyboard_variant = "f";
    s.grub_password = e2e::kSentinel;
    s.kernel_params = "quiet splash";
    s.root_password = e2e::kSentinel;
    s.display_manager = "lightdm";
    s.desktop = "plasma";
    s.extra_packages = {"office"};
    s.grub_timeout = 7;
    s.demo_mode = true;
    s.use_ntp = true;
    s.autologin = true;

    // What both callers check before the first job.
    ASSERT_TRUE(check_install_settings(s)) << check_install_settings(s).error();
    ASSERT_TRUE(check_auto_layout(plan)) << check_auto_layout(plan).error();

    JobQueue q = build_full_job_queue(plan, s);
    ASSERT_TRUE(DEMO_MODE.load());
    ASSERT_EQ(q.jobs.size(), 20u);
    const auto expected = e2e::expected_skeleton(q);

    testsupport::CollectingUi watcher;
    const auto started = std::chrono::steady_clock::now();
    run_queue_blocking(q, watcher.take());
    const auto elapsed = std::chrono::steady_clock::now() - started;

    // The run: every job started and done in order with its progress, then Done, and the
    // channel closed behind it.
    const auto messages = watcher.messages();
    EXPECT_EQ(e2e::skeleton(messages), expected);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(std::holds_alternative<msg::Done>(messages.back())) << testsupport::describe(messages.back());
    EXPECT_TRUE(watcher.closed());
    // The demo waits were really waited (they add up to well over a minute for this queue).
    EXPECT_GE(elapsed, std::chrono::seconds(60));

    // No program was started but the six lazy unmounts of the bind mounts.
    std::vector<std::vector<std::string>> calls;
    for (const auto& c : standins.calls()) {
        std::vector<std::string> cmd{c.program};
        cmd.insert(cmd.end(), c.args.begin(), c.args.end());
        calls.push_back(cmd);
    }
    const std::string T = target.string();
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{
                         {"umount", "-lf", T + "/sys/firmware/efi/efivars"},
                         {"umount", "-lf", T + "/dev/pts"},
                         {"umount", "-lf", T + "/dev"},
                         {"umount", "-lf", T + "/run"},
                         {"umount", "-lf", T + "/sys"},
                         {"umount", "-lf", T + "/proc"},
                     }));

    // Every file the run announced lies below the target; no secret is in the log.
    const auto logs = watcher.logs();
    for (const auto& l : logs) {
        EXPECT_EQ(l.find(e2e::kSentinel), std::string::npos) << l;
        for (const std::string prefix : {"Yazılıyor: ", "Güncelleniyor: "})
            if (l.starts_with(prefix)) {
                EXPECT_TRUE(l.substr(prefix.size()).starts_with(T + "/")) << l;
            }
    }
    EXPECT_NE(std::find(logs.begin(), logs.end(), "wheel grubu oluşturuluyor…"), logs.end());
    EXPECT_NE(std::find(logs.begin(), logs.end(), "initramfs oluşturuldu (mkinitramfs)"), logs.end());
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Kök UUID: demo-uuid--dev-nvme9n1p3"), logs.end());

    // The target: the file-system tables with the demo UUIDs of the nvme partitions.
    EXPECT_EQ(read(target / "etc/fstab"), "# /etc/fstab — Molvar tarafından otomatik oluşturuldu\n"
                                          "# <device>  <mountpoint>  <fs>    <options>         <dump> <pass>\n"
                                          "\n"
                                          "/dev/mapper/cryptroot  /       ext4  defaults,noatime  0  1\n"
                                          "UUID=demo-uuid--dev-nvme9n1p1  /boot/efi  vfat  umask=0077        0  2\n"
                                          "UUID=demo-uuid--dev-nvme9n1p2  none    swap  sw                0  0\n");
    EXPECT_EQ(read(target / "etc/crypttab"), "cryptroot UUID=demo-uuid--dev-nvme9n1p3  none  luks\n");

    // Host name, locale, time zone, keyboard.
    EXPECT_EQ(read(target / "etc/hostname"), "vorna-demo\n");
    EXPECT_EQ(read(target / "etc/hosts"), "127.0.0.1\tlocalhost\n::1\t\tlocalhost\n127.0.1.1\tvorna-demo\n");
    EXPECT_EQ(read(target / "etc/locale.conf"), "LANG=tr_TR.UTF-8\nLC_ALL=tr_TR.UTF-8\n");
    EXPECT_EQ(read(target / "etc/env.d/03locale"), "LANG=tr_TR.UTF-8\nLC_ALL=tr_TR.UTF-8\n");
    EXPECT_EQ(read(target / "etc/locale.gen"), "# en_US.UTF-8 UTF-8\ntr_TR.UTF-8 UTF-8\n");
    ASSERT_TRUE(fs::is_symlink(target / "etc/localtime"));
    EXPECT_EQ(fs::read_symlink(target / "etc/localtime"), "/usr/share/zoneinfo/Europe/Istanbul");
    EXPECT_EQ(read(target / "etc/vconsole.conf"), "KEYMAP=tr-f\nFONT=ter-v16n\n");
    EXPECT_EQ(read(target / "etc/conf.d/tarsel"), "keymap=tr-f\nfont=ter-v16n\n");
    EXPECT_EQ(read(target / "etc/X11/xorg.conf.d/00-keyboard.conf"),
              "Section \"InputClass\"\n"
              "\tIdentifier \"system-keyboard\"\n"
              "\tMatchIsKeyboard \"on\"\n"
              "\tOption \"XkbLayout\" \"tr\"\n"
              "\t\tOption \"XkbVariant\" \"f\"\n"
              "EndSection\n");

    // The sudo rule, the initramfs snippet for the encrypted root, GRUB's files.
    EXPECT_EQ(read(target / "etc/sudoers.d/wheel"), "%wheel ALL=(ALL:ALL) ALL\n");
    EXPECT_EQ(read(target / "etc/dracut.conf.d/99-luks.conf"), "add_dracutmodules+=\" crypt lvm \"\n");
    EXPECT_EQ(read(target / "etc/default/grub"),
              "GRUB_TIMEOUT=7\nGRUB_DISTRIBUTOR=\"Vorna\"\n"
              "GRUB_CMDLINE_LINUX=\"cryptdevice=UUID=demo-uuid--dev-nvme9n1p3:cryptroot "
              "root=/dev/mapper/cryptroot quiet splash\"\nGRUB_ENABLE_CRYPTODISK=y\n");
    const std::string grub_custom = read(target / "etc/grub.d/40_custom");
    EXPECT_NE(grub_custom.find("set superusers=\"root\"\npassword_pbkdf2 root grub.pbkdf2.sha512."),
              std::string::npos)
        << grub_custom;
    EXPECT_EQ(e2e::mode_of(target / "etc/grub.d/40_custom") & 077, 0u);  // the hash is for root's eyes

    // The display manager with the automatic login.
    EXPECT_EQ(read(target / "etc/lightdm/lightdm.conf"), "[Seat:*]\nautologin-user=ayla\nautologin-session=plasma\n");

    // The live medium's leftovers are gone, the rest of the tree is not.
    EXPECT_FALSE(fs::exists(target / "run/livemedia"));
    EXPECT_FALSE(fs::exists(target / "var/cache/vorna/packages"));
    EXPECT_TRUE(fs::exists(target / "var/cache/vorna"));
    EXPECT_FALSE(fs::exists(target / "usr/share/applications/molvar.desktop"));
    EXPECT_FALSE(fs::exists(target / "usr/share/applications/molvar-bin.desktop"));
    EXPECT_TRUE(fs::exists(target / "usr/share/applications/files.desktop"));

    // No secret in the clear anywhere in the target, and nothing written outside it.
    EXPECT_EQ(e2e::files_containing(target, e2e::kSentinel), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(source));
}

}  // namespace
