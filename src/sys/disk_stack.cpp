#include "sys/disk_stack.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "sys/files.h"
#include "sys/mountinfo.h"
#include "sys/text.h"

namespace fs = std::filesystem;

namespace sys {

// ---- the device ------------------------------------------------------------------------------

std::string StackedDevice::path() const { return mapping.empty() ? "/dev/" + name : "/dev/mapper/" + mapping; }

std::vector<std::string> StackedDevice::paths() const {
    std::vector<std::string> p = {"/dev/" + name};
    if (!mapping.empty()) p.push_back("/dev/mapper/" + mapping);
    return p;
}

std::string DeviceUse::text() const {
    switch (kind) {
        case Kind::Mount: return mount_point;
        case Kind::Swap: return "swap";
        case Kind::Open: return "pid " + pid + (comm.empty() ? "" : " (" + comm + ")");
        case Kind::Btrfs: return "btrfs";
    }
    return {};
}

// ---- the stack -----------------------------------------------------------------------------

std::optional<std::size_t> DiskStack::index_of(const std::string& name) const {
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == name) return i;
    return std::nullopt;
}

std::vector<std::size_t> DiskStack::at_or_above(std::size_t device) const {
    std::vector<std::size_t> out;
    std::vector<bool> seen(devices.size(), false);
    std::vector<std::size_t> todo = {device};
    while (!todo.empty()) {
        const std::size_t d = todo.back();
        todo.pop_back();
        if (d >= devices.size() || seen[d]) continue;
        seen[d] = true;
        out.push_back(d);
        for (auto it = devices[d].above.rbegin(); it != devices[d].above.rend(); ++it) todo.push_back(*it);
    }
    return out;
}

std::vector<const DeviceUse*> DiskStack::uses_of(std::size_t device) const {
    std::set<std::size_t> same = {device};
    for (const auto& members : btrfs)
        if (std::find(members.begin(), members.end(), device) != members.end()) same.insert(members.begin(), members.end());
    std::vector<const DeviceUse*> out;
    for (const DeviceUse& u : uses)
        if (same.contains(u.device)) out.push_back(&u);
    return out;
}

const DeviceUse* DiskStack::first_use_at_or_above(std::size_t device) const {
    std::set<std::size_t> reach;
    for (std::size_t d : at_or_above(device)) {
        reach.insert(d);
        for (const auto& members : btrfs)
            if (std::find(members.begin(), members.end(), d) != members.end()) reach.insert(members.begin(), members.end());
    }
    for (const DeviceUse& u : uses)
        if (reach.contains(u.device)) return &u;
    return nullptr;
}

std::vector<std::size_t> DiskStack::release_order() const {
    std::vector<bool> skip(devices.size(), false), done(devices.size(), false);
    for (std::size_t s = 0; s < starts && s < devices.size(); ++s) {
        skip[s] = true;
        for (std::size_t a : devices[s].above)
            if (devices[a].kind == StackedDevice::Kind::Partition) skip[a] = true;
    }
    std::vector<std::size_t> out;
    // Depth first, each device after everything on top of it.
    auto visit = [&](auto&& self, std::size_t d) -> void {
        if (done[d]) return;
        done[d] = true;
        for (std::size_t a : devices[d].above) self(self, a);
        if (!skip[d] && !devices[d].beside) out.push_back(d);
    };
    for (std::size_t s = 0; s < starts && s < devices.size(); ++s) visit(visit, s);
    return out;
}

// ---- reading /sys and /proc ----------------------------------------------------------------

namespace {

constexpr std::size_t kMaxDevices = 512;

std::string read_text(const fs::path& p) { return sys::read_file_or_empty(p); }

std::vector<std::string> entries(const fs::path& dir) { return sys::sorted_entries(dir); }

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool all_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// "259:2" as a device number; 0 for anything else.
std::uint64_t device_number(const std::string& text) {
    const std::string t = trim(text);
    const auto colon = t.find(':');
    if (colon == std::string::npos || !all_digits(t.substr(0, colon)) || !all_digits(t.substr(colon + 1))) return 0;
    try {
        return makedev(std::stoul(t.substr(0, colon)), std::stoul(t.substr(colon + 1)));
    } catch (const std::exception&) {
        return 0;
    }
}

// Where a path leads when it is looked at: a block node's device, or the file system of
// anything else, by its device number and, where the kernel tells it, its mount.
struct FileSpot {
    bool block = false;
    std::uint64_t dev = 0;
    std::optional<std::uint64_t> mount_id;
};

std::optional<FileSpot> spot_of(const std::string& path, bool mount_ids) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_MNT_ID, &sx) == 0) {
        FileSpot f;
        f.block = S_ISBLK(sx.stx_mode);
        f.dev = f.block ? makedev(sx.stx_rdev_major, sx.stx_rdev_minor) : makedev(sx.stx_dev_major, sx.stx_dev_minor);
        if (mount_ids && (sx.stx_mask & STATX_MNT_ID)) f.mount_id = sx.stx_mnt_id;
        return f;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileSpot{S_ISBLK(st.st_mode), S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev, std::nullopt};
}

// A mount of some namespace, with what its source node is.
struct MountRecord {
    std::uint64_t id = 0;
    std::uint64_t dev = 0;          // the file system's number; anonymous (0:N) for btrfs
    std::uint64_t source_dev = 0;   // the device its source names, when that is a block node
    std::string source;
    std::string mount_point;
    std::string pid;                // the process whose namespace shows it; empty: the installer's
};

// Every mount of every mount namespace, once per namespace. A file on a btrfs shows an
// anonymous device number that no block device has: its mount tells which device it lies on.
class MountTables {
public:
    MountTables(const MachineRoots& roots, const std::vector<std::string>& pids)
        // Mount ids are the running kernel's: a /proc of another making shares none with it.
        : mount_ids_(fs::path(roots.proc) == "/proc") {
        const fs::path proc = roots.proc;
        std::error_code ec;
        std::set<std::string> namespaces;
        const std::string own_ns = fs::read_symlink(proc / "self/ns/mnt", ec).string();
        if (!own_ns.empty()) namespaces.insert(own_ns);
        read(proc / "self/mountinfo", "");
        for (const auto& pid : pids) {
            const std::string ns = fs::read_symlink(proc / pid / "ns/mnt", ec).string();
            if (ec || ns.empty() || !namespaces.insert(ns).second) continue;
            read(proc / pid / "mountinfo", pid);
        }
    }

    const std::vector<MountRecord>& all() const { return mounts_; }
    bool mount_ids() const { return mount_ids_; }

    // The mount a file lies in: by its mount id, else by its file system's number.
    const MountRecord* holding(const FileSpot& f) const {
        if (f.block) return nullptr;
        if (f.mount_id)
            for (const MountRecord& m : mounts_)
                if (m.id == *f.mount_id) return &m;
        for (const MountRecord& m : mounts_)
            if (m.dev == f.dev && m.dev != 0) return &m;
        return nullptr;
    }

private:
    void read(const fs::path& mountinfo, const std::string& pid) {
        for (const auto& e : parse_mountinfo(read_text(mountinfo))) {
            MountRecord m;
            m.id = static_cast<std::uint64_t>(e.id);
            m.dev = makedev(e.major, e.minor);
            m.source = e.source;
            m.mount_point = e.mount_point;
            m.pid = pid;
            struct stat st {};
            if (e.source.starts_with('/') && ::stat(e.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
                m.source_dev = st.st_rdev;
            mounts_.push_back(std::move(m));
        }
    }

    bool mount_ids_;
    std::vector<MountRecord> mounts_;
};

bool source_names(const MountRecord& m, const StackedDevice& d) {
    const auto names = d.paths();
    if (std::find(names.begin(), names.end(), m.source) != names.end()) return true;
    return d.dev != 0 && (m.source_dev == d.dev || m.dev == d.dev);
}

// Whether a file (or a block node) lies on the device: is it, or is on its file system.
bool lies_on(const FileSpot& f, const StackedDevice& d, const MountTables& mounts) {
    if (f.block) return d.dev != 0 && f.dev == d.dev;
    if (d.dev != 0 && f.dev == d.dev) return true;
    const MountRecord* m = mounts.holding(f);
    return m && source_names(*m, d);
}

// A loop device and what it reads from: the path the kernel gives, and where the file lay when
// it was attached, from the loop device's own status, which holds also when the path no longer
// leads there (its file system unmounted lazily).
struct LoopBacking {
    std::string loop;
    std::string path;
    std::optional<FileSpot> by_path;
    std::optional<FileSpot> by_status;
};

std::optional<FileSpot> loop_status_spot(const MachineRoots& roots, const fs::path& sys_dir, const std::string& loop) {
    // Only the machine's own node of this very device is asked.
    const std::uint64_t number = device_number(read_text(sys_dir / "dev"));
    const std::string node = (fs::path(roots.dev) / loop).string();
    struct stat st {};
    if (number == 0 || ::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != number)
        return std::nullopt;
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct loop_info64 info {};
    const bool ok = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
    ::close(fd);
    if (!ok || info.lo_device == 0) return std::nullopt;
    return FileSpot{false, static_cast<std::uint64_t>(info.lo_device), std::nullopt};
}

class Walker {
public:
    Walker(const MachineRoots& roots, const MountTables& mounts)
        : roots_(roots), mounts_(mounts), block_(fs::path(roots.sys) / "class/block") {
        for (const auto& name : entries(block_)) {
            if (!name.starts_with("loop")) continue;
            std::string backing = read_text(block_ / name / "loop/backing_file");
            while (!backing.empty() && (backing.back() == '\n' || backing.back() == '\0')) backing.pop_back();
            if (backing.empty()) continue;
            LoopBacking b{name, backing, spot_of(backing, mounts.mount_ids()), loop_status_spot(roots, block_ / name, name)};
            loops_.push_back(std::move(b));
        }
        const fs::path btrfs = fs::path(roots.sys) / "fs/btrfs";
        for (const auto& uuid : entries(btrfs)) {
            auto members = entries(btrfs / uuid / "devices");
            if (!members.empty()) btrfs_.push_back(std::move(members));
        }
    }

    DiskStack walk(const std::vector<std::string>& starts) {
        for (const auto& s : starts) (void)add(s, kind_of(s), false);
        st_.starts = st_.devices.size();
        for (std::size_t i = 0; i < st_.starts; ++i) reach(i, 0);
        return std::move(st_);
    }

private:
    StackedDevice::Kind kind_of(const std::string& name) const {
        const fs::path dir = block_ / name;
        if (present(dir / "dm")) return StackedDevice::Kind::Mapping;
        if (present(dir / "md")) return StackedDevice::Kind::Array;
        if (present(dir / "loop")) return StackedDevice::Kind::Loop;
        if (present(dir / "partition")) return StackedDevice::Kind::Partition;
        return StackedDevice::Kind::Disk;
    }

    // The device's index, and whether it was new.
    std::pair<std::size_t, bool> add(const std::string& name, StackedDevice::Kind kind, bool beside) {
        if (auto i = st_.index_of(name)) return {*i, false};
        StackedDevice d;
        d.kind = kind;
        d.name = name;
        d.beside = beside;
        const fs::path dir = block_ / name;
        d.mapping = trim(read_text(dir / "dm/name"));
        d.dm_uuid = trim(read_text(dir / "dm/uuid"));
        d.array_state = trim(read_text(dir / "md/array_state"));
        d.dev = device_number(read_text(dir / "dev"));
        st_.devices.push_back(std::move(d));
        return {st_.devices.size() - 1, true};
    }

    // Whether the loop device reads from the device or from a file on it.
    bool backs_onto(const LoopBacking& b, const StackedDevice& d) const {
        const auto names = d.paths();
        if (std::find(names.begin(), names.end(), b.path) != names.end()) return true;
        for (const auto& spot : {b.by_status, b.by_path})
            if (spot && lies_on(*spot, d, mounts_)) return true;
        return false;
    }

    void on_top(std::size_t below, const std::string& name, StackedDevice::Kind kind, int depth) {
        if (st_.devices.size() >= kMaxDevices) return;
        auto [i, fresh] = add(name, kind, false);
        if (i == below) return;
        auto& above = st_.devices[below].above;
        if (std::find(above.begin(), above.end(), i) == above.end()) above.push_back(i);
        if (!fresh && st_.devices[i].beside) {
            // Met first as another device of a btrfs, and found on the disk after all.
            st_.devices[i].beside = false;
            fresh = true;
        }
        if (fresh) reach(i, depth + 1);
    }

    void reach(std::size_t i, int depth) {
        if (depth > 16) return;
        const std::string name = st_.devices[i].name;
        const fs::path dir = block_ / name;

        // Its partitions, by number: a disk's, an md array's (md0p1), a loop device's.
        std::vector<std::pair<std::uint64_t, std::string>> parts;
        for (const auto& e : entries(dir)) {
            const std::string number = trim(read_text(dir / e / "partition"));
            if (all_digits(number) && number.size() < 10) parts.push_back({std::stoull(number), e});
        }
        std::sort(parts.begin(), parts.end());
        for (const auto& [n, part] : parts) on_top(i, part, StackedDevice::Kind::Partition, depth);

        for (const auto& holder : entries(dir / "holders")) on_top(i, holder, kind_of(holder), depth);

        // A loop device makes no holders link to what it reads from.
        for (const LoopBacking& b : loops_)
            if (b.loop != name && backs_onto(b, st_.devices[i])) on_top(i, b.loop, StackedDevice::Kind::Loop, depth);

        for (const auto& members : btrfs_) {
            if (std::find(members.begin(), members.end(), name) == members.end()) continue;
            std::vector<std::size_t> group;
            for (const auto& m : members) {
                if (st_.devices.size() >= kMaxDevices) break;
                group.push_back(add(m, kind_of(m), true).first);
            }
            std::sort(group.begin(), group.end());
            if (std::find(st_.btrfs.begin(), st_.btrfs.end(), group) == st_.btrfs.end()) st_.btrfs.push_back(group);
        }
    }

    MachineRoots roots_;
    const MountTables& mounts_;
    fs::path block_;
    std::vector<LoopBacking> loops_;
    std::vector<std::vector<std::string>> btrfs_;  // the devices of each mounted btrfs
    DiskStack st_;
};

void find_uses(const MachineRoots& roots, const std::vector<std::string>& pids, const MountTables& mounts,
               DiskStack& st) {
    const fs::path proc = roots.proc;

    // Mounts, namespace by namespace: a mount the installer cannot see holds the device too.
    // btrfs and other multi-device file systems show an anonymous device number there, and
    // only one of their devices as the source.
    for (const MountRecord& m : mounts.all())
        for (std::size_t i = 0; i < st.devices.size(); ++i)
            if (source_names(m, st.devices[i]))
                st.uses.push_back({DeviceUse::Kind::Mount, i, m.mount_point, m.pid, {}, {}});

    // Swap on a device of the stack, or in a file on one of its file systems.
    bool header = true;
    for (const auto& line : split_lines(read_text(proc / "swaps"))) {
        if (std::exchange(header, false)) continue;
        const auto fields = split_whitespace(line);
        if (fields.empty()) continue;
        const auto spot = spot_of(fields[0], mounts.mount_ids());
        for (std::size_t i = 0; i < st.devices.size(); ++i) {
            const auto names = st.devices[i].paths();
            const bool named = std::find(names.begin(), names.end(), fields[0]) != names.end();
            if (named || (spot && lies_on(*spot, st.devices[i], mounts)))
                st.uses.push_back({DeviceUse::Kind::Swap, i, {}, {}, {}, spot && !spot->block ? fields[0] : ""});
        }
    }

    // Open files: the device itself, or a file on the file system it holds, which keeps that
    // file system alive after a lazy unmount. The working and root directories count too.
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (const auto& pid : pids) {
        if (pid == self) continue;
        std::vector<fs::path> links;
        for (const auto& fd : entries(proc / pid / "fd")) links.push_back(proc / pid / "fd" / fd);
        for (const char* l : {"cwd", "root", "exe"}) links.push_back(proc / pid / l);
        std::map<std::size_t, std::string> held;  // device, the first thing held on it
        for (const auto& link : links) {
            const std::string text = fs::read_symlink(link, ec).string();
            if (ec) continue;
            const auto spot = spot_of(link.string(), mounts.mount_ids());
            for (std::size_t i = 0; i < st.devices.size(); ++i) {
                const auto names = st.devices[i].paths();
                const bool named = std::find(names.begin(), names.end(), text) != names.end();
                if (named || (spot && lies_on(*spot, st.devices[i], mounts))) held.emplace(i, text);
            }
        }
        if (held.empty()) continue;
        const std::string comm = trim(read_text(proc / pid / "comm"));
        for (const auto& [i, what] : held) st.uses.push_back({DeviceUse::Kind::Open, i, {}, pid, comm, what});
    }

    // A btrfs is listed under /sys/fs/btrfs only while it is mounted: one that no mount table
    // shows was unmounted lazily and is still in use.
    for (const auto& members : st.btrfs) {
        const bool used = std::any_of(st.uses.begin(), st.uses.end(), [&](const DeviceUse& u) {
            return std::find(members.begin(), members.end(), u.device) != members.end();
        });
        if (!used && !members.empty()) st.uses.push_back({DeviceUse::Kind::Btrfs, members.front(), {}, {}, {}, {}});
    }
}

std::vector<std::string> process_ids(const MachineRoots& roots) {
    std::vector<std::string> pids;
    for (const auto& e : entries(roots.proc))
        if (all_digits(e)) pids.push_back(e);
    return pids;
}

}  // namespace

DiskStack walk_stack(const std::vector<std::string>& starts, const MachineRoots& roots) {
    const std::vector<std::string> pids = process_ids(roots);
    const MountTables mounts(roots, pids);
    DiskStack st = Walker(roots, mounts).walk(starts);
    find_uses(roots, pids, mounts, st);
    return st;
}

std::string lvm_group_of_mapping(const std::string& mapping) {
    std::string group;
    for (std::size_t i = 0; i < mapping.size(); ++i) {
        if (mapping[i] != '-') {
            group += mapping[i];
        } else if (i + 1 < mapping.size() && mapping[i + 1] == '-') {
            group += '-';
            ++i;
        } else {
            return group;
        }
    }
    return {};
}

}  // namespace sys
