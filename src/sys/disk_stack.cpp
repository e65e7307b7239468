#include "sys/disk_stack.h"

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

// What a path stands for when it is looked at: the device of a block node, or the device that
// holds the file system of anything else.
struct Looked {
    bool block = false;
    std::uint64_t dev = 0;
};
std::optional<Looked> look_at(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (S_ISBLK(st.st_mode)) return Looked{true, st.st_rdev};
    return Looked{false, st.st_dev};
}

class Walker {
public:
    Walker(const MachineRoots& roots) : roots_(roots), block_(fs::path(roots.sys) / "class/block") {
        for (const auto& name : entries(block_)) {
            if (!name.starts_with("loop")) continue;
            std::string backing = read_text(block_ / name / "loop/backing_file");
            while (!backing.empty() && (backing.back() == '\n' || backing.back() == '\0')) backing.pop_back();
            if (!backing.empty()) loops_.push_back({name, backing});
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

    // Whether `backing`, a loop device's backing file, is the device or lies on it.
    bool backs_onto(const std::string& backing, const StackedDevice& d) const {
        const auto names = d.paths();
        if (std::find(names.begin(), names.end(), backing) != names.end()) return true;
        if (d.dev == 0) return false;
        const auto looked = look_at(backing);
        return looked && looked->dev == d.dev;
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
        for (const auto& [loop, backing] : loops_)
            if (loop != name && backs_onto(backing, st_.devices[i])) on_top(i, loop, StackedDevice::Kind::Loop, depth);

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
    fs::path block_;
    std::vector<std::pair<std::string, std::string>> loops_;  // loop device, backing file
    std::vector<std::vector<std::string>> btrfs_;             // the devices of each mounted btrfs
    DiskStack st_;
};

bool names_device(const StackedDevice& d, const std::string& text, const std::optional<Looked>& looked) {
    const auto names = d.paths();
    if (std::find(names.begin(), names.end(), text) != names.end()) return true;
    return looked && looked->block && d.dev != 0 && looked->dev == d.dev;
}

void find_uses(const MachineRoots& roots, DiskStack& st) {
    const fs::path proc = roots.proc;
    std::vector<std::string> pids;
    for (const auto& e : entries(proc))
        if (all_digits(e)) pids.push_back(e);

    // Mounts, namespace by namespace: a mount the installer cannot see holds the device too.
    // btrfs and other multi-device file systems show an anonymous device number there, and
    // only one of their devices as the source.
    std::error_code ec;
    std::set<std::string> namespaces;
    const std::string own_ns = fs::read_symlink(proc / "self/ns/mnt", ec).string();
    if (!own_ns.empty()) namespaces.insert(own_ns);
    auto scan_mounts = [&](const fs::path& mountinfo, const std::string& pid) {
        for (const auto& m : parse_mountinfo(read_text(mountinfo)))
            for (std::size_t i = 0; i < st.devices.size(); ++i) {
                const StackedDevice& d = st.devices[i];
                const auto names = d.paths();
                if ((d.dev != 0 && makedev(m.major, m.minor) == d.dev) ||
                    std::find(names.begin(), names.end(), m.source) != names.end())
                    st.uses.push_back({DeviceUse::Kind::Mount, i, m.mount_point, pid, {}});
            }
    };
    scan_mounts(proc / "self/mountinfo", "");
    for (const auto& pid : pids) {
        const std::string ns = fs::read_symlink(proc / pid / "ns/mnt", ec).string();
        if (ec || ns.empty() || !namespaces.insert(ns).second) continue;
        scan_mounts(proc / pid / "mountinfo", pid);
    }

    bool header = true;
    for (const auto& line : split_lines(read_text(proc / "swaps"))) {
        if (std::exchange(header, false)) continue;
        const auto fields = split_whitespace(line);
        if (fields.empty()) continue;
        const auto looked = look_at(fields[0]);
        for (std::size_t i = 0; i < st.devices.size(); ++i)
            if (names_device(st.devices[i], fields[0], looked)) st.uses.push_back({DeviceUse::Kind::Swap, i, {}, {}, {}});
    }

    // Open files: the device itself, or a file on the file system it holds, which keeps that
    // file system alive after a lazy unmount. The working and root directories count too.
    const std::string self = std::to_string(::getpid());
    for (const auto& pid : pids) {
        if (pid == self) continue;
        std::vector<fs::path> links;
        for (const auto& fd : entries(proc / pid / "fd")) links.push_back(proc / pid / "fd" / fd);
        for (const char* l : {"cwd", "root", "exe"}) links.push_back(proc / pid / l);
        std::set<std::size_t> held;
        for (const auto& link : links) {
            const std::string text = fs::read_symlink(link, ec).string();
            if (ec) continue;
            const auto looked = look_at(link.string());
            for (std::size_t i = 0; i < st.devices.size(); ++i) {
                const StackedDevice& d = st.devices[i];
                if (names_device(d, text, looked) || (looked && !looked->block && d.dev != 0 && looked->dev == d.dev))
                    held.insert(i);
            }
        }
        if (held.empty()) continue;
        const std::string comm = trim(read_text(proc / pid / "comm"));
        for (std::size_t i : held) st.uses.push_back({DeviceUse::Kind::Open, i, {}, pid, comm});
    }

    // A btrfs is listed under /sys/fs/btrfs only while it is mounted: one that no mount table
    // shows was unmounted lazily and is still in use.
    for (const auto& members : st.btrfs) {
        const bool used = std::any_of(st.uses.begin(), st.uses.end(), [&](const DeviceUse& u) {
            return std::find(members.begin(), members.end(), u.device) != members.end();
        });
        if (!used && !members.empty()) st.uses.push_back({DeviceUse::Kind::Btrfs, members.front(), {}, {}, {}});
    }
}

}  // namespace

DiskStack walk_stack(const std::vector<std::string>& starts, const MachineRoots& roots) {
    DiskStack st = Walker(roots).walk(starts);
    find_uses(roots, st);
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
