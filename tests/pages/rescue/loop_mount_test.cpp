// The rescue page's mount checks against the real kernel: a partitioned loop device mounted with the real mount on a temporary root (never this machine's /mnt),
// checked in the real mount table, its disk found in the real lsblk tree and the special file
// systems really bound. Nothing runs inside the target: chroot is answered, not started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fixtures/support/standins.h"
#include "pages/rescue/rescue_model.h"
#include "sys/mountinfo.h"
#include "sys/process.h"
#include "sys/text.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

bool mounted_at(const std::string& point) { return testsupport::detail::mount_points().count(point) > 0; }

int mounts_at(const std::string& point) {
    int n = 0;
    for (const auto& e : sys::read_mountinfo().value_or(std::vector<sys::MountEntry>{})) n += e.mount_point == point;
    return n;
}

std::string skip_reason() {
    if (::geteuid() != 0) return "needs root to attach loop devices and mount";
    struct stat st {};
    if (::stat("/dev/loop-control", &st) != 0) return "no /dev/loop-control on this machine";
    for (const char* tool : {"losetup", "parted", "mkfs.ext4", "mount", "umount", "lsblk"}) {
        try {
            (void)testsupport::detail::find_tool(tool);
        } catch (const std::exception&) {
            return std::string(tool) + " is not installed";
        }
    }
    return "";
}

// The loop device and every mount the test made, released by name whatever the outcome.
class LoopTarget {
public:
    explicit LoopTarget(const fs::path& image) {
        const auto r = sys::run_process("losetup", {"--find", "--show", "--partscan", image.string()});
        if (r.success()) device = sys::trim(r.out);
    }
    ~LoopTarget() {
        for (const std::string& p : {root + "/dev", root + "/sys", root + "/proc", root, root})
            if (!root.empty() && mounted_at(p) && !sys::run_process("umount", {p}).success())
                (void)sys::run_process("umount", {"-l", p});
        if (!device.empty()) (void)sys::run_process("losetup", {"-d", device});
    }
    LoopTarget(const LoopTarget&) = delete;
    LoopTarget& operator=(const LoopTarget&) = delete;

    std::string device;
    std::string root;
};

}  // namespace

TEST(RescueLoop, MountsChecksFindsTheDiskAndBindsOnceOnARealLoopDevice) {
    if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << "real-disk test skipped: " << why;

    testsupport::TempDir tmp;
    const fs::path image = tmp.path() / "disk.img";
    std::ofstream(image).close();
    fs::resize_file(image, 64ull * 1024 * 1024);
    LoopTarget loop(image);
    ASSERT_FALSE(loop.device.empty()) << "losetup failed";
    ASSERT_TRUE(sys::run_process("parted", {"-s", loop.device, "mklabel", "msdos", "mkpart", "primary", "ext4",
                                            "1MiB", "100%"})
                    .success());
    const std::string partition = loop.device + "p1";
    // devtmpfs makes the node for the new partition; give it a moment on a busy machine.
    for (int i = 0; i < 100 && !fs::exists(partition); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(partition));
    ASSERT_TRUE(sys::run_process("mkfs.ext4", {"-q", "-F", partition}).success());

    loop.root = (tmp.path() / "mnt").string();
    fs::create_directory(loop.root);
    std::vector<Args> chroots;
    rescue::System system;
    system.root = loop.root;
    system.run = [&](const std::string& program, const Args& args, const sys::ProcessOptions& options) {
        if (program != "chroot") return sys::run_process(program, args, options);
        chroots.push_back(args);
        sys::ProcessResult r;
        r.started = true;
        r.exit_code = 0;
        return r;
    };
    RescueModel model(system);

    // lsblk takes file-system types from udev, which machines without it lack: the row is
    // given as the scan writes it.
    model.installations = {partition + "  (ext4)  [-]"};
    const std::size_t row = 0;
    model.select_installation(row);
    model.mount_selected();
    ASSERT_TRUE(model.mounted) << model.log.back();
    EXPECT_EQ(model.log.back(), "✓ " + partition + " → " + loop.root + " bağlandı.");

    for (const char* d : {"proc", "sys", "dev"}) fs::create_directory(fs::path(loop.root) / d);
    model.reinstall_grub();
    ASSERT_EQ(chroots.size(), 2u) << model.log.back();
    EXPECT_EQ(chroots[0], (Args{loop.root, "grub2-install", loop.device}));
    model.reinstall_grub();
    for (const char* d : {"/proc", "/sys", "/dev"}) EXPECT_EQ(mounts_at(loop.root + d), 1) << d;

    // Mounting it again is refused by mount; the root still shows this partition.
    model.select_installation(row);
    model.mount_selected();
    EXPECT_TRUE(model.mounted);
    EXPECT_EQ(model.log.back(), "✓ " + partition + " → " + loop.root + " zaten bağlı.");
    EXPECT_EQ(mounts_at(loop.root), 1);
}
