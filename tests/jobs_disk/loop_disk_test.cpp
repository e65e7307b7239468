// The automatic BIOS layout on a real loop device: real parted, partprobe, blockdev, wipefs,
// mkfs.ext4, mkswap, swapon, mount and rsync, then the result checked with blkid (on some
// kernels blockdev's table re-read drops a loop device's partitions, which the job then asks
// for again). And the same job on a disk whose old partition another process keeps open,
// where the kernel cannot take up the new table.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "fixtures/support/standins.h"
#include "jobs/builders.h"
#include "jobs/fstab_jobs.h"
#include "jobs/kernel_view.h"
#include "jobs/mount_jobs.h"
#include "jobs/partition_jobs.h"
#include "sys/process.h"
#include "sys/text.h"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string output_of(const std::string& program, const std::vector<std::string>& args) {
    sys::ProcessOptions o;
    o.env = {{"LC_ALL", "C"}};
    return sys::trim(sys::run_process(program, args, o).out);
}

bool mounted_at(const std::string& point) { return testsupport::detail::mount_points().count(point) > 0; }

bool swap_active(const std::string& device) {
    std::istringstream swaps(read("/proc/swaps"));
    std::string line;
    while (std::getline(swaps, line))
        if (line.rfind(device + " ", 0) == 0) return true;
    return false;
}

// Attaches an image file and undoes everything the test may have done to it, whatever the
// outcome: swap off and unmounts by name, then the loop device detached by name.
class LoopDisk {
public:
    explicit LoopDisk(const fs::path& image) {
        const auto r = sys::run_process("losetup", {"--find", "--show", "--partscan", image.string()});
        if (r.success()) device_ = sys::trim(r.out);
        else error_ = sys::trim(r.err);
    }
    ~LoopDisk() {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            if (mounted_at(*it)) (void)sys::run_process("umount", {*it});
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            if (mounted_at(*it)) (void)sys::run_process("umount", {"-l", *it});
        if (device_.empty()) return;
        for (int n = 1; n <= 4; ++n) {
            const std::string p = part_path(device_, static_cast<std::uint32_t>(n));
            if (swap_active(p)) (void)sys::run_process("swapoff", {p});
        }
        (void)sys::run_process("losetup", {"-d", device_});
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    // A mount point to release at teardown.
    void will_mount(const std::string& point) { mounts_.push_back(point); }
    const std::string& device() const { return device_; }
    const std::string& error() const { return error_; }

private:
    std::string device_;
    std::string error_;
    std::vector<std::string> mounts_;
};

// Another process that keeps a device open with a plain open(2), as a prober or a disk
// manager may; it is killed by its id when the test ends.
class OpenHolder {
public:
    explicit OpenHolder(const std::string& device) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
            const char answer = fd >= 0 ? 'y' : 'n';
            (void)::write(ready[1], &answer, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char answer = 'n';
        if (pid_ > 0 && ::read(ready[0], &answer, 1) == 1) holding_ = answer == 'y';
        ::close(ready[0]);
    }
    ~OpenHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    OpenHolder(const OpenHolder&) = delete;
    OpenHolder& operator=(const OpenHolder&) = delete;
    bool holding() const { return holding_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// A sparse 96 MiB disk image in `dir`.
fs::path disk_image(const testsupport::TempDir& dir) {
    const fs::path image = dir.path() / "disk.img";
    std::ofstream(image).close();
    fs::resize_file(image, 96ull * 1024 * 1024);
    return image;
}

// BIOS, MBR: a 16 MB swap from 1 MB, the root to the end of the disk.
PartitionPlan small_bios_plan(const std::string& disk) {
    PartitionPlan plan;
    plan.disk = disk;
    plan.efi_mb = 0;
    plan.swap_mb = 16;
    plan.root_mb = 70;
    plan.table_type = PartitionTableType::Mbr;
    return plan;
}

// An earlier installation's table: a first partition up to 40 MiB and a second to the end.
bool write_earlier_table(const std::string& disk) {
    const bool written = sys::run_process("parted", {"-s", disk, "mktable", "msdos", "mkpart", "primary", "ext4",
                                                     "1MiB", "40MiB", "mkpart", "primary", "ext4", "40MiB", "100%"})
                             .success();
    (void)sys::run_process("partprobe", {disk});
    return written;
}

std::string skip_reason() {
    if (::geteuid() != 0) return "needs root to attach loop devices";
    struct stat st {};
    if (::stat("/dev/loop-control", &st) != 0) return "no /dev/loop-control on this machine";
    for (const char* tool : {"losetup", "parted", "partprobe", "mkfs.ext4", "mkswap", "swapon", "blkid", "rsync"}) {
        try {
            (void)testsupport::detail::find_tool(tool);
        } catch (const std::exception&) {
            return std::string(tool) + " is not installed";
        }
    }
    return "";
}

}  // namespace

TEST(LoopDisk, AutomaticBiosLayoutIsPartitionedFormattedMountedCopiedAndDescribed) {
    if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << "real-disk test skipped: " << why;

    testsupport::TempDir tmp;
    const fs::path image = disk_image(tmp);
    // A small live system: a file, an executable, a symbolic and a hard link, and a /proc
    // whose contents the copy must leave out.
    const fs::path source = tmp.path() / "source";
    fs::create_directories(source / "etc");
    fs::create_directories(source / "usr/bin");
    fs::create_directories(source / "proc/1");
    std::ofstream(source / "etc/hostname") << "live\n";
    std::ofstream(source / "usr/bin/hello") << "#!/bin/sh\necho hello\n";
    fs::permissions(source / "usr/bin/hello", fs::perms(0755));
    fs::create_symlink("../usr/bin/hello", source / "etc/hello-link");
    fs::create_hard_link(source / "etc/hostname", source / "etc/hostname-hard");
    std::ofstream(source / "proc/1/status") << "not to be copied\n";

    const fs::path target = tmp.path() / "target";
    fs::create_directory(target);

    LoopDisk loop(image);
    ASSERT_FALSE(loop.device().empty()) << "losetup failed: " << loop.error();
    loop.will_mount(target.string());

    const PartitionPlan plan = small_bios_plan(loop.device());

    testsupport::CollectingUi watcher;
    auto r = PartitionJob(plan).run(watcher.ui());
    ASSERT_TRUE(r) << r.error();
    r = MountPartitionsJob(plan, target.string()).run(watcher.ui());
    ASSERT_TRUE(r) << r.error();
    r = CopyFilesJob(source.string() + "/", target.string()).run(watcher.ui());
    ASSERT_TRUE(r) << r.error();
    r = FstabFromBlkidJob(plan, target.string()).run(watcher.ui());
    ASSERT_TRUE(r) << r.error();

    const std::string swap = part_path(loop.device(), 1);
    const std::string root = part_path(loop.device(), 2);

    // The table: msdos, the swap from 1MB to 17MB and the root from there to the end (parted
    // rounds both ends to its alignment, so whole mebibytes near the asked-for numbers).
    const std::string table = output_of("parted", {"-s", "-m", loop.device(), "unit", "B", "print"});
    const auto lines = sys::split_lines(table);
    ASSERT_EQ(lines.size(), 4u) << table;
    EXPECT_NE(lines[1].find(":msdos:"), std::string::npos) << table;
    auto bytes = [](const std::string& field) { return std::stoull(field.substr(0, field.size() - 1)); };
    auto fields = [](const std::string& line) {
        std::vector<std::string> r;
        std::istringstream in(line);
        for (std::string x; std::getline(in, x, ':');) r.push_back(x);
        return r;
    };
    const auto f1 = fields(lines[2]);
    const auto f2 = fields(lines[3]);
    ASSERT_GE(f1.size(), 5u);
    ASSERT_GE(f2.size(), 5u);
    EXPECT_EQ(f1[0], "1");
    EXPECT_EQ(bytes(f1[1]), 1048576u);
    EXPECT_GE(bytes(f1[2]) + 1, 16'000'000u);
    EXPECT_LE(bytes(f1[2]) + 1, 17'000'000u);
    EXPECT_EQ(f2[0], "2");
    EXPECT_EQ(bytes(f2[1]), bytes(f1[2]) + 1);
    EXPECT_GE(bytes(f2[2]) + 1, 96ull * 1024 * 1024 - 1024 * 1024);

    EXPECT_EQ(output_of("blkid", {"-s", "TYPE", "-o", "value", swap}), "swap");
    EXPECT_EQ(output_of("blkid", {"-s", "TYPE", "-o", "value", root}), "ext4");
    EXPECT_TRUE(swap_active(swap));

    // The root is mounted on the target and holds the copy, without /proc's contents.
    EXPECT_TRUE(mounted_at(target.string()));
    EXPECT_EQ(read(target / "etc/hostname"), "live\n");
    EXPECT_TRUE(fs::is_symlink(target / "etc/hello-link"));
    EXPECT_EQ(fs::read_symlink(target / "etc/hello-link"), "../usr/bin/hello");
    EXPECT_EQ(fs::hard_link_count(target / "etc/hostname"), 2u);
    EXPECT_EQ(fs::status(target / "usr/bin/hello").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_FALSE(fs::exists(target / "proc"));

    // The table names the UUIDs that blkid reads from the new file systems.
    const std::string root_uuid = output_of("blkid", {"-s", "UUID", "-o", "value", root});
    const std::string swap_uuid = output_of("blkid", {"-s", "UUID", "-o", "value", swap});
    ASSERT_FALSE(root_uuid.empty());
    ASSERT_FALSE(swap_uuid.empty());
    EXPECT_EQ(read(target / "etc/fstab"), "# /etc/fstab — Molvar tarafından otomatik oluşturuldu\n"
                                          "# <device>  <mountpoint>  <fs>    <options>         <dump> <pass>\n"
                                          "\n"
                                          "UUID=" + root_uuid + "  /       ext4  defaults,noatime  0  1\n"
                                          "UUID=" + swap_uuid + "  none    swap  sw                0  0\n");
    EXPECT_FALSE(fs::exists(target / "etc/crypttab"));
    const auto logs = watcher.logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Kök UUID: " + root_uuid), logs.end());
}

// An earlier installation's table: a first partition up to 40 MiB and a second to the end,
// the second held open read-only by another process (a prober, a disk manager). A plain open
// claims nothing, so the whole disk can still be claimed exclusively; but the kernel cannot move
// that partition, and a new table would be written under it. The check before the first job
// refuses the disk, naming the process; a job started all the same stops at its last look
// before the table, and the disk is as it was.
TEST(LoopDisk, AnOldPartitionHeldOpenIsRefusedAndNeverWritten) {
    if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << "real-disk test skipped: " << why;

    testsupport::TempDir tmp;
    const fs::path image = disk_image(tmp);
    LoopDisk loop(image);
    ASSERT_FALSE(loop.device().empty()) << "losetup failed: " << loop.error();
    const std::string disk = loop.device();
    const std::string old_root = part_path(disk, 2);
    ASSERT_TRUE(write_earlier_table(disk));
    const std::string table_before = output_of("parted", {"-s", "-m", disk, "unit", "s", "print"});

    OpenHolder holder(old_root);
    ASSERT_TRUE(holder.holding()) << "could not open " << old_root;
    const std::string pid = std::to_string(holder.pid());

    InstallSettings settings;
    settings.source_dir = tmp.path().string() + "/";
    const auto refused = check_install_disk(disk, settings);
    ASSERT_FALSE(refused) << "the check let a disk through that a process holds";
    EXPECT_NE(refused.error().find("process " + pid + " ("), std::string::npos) << refused.error();
    EXPECT_NE(refused.error().find("holds " + old_root), std::string::npos) << refused.error();

    testsupport::CollectingUi watcher;
    auto r = PartitionJob(small_bios_plan(disk)).run(watcher.ui());
    ASSERT_FALSE(r) << "the run went on with the old partition held";
    EXPECT_EQ(r.error().rfind(disk + ": disk hâlâ kullanımda, yeni bölüm tablosu yazılmadı", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(jobs::kernel_name(old_root) + " açık: süreç " + pid), std::string::npos) << r.error();
    for (const auto& line : watcher.logs()) EXPECT_EQ(line.rfind("parted", 0), std::string::npos) << line;
    EXPECT_EQ(output_of("parted", {"-s", "-m", disk, "unit", "s", "print"}), table_before);
}

// A partition of the disk unmounted lazily while a process still has a file open on it, as a
// copy left running by an installation that ended does: the file system lives on, and a
// table written now would be written into it. The job stops before its first parted call,
// names the process, and the disk's table is as it was.
TEST(LoopDisk, AFileSystemStillInUseAfterALazyUnmountStopsTheJobBeforeTheTable) {
    if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << "real-disk test skipped: " << why;

    testsupport::TempDir tmp;
    const fs::path image = disk_image(tmp);
    LoopDisk loop(image);
    ASSERT_FALSE(loop.device().empty()) << "losetup failed: " << loop.error();
    const std::string disk = loop.device();
    ASSERT_TRUE(write_earlier_table(disk));
    const std::string old_root = part_path(disk, 2);
    ASSERT_TRUE(sys::run_process("mkfs.ext4", {"-q", "-F", old_root}).success());
    const fs::path old = tmp.path() / "old";
    fs::create_directory(old);
    loop.will_mount(old.string());
    ASSERT_TRUE(sys::run_process("mount", {old_root, old.string()}).success());
    std::ofstream(old / "copied-file") << "half a copy\n";

    auto first_sectors = [&] {
        std::ifstream in(image, std::ios::binary);
        std::string bytes(64 * 1024, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    };
    const std::string table_before = output_of("parted", {"-s", "-m", disk, "unit", "s", "print"});
    const std::string sectors_before = first_sectors();

    OpenHolder copy((old / "copied-file").string());
    ASSERT_TRUE(copy.holding());
    ASSERT_TRUE(sys::run_process("umount", {"-l", old.string()}).success());
    ASSERT_FALSE(mounted_at(old.string()));

    testsupport::CollectingUi watcher;
    auto r = PartitionJob(small_bios_plan(disk)).run(watcher.ui());
    ASSERT_FALSE(r) << "the job went on while the old file system was still in use";
    EXPECT_EQ(r.error().rfind(disk + ": disk hâlâ kullanımda, yeni bölüm tablosu yazılmadı", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(jobs::kernel_name(old_root) + " açık: süreç " + std::to_string(copy.pid())),
              std::string::npos)
        << r.error();
    for (const auto& line : watcher.logs()) EXPECT_EQ(line.rfind("parted", 0), std::string::npos) << line;
    EXPECT_EQ(output_of("parted", {"-s", "-m", disk, "unit", "s", "print"}), table_before);
    EXPECT_TRUE(first_sectors() == sectors_before) << "the disk's first sectors changed";
}

// A stick formatted without a table, which the live desktop has mounted: the file system lies
// on the whole disk, and the automatic layout unmounts it before it writes the new table.
TEST(LoopDisk, AFileSystemOnTheWholeDiskIsReleasedBeforeTheTable) {
    if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << "real-disk test skipped: " << why;

    testsupport::TempDir tmp;
    const fs::path image = disk_image(tmp);
    LoopDisk loop(image);
    ASSERT_FALSE(loop.device().empty()) << "losetup failed: " << loop.error();
    const std::string disk = loop.device();
    const fs::path media = tmp.path() / "media";
    fs::create_directory(media);
    ASSERT_TRUE(sys::run_process("mkfs.ext4", {"-q", "-F", disk}).success());
    loop.will_mount(media.string());
    ASSERT_TRUE(sys::run_process("mount", {disk, media.string()}).success());
    ASSERT_TRUE(mounted_at(media.string()));

    testsupport::CollectingUi watcher;
    const PartitionPlan plan = small_bios_plan(disk);
    const auto r = PartitionJob(plan).run(watcher.ui());
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(mounted_at(media.string()));
    EXPECT_EQ(output_of("blkid", {"-p", "-s", "PTTYPE", "-o", "value", disk}), "dos");
    EXPECT_EQ(output_of("blkid", {"-s", "TYPE", "-o", "value", part_path(disk, 1)}), "swap");
    EXPECT_EQ(output_of("blkid", {"-s", "TYPE", "-o", "value", part_path(disk, 2)}), "ext4");
}

// What an earlier installation may leave on a partition's file system that no listing of block
// devices shows: a loop device reading an image file there (attached, not mounted) and a swap
// file turned on. Both lie on the file system, not on a device; on btrfs a file does not even
// show the device's number. The release finds them before it unmounts the file system, detaches
// the loop device and turns the swap file off, and the job writes its table.
TEST(LoopDisk, LoopDevicesAndSwapFilesOnTheDisksFileSystemsAreReleased) {
    if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << "real-disk test skipped: " << why;
    for (const std::string type : {"ext4", "btrfs"}) {
        SCOPED_TRACE(type);
        const std::string mkfs = "mkfs." + type;
        try {
            (void)testsupport::detail::find_tool(mkfs);
        } catch (const std::exception&) {
            std::cout << "[ SKIPPED  ] " << type << ": " << mkfs << " is not installed\n";
            continue;
        }
        testsupport::TempDir tmp;
        const fs::path image = disk_image(tmp);
        fs::resize_file(image, 320ull << 20);  // room for the smallest btrfs
        LoopDisk loop(image);
        ASSERT_FALSE(loop.device().empty()) << "losetup failed: " << loop.error();
        const std::string disk = loop.device();
        ASSERT_TRUE(write_earlier_table(disk));
        const std::string old_root = part_path(disk, 2);
        ASSERT_TRUE(sys::run_process(mkfs, {"-q", type == "ext4" ? "-F" : "-f", old_root}).success());
        const fs::path old = tmp.path() / "old";
        fs::create_directory(old);
        loop.will_mount(old.string());
        ASSERT_TRUE(sys::run_process("mount", {old_root, old.string()}).success());

        std::ofstream(old / "inner.img").close();
        fs::resize_file(old / "inner.img", 8 << 20);
        const auto attached = sys::run_process("losetup", {"--find", "--show", (old / "inner.img").string()});
        ASSERT_TRUE(attached.success()) << attached.err;
        const std::string inner = sys::trim(attached.out);
        // Detached by name whatever happens, unless it is no longer ours: once the job has
        // detached it, another test may have been given the same device.
        const std::string inner_file = (old / "inner.img").string();
        const auto backing = [&] { return output_of("losetup", {"--list", "--noheadings", "-O", "BACK-FILE", inner}); };
        struct Detach {
            std::function<std::string()> backing;
            std::string device, file;
            ~Detach() {
                if (backing() == file) (void)sys::run_process("losetup", {"-d", device});
            }
        } detach{backing, inner, inner_file};

        const fs::path swapfile = old / "swapfile";
        bool swap_on = false;
        if (type == "ext4") {
            ASSERT_TRUE(sys::run_process("dd", {"if=/dev/zero", "of=" + swapfile.string(), "bs=1M", "count=8",
                                                "status=none"})
                            .success());
            fs::permissions(swapfile, fs::perms::owner_read | fs::perms::owner_write);
            ASSERT_TRUE(sys::run_process("mkswap", {swapfile.string()}).success());
            swap_on = sys::run_process("swapon", {swapfile.string()}).success();
            if (!swap_on) std::cout << "[ SKIPPED  ] swap files: this kernel does not turn one on\n";
        }
        struct SwapOff {
            std::string file;
            bool on;
            ~SwapOff() {
                if (on) (void)sys::run_process("swapoff", {file});
            }
        } swap_off{swapfile.string(), swap_on};

        testsupport::CollectingUi watcher;
        const auto r = PartitionJob(small_bios_plan(disk)).run(watcher.ui());
        ASSERT_TRUE(r) << r.error();
        const auto logs = watcher.logs();
        EXPECT_NE(std::find(logs.begin(), logs.end(), "losetup -d " + inner), logs.end());
        EXPECT_NE(backing(), inner_file);
        if (swap_on) {
            EXPECT_NE(std::find(logs.begin(), logs.end(), "swapoff " + swapfile.string()), logs.end());
            EXPECT_FALSE(swap_active(swapfile.string()));
        }
        EXPECT_FALSE(mounted_at(old.string()));
        EXPECT_EQ(output_of("blkid", {"-s", "TYPE", "-o", "value", part_path(disk, 2)}), "ext4");
    }
}
