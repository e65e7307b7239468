// The whole automatic queue for real, on a loop device: the real parted, mkfs.ext4, mkswap,
// swapon, mount, rsync and chroot install a small busybox live system whose distribution tools
// are recording stand-ins, run inside the target through chroot. On the live system only
// udevadm is a stand-in, where the machine has none.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "e2e_support.h"
#include "fixtures/support/live_root.h"
#include "fixtures/support/standins.h"
#include "installer/disk_model.h"
#include "jobs/builders.h"
#include "jobs/helpers.h"
#include "sys/process.h"
#include "sys/text.h"

namespace {

namespace fs = std::filesystem;
using e2e::read;
using Cmd = std::vector<std::string>;

std::string output_of(const std::string& program, const std::vector<std::string>& args) {
    sys::ProcessOptions o;
    o.env = {{"LC_ALL", "C"}};
    return sys::trim(sys::lossy_utf8(sys::run_process(program, args, o).out));
}

struct Mount {
    std::string source, point;
};

// The mounts at `root` or below it, from /proc/self/mounts.
std::vector<Mount> mounts_at_or_below(const fs::path& root) {
    std::vector<Mount> r;
    const std::string base = root.string();
    std::istringstream in(read("/proc/self/mounts"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string source, point;
        if (!(fields >> source >> point)) continue;
        point = testsupport::detail::unescape_mount_path(point);
        if (point == base || point.starts_with(base + "/"))
            r.push_back({testsupport::detail::unescape_mount_path(source), point});
    }
    return r;
}

bool swap_active(const std::string& device) {
    std::istringstream swaps(read("/proc/swaps"));
    for (std::string line; std::getline(swaps, line);)
        if (line.starts_with(device + " ")) return true;
    return false;
}

// Everything the run may leave on the live system, undone by name whatever the outcome: the
// mounts below the scratch directory (deepest first, lazily when a plain unmount fails), the
// new swap, then the loop device.
class LoopDisk {
public:
    LoopDisk(fs::path scratch, const fs::path& image) : scratch_(std::move(scratch)), image_(image) {
        const auto r = sys::run_process("losetup", {"--find", "--show", "--partscan", image.string()});
        if (r.success())
            device_ = sys::trim(r.out);
        else
            error_ = sys::trim(sys::lossy_utf8(r.err));
    }
    ~LoopDisk() { release(); }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    void release() {
        for (int round = 0; round < 8; ++round) {
            auto mounts = mounts_at_or_below(scratch_);
            if (mounts.empty()) break;
            std::sort(mounts.begin(), mounts.end(),
                      [](const Mount& a, const Mount& b) { return a.point.size() > b.point.size(); });
            for (const auto& m : mounts) {
                if (sys::run_process("umount", {m.point}).success()) continue;
                (void)sys::run_process("umount", {"-l", m.point});
            }
        }
        if (device_.empty()) return;
        for (std::uint32_t n = 1; n <= 4; ++n) {
            const std::string p = part_path(device_, n);
            if (swap_active(p)) (void)sys::run_process("swapoff", {p});
        }
        (void)sys::run_process("losetup", {"-d", device_});
        device_.clear();
    }

    // Whether some loop device still has the image attached; a detach may take a moment.
    bool image_attached() const {
        for (int i = 0; i < 50; ++i) {
            if (output_of("losetup", {"-j", image_.string()}).empty()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    const std::string& device() const { return device_; }
    const std::string& error() const { return error_; }

private:
    fs::path scratch_;
    fs::path image_;
    std::string device_;
    std::string error_;
};

std::string skip_reason() {
    if (::geteuid() != 0) return "needs root to attach loop devices and mount file systems";
    struct stat st {};
    if (::stat("/dev/loop-control", &st) != 0) return "no /dev/loop-control on this machine";
    for (const char* tool : {"losetup", "parted", "partprobe", "lsblk", "mkfs.ext4", "mkswap", "swapon", "swapoff",
                             "blkid", "rsync", "chroot", "mount", "umount", "mkdir", "chmod", "busybox"}) {
        try {
            (void)testsupport::detail::find_tool(tool);
        } catch (const std::exception&) {
            return std::string(tool) + " is not installed";
        }
    }
    return "";
}

struct TargetCall {
    std::string program;
    std::vector<std::string> args;
    std::string stdin_data;
};

// What the stand-ins inside the target recorded, in call order.
std::vector<TargetCall> target_calls(const fs::path& target) {
    std::vector<TargetCall> r;
    const fs::path dir = target / "var/log/standin-calls";
    for (int i = 0; fs::exists(dir / std::to_string(i)); ++i) {
        const fs::path call = dir / std::to_string(i);
        TargetCall c;
        c.program = fs::exists(call / "name") ? read(call / "name") : "(unfinished)";
        const std::string raw = read(call / "args");
        for (std::size_t start = 0, pos; (pos = raw.find('\0', start)) != std::string::npos; start = pos + 1)
            c.args.push_back(raw.substr(start, pos - start));
        c.stdin_data = read(call / "stdin");
        r.push_back(std::move(c));
    }
    return r;
}

std::vector<Cmd> commands_of(const std::vector<TargetCall>& calls) {
    std::vector<Cmd> r;
    for (const auto& c : calls) {
        Cmd cmd{c.program};
        cmd.insert(cmd.end(), c.args.begin(), c.args.end());
        r.push_back(cmd);
    }
    return r;
}

TEST(E2eInstall, RealRunOfTheWholeAutomaticQueueOnALoopDevice) {
    if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << "real-disk test skipped: " << why;

    testsupport::DemoModeGuard demo_guard(false);
    testsupport::TempDir tmp;
    const fs::path live = tmp.path() / "live";
    const fs::path target = tmp.path() / "target";
    fs::create_directories(target);
    testsupport::make_live_root(live, fs::path(MOLVAR_TEST_FIXTURES) / "e2e/record-call");
    {
        // The stand-ins run under chroot with nothing but this tree: busybox must be static.
        const auto r = sys::run_process("chroot", {live.string(), "/bin/sh", "-c", "exit 0"});
        if (!r.success())
            GTEST_SKIP() << "real-disk test skipped: busybox does not run inside a bare chroot (is busybox-static "
                            "installed?): "
                         << sys::trim(sys::lossy_utf8(r.err));
    }

    // A sparse 12 GiB disk image.
    const fs::path image = tmp.path() / "disk.img";
    std::ofstream(image).close();
    fs::resize_file(image, 12ull << 30);

    LoopDisk loop(tmp.path(), image);
    ASSERT_FALSE(loop.device().empty()) << "losetup failed: " << loop.error();
    const std::string disk = loop.device();
    const std::string swap = part_path(disk, 1);
    const std::string root = part_path(disk, 2);

    bool udevadm_missing = false;
    try {
        (void)testsupport::detail::find_tool("udevadm");
    } catch (const std::exception&) {
        udevadm_missing = true;
    }
    testsupport::Standins standins;
    if (udevadm_missing) standins.add("udevadm");

    // BIOS with an MBR table, no encryption: this kernel has neither vfat nor device-mapper.
    PartitionPlan plan;
    plan.disk = disk;
    plan.efi_mb = 0;
    plan.swap_mb = 512;
    plan.root_mb = 11500;
    plan.table_type = PartitionTableType::Mbr;
    plan.encrypt = false;

    InstallSettings s;
    s.target_root = target.string();
    s.source_dir = live.string() + "/";
    s.locale = "tr_TR.UTF-8";
    s.timezone = "Europe/Istanbul";
    s.username = "ayla";
    s.user_password = e2e::kSentinel;
    s.hostname = "vorna-e2e";
    s.keyboard_layout = "tr";
    s.grub_password = e2e::kSentinel;
    s.kernel_params = "quiet";
    s.display_manager = "sddm";
    s.desktop = "plasma";
    s.extra_packages = {"games"};
    s.grub_timeout = 3;
    s.demo_mode = false;
    s.use_ntp = false;
    s.autologin = true;

    ASSERT_TRUE(check_install_settings(s)) << check_install_settings(s).error();
    ASSERT_TRUE(check_auto_layout(plan)) << check_auto_layout(plan).error();
    ASSERT_TRUE(check_install_disk(disk, s)) << check_install_disk(disk, s).error();

    JobQueue q = build_full_job_queue(plan, s);
    ASSERT_FALSE(DEMO_MODE.load());
    ASSERT_EQ(q.jobs.size(), 20u);
    const auto expected = e2e::expected_skeleton(q);

    testsupport::CollectingUi watcher;
    run_queue_blocking(q, watcher.take());

    const auto messages = watcher.messages();
    ASSERT_EQ(e2e::skeleton(messages), expected) << [&] {
        std::string all;
        for (const auto& l : watcher.logs()) all += l + "\n";
        return all;
    }();
    EXPECT_TRUE(std::holds_alternative<msg::Done>(messages.back()));
    EXPECT_TRUE(watcher.closed());

    // The new MBR table and file systems, and the table that names them by the UUIDs blkid reads.
    EXPECT_EQ(output_of("blkid", {"-s", "PTTYPE", "-o", "value", disk}), "dos");
    EXPECT_EQ(output_of("blkid", {"-s", "TYPE", "-o", "value", swap}), "swap");
    EXPECT_EQ(output_of("blkid", {"-s", "TYPE", "-o", "value", root}), "ext4");
    const std::string root_uuid = output_of("blkid", {"-s", "UUID", "-o", "value", root});
    const std::string swap_uuid = output_of("blkid", {"-s", "UUID", "-o", "value", swap});
    ASSERT_FALSE(root_uuid.empty());
    ASSERT_FALSE(swap_uuid.empty());
    EXPECT_NE(root_uuid, swap_uuid);
    EXPECT_EQ(read(target / "etc/fstab"), "# /etc/fstab — Molvar tarafından otomatik oluşturuldu\n"
                                          "# <device>  <mountpoint>  <fs>    <options>         <dump> <pass>\n"
                                          "\n"
                                          "UUID=" + root_uuid + "  /       ext4  defaults,noatime  0  1\n"
                                          "UUID=" + swap_uuid + "  none    swap  sw                0  0\n");
    EXPECT_FALSE(fs::exists(target / "etc/crypttab"));

    // After the queue only the new root is still mounted on the target (the queue leaves it
    // for the restart), the bind mounts are gone, and the new swap is on.
    const auto left = mounts_at_or_below(tmp.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].point, target.string());
    EXPECT_EQ(left[0].source, root);
    EXPECT_TRUE(swap_active(swap));

    // The udev waits of the disk preparation and of the re-read went to the stand-in, where
    // udevadm is one (parted also waits for udev on its own); one more where the re-read
    // dropped the partitions and they were asked for again.
    if (udevadm_missing) {
        const auto udev = standins.calls("udevadm");
        EXPECT_GE(std::count_if(udev.begin(), udev.end(),
                                [](const auto& c) { return c.args == Cmd{"settle", "--timeout=10"}; }),
                  2);
    }

    // Inside the target, the distribution's tools in queue order.
    const std::string groups = "wheel,users,pnp,disk,audio,video,power,dialout,lp,lpadmin,cdrom,floppy";
    const auto calls = target_calls(target);
    EXPECT_EQ(commands_of(calls), (std::vector<Cmd>{
                                      {"locale-gen"},
                                      {"hwclock", "--systohc"},
                                      {"date", "-s", "2026-05-26 12:00:00"},
                                      {"hwclock", "--systohc"},
                                      {"groupadd", "-r", "wheel"},
                                      {"groupadd", "pnp"},
                                      {"groupadd", "disk"},
                                      {"groupadd", "video"},
                                      {"groupadd", "power"},
                                      {"groupadd", "dialout"},
                                      {"groupadd", "lp"},
                                      {"groupadd", "lpadmin"},
                                      {"groupadd", "cdrom"},
                                      {"groupadd", "floppy"},
                                      {"useradd", "-m", "-G", groups, "-s", "/bin/bash", "ayla"},
                                      {"chpasswd"},
                                      {"passwd", "-l", "root"},
                                      {"mkinitramfs", "-f"},
                                      {"grub2-install", "--target=i386-pc", disk, "--recheck"},
                                      {"grub2-mkconfig", "-o", "/boot/grub2/grub.cfg"},
                                      {"vorna", "configure-pending"},
                                      {"ldconfig"},
                                      {"update-environment"},
                                      {"vorna", "install", "steam", "lutris", "supertuxkart"},
                                  }));
    // The password reaches chpasswd on its standard input and no other program at all.
    std::string chpasswd_call;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].program == "chpasswd") {
            EXPECT_EQ(calls[i].stdin_data, "ayla:" + e2e::kSentinel);
            chpasswd_call = "var/log/standin-calls/" + std::to_string(i) + "/stdin";
        } else {
            EXPECT_EQ(calls[i].stdin_data, "") << calls[i].program;
        }
    }
    EXPECT_EQ(e2e::files_containing(target, e2e::kSentinel), std::vector<std::string>{chpasswd_call});
    for (const auto& l : watcher.logs()) EXPECT_EQ(l.find(e2e::kSentinel), std::string::npos) << l;

    // The configuration below the target.
    EXPECT_EQ(read(target / "etc/hostname"), "vorna-e2e\n");
    EXPECT_EQ(read(target / "etc/hosts"), "127.0.0.1\tlocalhost\n::1\t\tlocalhost\n127.0.1.1\tvorna-e2e\n");
    EXPECT_EQ(read(target / "etc/locale.conf"), "LANG=tr_TR.UTF-8\nLC_ALL=tr_TR.UTF-8\n");
    EXPECT_EQ(read(target / "etc/env.d/03locale"), "LANG=tr_TR.UTF-8\nLC_ALL=tr_TR.UTF-8\n");
    EXPECT_EQ(read(target / "etc/locale.gen"), "# en_US.UTF-8 UTF-8\ntr_TR.UTF-8 UTF-8\n");
    ASSERT_TRUE(fs::is_symlink(target / "etc/localtime"));
    EXPECT_EQ(fs::read_symlink(target / "etc/localtime"), "/usr/share/zoneinfo/Europe/Istanbul");
    EXPECT_EQ(read(target / "etc/vconsole.conf"), "KEYMAP=tr\nFONT=ter-v16n\n");
    EXPECT_EQ(read(target / "etc/conf.d/tarsel"), "keymap=tr\nfont=ter-v16n\n");
    EXPECT_EQ(read(target / "etc/X11/xorg.conf.d/00-keyboard.conf"),
              "Section \"InputClass\"\n"
              "\tIdentifier \"system-keyboard\"\n"
              "\tMatchIsKeyboard \"on\"\n"
              "\tOption \"XkbLayout\" \"tr\"\n"
              "EndSection\n");
    EXPECT_EQ(read(target / "etc/sudoers.d/wheel"), "%wheel ALL=(ALL:ALL) ALL\n");
    EXPECT_EQ(e2e::mode_of(target / "etc/sudoers.d/wheel"), 0440u);
    EXPECT_EQ(read(target / "etc/default/grub"),
              "GRUB_TIMEOUT=3\nGRUB_DISTRIBUTOR=\"Vorna\"\nGRUB_CMDLINE_LINUX=\"quiet\"\n");
    EXPECT_NE(read(target / "etc/grub.d/40_custom").find("password_pbkdf2 root grub.pbkdf2.sha512."), std::string::npos);
    EXPECT_EQ(e2e::mode_of(target / "etc/grub.d/40_custom") & 077, 0u);
    EXPECT_FALSE(fs::exists(target / "etc/dracut.conf.d/99-luks.conf"));
    EXPECT_EQ(read(target / "etc/sddm.conf"),
              "[Autologin]\nUser=ayla\nSession=plasma.desktop\n\n[Theme]\nCurrent=breeze\n");

    // The copy, without the live medium's leftovers.
    EXPECT_TRUE(fs::exists(target / "usr/bin/busybox"));
    EXPECT_TRUE(fs::is_symlink(target / "bin"));
    EXPECT_FALSE(fs::exists(target / "var/cache/vorna/packages"));
    EXPECT_FALSE(fs::exists(target / "usr/share/applications/molvar.desktop"));
    EXPECT_FALSE(fs::exists(target / "usr/share/applications/molvar-bin.desktop"));
    EXPECT_TRUE(fs::exists(target / "usr/share/applications/files.desktop"));
    EXPECT_TRUE(fs::exists(live / "usr/share/applications/molvar.desktop"));  // the source stays whole

    // Released: nothing mounted below the scratch directory, the swap off, the image detached.
    loop.release();
    EXPECT_EQ(mounts_at_or_below(tmp.path()).size(), 0u);
    EXPECT_FALSE(swap_active(swap));
    EXPECT_FALSE(loop.image_attached());
}

}  // namespace
