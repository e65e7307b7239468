#pragma once
// A file system made as the partitioning job makes it, on a loop device over an image file of
// the test's own, mounted in a directory of the test's own; everything undone by name at the
// end. And a tree of the kinds of entries a live system holds, for copies onto it.
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fixtures/support/standins.h"
#include "installer/disk_model.h"
#include "sys/process.h"
#include "sys/source_walk.h"
#include "sys/text.h"

namespace spacetest {

namespace fs = std::filesystem;

inline sys::ProcessResult run_c(const std::string& program, const std::vector<std::string>& args,
                                std::optional<std::string> input = std::nullopt) {
    sys::ProcessOptions o;
    o.env = {{"LC_ALL", "C"}};
    o.stdin_data = std::move(input);
    return sys::run_process(program, args, o);
}

inline bool have_program(const std::string& name) {
    for (const char* d : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (::access((std::string(d) + name).c_str(), X_OK) == 0) return true;
    return false;
}

// The program and arguments the partitioning job formats a row of this kind with.
inline std::pair<std::string, std::vector<std::string>> mkfs_command(FsType type, const std::string& device) {
    switch (type) {
        case FsType::Ext4: return {"mkfs.ext4", {"-F", device}};
        case FsType::Ext3: return {"mkfs.ext3", {"-F", device}};
        case FsType::Btrfs: return {"mkfs.btrfs", {"-f", device}};
        case FsType::Xfs: return {"mkfs.xfs", {"-f", device}};
        case FsType::Fat32: return {"mkfs.fat", {"-F32", device}};
        case FsType::Ntfs: return {"mkfs.ntfs", {"-f", device}};
        default: return {"", {}};
    }
}

// An empty image file of `bytes`, sparse.
inline bool make_image(const fs::path& image, std::uint64_t bytes) {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    ::close(fd);
    return ok;
}

// Why no loop device can be attached here, if none can: not root, or no free loop device.
inline std::optional<std::string> loop_devices_unusable() {
    if (::geteuid() != 0) return "needs root to attach and mount loop devices";
    if (!have_program("losetup")) return "losetup is not installed";
    if (const auto r = run_c("losetup", {"--find"}); !r.success()) return "no free loop device: " + sys::trim(r.err);
    return std::nullopt;
}

// A loop device over an image file, with the logical sector given (losetup --sector-size), as a
// disk of that sector shows it; detached by name when it goes.
class LoopDevice {
public:
    explicit LoopDevice(const fs::path& image, std::uint32_t sector = 512) {
        std::vector<std::string> args = {"--find", "--show"};
        if (sector != 512) args.insert(args.end(), {"--sector-size", std::to_string(sector)});
        args.push_back(image.string());
        const auto attach = run_c("losetup", args);
        if (attach.success()) device_ = sys::trim(attach.out);
        else error_ = "no loop device: " + sys::trim(attach.err);
    }
    ~LoopDevice() {
        if (!device_.empty()) (void)run_c("losetup", {"-d", device_});
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool ok() const { return !device_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& device() const { return device_; }
    // The kernel's name of the device ("loop3"), under /sys/block.
    std::string name() const { return fs::path(device_).filename().string(); }

private:
    std::string device_;
    std::string error_;
};

class LoopFs {
public:
    // `sector`: the loop device's logical sector, as a disk of 512- or 4096-byte sectors has it.
    LoopFs(const fs::path& dir, FsType type, std::uint64_t bytes, std::uint32_t sector = 512)
        : image_(dir / "image"), mount_point_(dir / "mnt"), type_(type) {
        if (::geteuid() != 0) {
            error_ = "needs root to attach and mount a loop device";
            return;
        }
        const auto [program, args] = mkfs_command(type, "");
        if (!have_program(program)) {
            error_ = program + " is not installed";
            tool_missing_ = true;
            return;
        }
        if (!make_image(image_, bytes)) {
            error_ = "cannot make " + image_.string();
            return;
        }
        loop_.emplace(image_, sector);
        if (!loop_->ok()) {
            error_ = loop_->error();
            return;
        }
        auto [p, a] = mkfs_command(type, device());
        if (const auto r = run_c(p, a); !r.success()) {
            error_ = p + " failed: " + sys::trim(r.err);
            return;
        }
        fs::create_directories(mount_point_);
        if (const auto r = run_c("mount", {device(), mount_point_.string()}); !r.success()) {
            error_ = "cannot mount " + device() + ": " + sys::trim(r.err);
            return;
        }
        mounted_ = true;
    }
    ~LoopFs() {
        if (mounted_ && run_c("umount", {mount_point_.string()}).success() == false)
            (void)run_c("umount", {"-l", mount_point_.string()});
    }
    LoopFs(const LoopFs&) = delete;
    LoopFs& operator=(const LoopFs&) = delete;

    bool ok() const { return mounted_; }
    bool tool_missing() const { return tool_missing_; }
    const std::string& error() const { return error_; }
    const fs::path& mount_point() const { return mount_point_; }
    const std::string& device() const {
        static const std::string none;
        return loop_ ? loop_->device() : none;
    }

    struct statvfs stats() const {
        (void)run_c("sync", {"-f", mount_point_.string()});
        struct statvfs s {};
        ::statvfs(mount_point_.c_str(), &s);
        return s;
    }
    // The clusters ext4 keeps from every writer, root included (0 for other kinds).
    std::uint64_t ext4_reserved_clusters() const {
        if (!loop_ || !loop_->ok()) return 0;
        const std::string text = testsupport::detail::read_file("/sys/fs/ext4/" + loop_->name() + "/reserved_clusters");
        return text.empty() ? 0 : std::stoull(text);
    }
    // The bytes the copy, which runs as root, can still write: on the ext kinds the free blocks
    // less the reserved clusters (the root reserve is root's), elsewhere what statvfs offers.
    std::uint64_t room_left() const {
        const struct statvfs s = stats();
        if (type_ != FsType::Ext4 && type_ != FsType::Ext3) return s.f_bavail * s.f_bsize;
        return (s.f_bfree - std::min<std::uint64_t>(s.f_bfree, ext4_reserved_clusters())) * s.f_bsize;
    }

private:
    fs::path image_;
    fs::path mount_point_;
    FsType type_;
    std::optional<LoopDevice> loop_;
    std::string error_;
    bool mounted_ = false;
    bool tool_missing_ = false;
};

// The copy job's one rsync pass of `source` onto `target`, with its excludes.
inline sys::ProcessResult copy_as_the_job_does(const fs::path& source, const fs::path& target) {
    std::vector<std::string> args = {"-aAXH"};
    for (const auto& e : sys::copy_exclude_arguments()) args.push_back(e);
    args.push_back(source.string() + "/");
    args.push_back(target.string());
    return run_c("rsync", args);
}

// ---- a tree like a live system's -----------------------------------------------------------

struct TreeShape {
    int directories = 60;        // nested up to four deep
    int small_files = 2500;      // 0 to 6 KiB: inline on btrfs below 2 KiB, a block or two elsewhere
    int medium_files = 120;      // 8 KiB to 300 KiB
    int big_files = 3;           // 2 to 6 MiB of data
    int crowded_entries = 3000;  // one directory with this many files: hashed on ext4, leaf form on XFS
    int short_links = 300;       // targets under 60 bytes
    int long_links = 60;         // targets of 100 to 400 bytes
    int linked_files = 40;       // each with three names
    std::uint64_t sparse_bytes = 0;  // one sparse file, written whole by the copy
};

inline void write_bytes(const fs::path& p, std::uint64_t n, std::mt19937_64& rng) {
    std::string data(n, '\0');
    for (auto& c : data) c = static_cast<char>('a' + rng() % 26);
    testsupport::put(p, data);
}

// A deterministic tree under `root`: the same shape gives the same entries every time.
inline void make_tree(const fs::path& root, const TreeShape& shape) {
    std::mt19937_64 rng(20240517);
    std::vector<fs::path> dirs = {root};
    for (int i = 0; i < shape.directories; ++i) {
        const fs::path parent = dirs[rng() % dirs.size()];
        const fs::path d = parent / ("dir" + std::to_string(i) + (i % 3 ? "" : "_with_a_longer_name"));
        if (std::distance(root.begin(), root.end()) + 4 < std::distance(d.begin(), d.end())) continue;
        fs::create_directories(d);
        dirs.push_back(d);
    }
    auto pick = [&] { return dirs[rng() % dirs.size()]; };
    for (int i = 0; i < shape.small_files; ++i) write_bytes(pick() / ("s" + std::to_string(i) + ".conf"), rng() % 6144, rng);
    for (int i = 0; i < shape.medium_files; ++i)
        write_bytes(pick() / ("m" + std::to_string(i) + ".so"), 8192 + rng() % (300 * 1024), rng);
    for (int i = 0; i < shape.big_files; ++i)
        write_bytes(pick() / ("big" + std::to_string(i)), (2 + rng() % 5) << 20, rng);
    const fs::path crowded = root / "usr_share_crowded";
    fs::create_directories(crowded);
    for (int i = 0; i < shape.crowded_entries; ++i)
        write_bytes(crowded / ("entry-number-" + std::to_string(i) + ".txt"), rng() % 200, rng);
    for (int i = 0; i < shape.short_links; ++i)
        fs::create_symlink("../lib/target" + std::to_string(i), pick() / ("l" + std::to_string(i)));
    for (int i = 0; i < shape.long_links; ++i)
        fs::create_symlink(std::string(100 + rng() % 300, 'x'), pick() / ("ll" + std::to_string(i)));
    for (int i = 0; i < shape.linked_files; ++i) {
        const fs::path f = pick() / ("h" + std::to_string(i));
        write_bytes(f, 3000 + rng() % 20000, rng);
        fs::create_hard_link(f, pick() / ("h" + std::to_string(i) + "_b"));
        fs::create_hard_link(f, pick() / ("h" + std::to_string(i) + "_c"));
    }
    if (shape.sparse_bytes) {
        const int fd = ::open((root / "ballast.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        (void)::ftruncate(fd, static_cast<off_t>(shape.sparse_bytes));
        ::close(fd);
    }
    // What the copy leaves out.
    testsupport::put(root / "proc" / "cpuinfo", std::string(1 << 20, 'p'));
    testsupport::put(root / "run" / "big.log", std::string(1 << 20, 'r'));
}

}  // namespace spacetest
