#include "jobs/kernel_view.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "sys/mountinfo.h"
#include "sys/text.h"

namespace fs = std::filesystem;

namespace jobs {

namespace {

std::mutex roots_mutex;
sys::MachineRoots& roots_slot() {
    static sys::MachineRoots r;
    return r;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool read_number(const fs::path& p, std::uint64_t& value) {
    const std::string t = sys::trim(read_text(p));
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return false;
    try {
        value = std::stoull(t);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The entries of a directory by name, sorted; none when it cannot be read.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::path block_dir(const sys::MachineRoots& r, const std::string& name) { return fs::path(r.sys) / "class/block" / name; }

void collect_mapped(const sys::MachineRoots& r, const std::string& below, std::set<std::string>& seen,
                    std::vector<MappedDevice>& out) {
    for (const auto& holder : entries(block_dir(r, below) / "holders")) {
        if (seen.count(holder)) continue;
        seen.insert(holder);
        collect_mapped(r, holder, seen, out);  // what sits on this one goes first
        MappedDevice d;
        d.node = holder;
        d.name = sys::trim(read_text(block_dir(r, holder) / "dm/name"));
        d.uuid = sys::trim(read_text(block_dir(r, holder) / "dm/uuid"));
        std::error_code ec;
        d.md = fs::exists(block_dir(r, holder) / "md", ec);
        if (d.name.empty()) d.name = holder;
        out.push_back(std::move(d));
    }
}

std::vector<KernelPartition> partitions_of(const sys::MachineRoots& r, const std::string& disk);

std::uint64_t parted_sectors(const std::string& field, bool& ok) {
    if (field.size() < 2 || field.back() != 's') {
        ok = false;
        return 0;
    }
    const std::string digits = field.substr(0, field.size() - 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        ok = false;
        return 0;
    }
    return std::stoull(digits);
}

std::vector<std::string> split_fields(const std::string& line) {
    std::string l = line;
    if (!l.empty() && l.back() == ';') l.pop_back();
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto colon = l.find(':', start);
        fields.push_back(l.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return fields;
}

bool all_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

void set_machine_roots(sys::MachineRoots roots) {
    std::lock_guard lock(roots_mutex);
    roots_slot() = std::move(roots);
}

sys::MachineRoots machine_roots() {
    std::lock_guard lock(roots_mutex);
    return roots_slot();
}

std::string kernel_name(const std::string& device) {
    const auto slash = device.rfind('/');
    return slash == std::string::npos ? device : device.substr(slash + 1);
}

std::vector<KernelPartition> kernel_partitions(const std::string& disk) { return partitions_of(machine_roots(), disk); }

namespace {

std::vector<KernelPartition> partitions_of(const sys::MachineRoots& r, const std::string& disk) {
    std::vector<KernelPartition> parts;
    for (const auto& name : entries(block_dir(r, disk))) {
        const fs::path dir = block_dir(r, disk) / name;
        std::uint64_t number = 0;
        KernelPartition p;
        if (!read_number(dir / "partition", number)) continue;  // not a partition directory
        p.number = static_cast<std::uint32_t>(number);
        p.name = name;
        if (!read_number(dir / "start", p.start) || !read_number(dir / "size", p.size)) continue;
        parts.push_back(std::move(p));
    }
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return parts;
}

}  // namespace

std::vector<MappedDevice> mapped_devices(const std::string& disk) {
    const sys::MachineRoots r = machine_roots();
    std::vector<MappedDevice> out;
    std::set<std::string> seen;
    for (const auto& p : partitions_of(r, disk)) collect_mapped(r, p.name, seen, out);
    collect_mapped(r, disk, seen, out);  // a mapping on the whole disk
    return out;
}

std::string block_name_of(const std::string& path, const std::string& sys_root) {
    const fs::path block = fs::path(sys_root) / "class/block";
    const std::string mapper = "/dev/mapper/";
    if (path.starts_with(mapper)) {
        const std::string wanted = path.substr(mapper.size());
        for (const auto& e : entries(block))
            if (sys::trim(read_text(block / e / "dm/name")) == wanted) return e;
    }
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    if (!ec && fs::exists(block / resolved.filename(), ec)) return resolved.filename().string();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        const fs::path node = fs::canonical(fs::path(sys_root) / "dev/block" /
                                                (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))),
                                            ec);
        if (!ec) return node.filename().string();
    }
    return kernel_name(path);
}

namespace {

void collect_disks(const std::string& name, const fs::path& block, int depth, std::set<std::string>& out) {
    if (depth > 8 || name.empty()) return;
    std::error_code ec;
    const fs::path dir = fs::canonical(block / name, ec);
    if (ec) {
        out.insert(name);  // not in the kernel's list: the name is all we know
        return;
    }
    if (fs::exists(dir / "partition", ec)) {
        out.insert(dir.parent_path().filename().string());
        return;
    }
    const auto slaves = entries(dir / "slaves");
    if (slaves.empty()) {
        out.insert(dir.filename().string());
        return;
    }
    for (const auto& s : slaves) collect_disks(s, block, depth + 1, out);
}

}  // namespace

std::vector<std::string> disks_below(const std::string& name, const std::string& sys_root) {
    std::set<std::string> out;
    collect_disks(name, fs::path(sys_root) / "class/block", 0, out);
    return {out.begin(), out.end()};
}

std::vector<ExistingGroup> existing_groups_from(std::string_view pvs_output, const std::string& sys_root) {
    std::vector<ExistingGroup> groups;
    for (const auto& line : sys::split_lines(pvs_output)) {
        const auto fields = sys::split_whitespace(line);
        if (fields.size() < 2) continue;  // a physical volume in no group
        auto g = std::find_if(groups.begin(), groups.end(), [&](const ExistingGroup& e) { return e.name == fields[1]; });
        if (g == groups.end()) g = groups.insert(groups.end(), ExistingGroup{fields[1], {}});
        // pvs names a missing physical volume "[unknown]": it lies on no disk we can see.
        if (!fields[0].starts_with('/')) continue;
        for (auto& d : disks_below(block_name_of(fields[0], sys_root), sys_root))
            if (std::find(g->disks.begin(), g->disks.end(), d) == g->disks.end()) g->disks.push_back(d);
    }
    return groups;
}

std::vector<std::string> volume_groups_on(std::string_view pvs_output, const std::vector<std::string>& devices) {
    std::vector<std::string> groups;
    for (const auto& line : sys::split_lines(pvs_output)) {
        const auto fields = sys::split_whitespace(line);
        if (fields.size() < 2) continue;  // a physical volume in no group
        if (std::find(devices.begin(), devices.end(), fields[0]) == devices.end()) continue;
        if (std::find(groups.begin(), groups.end(), fields[1]) == groups.end()) groups.push_back(fields[1]);
    }
    return groups;
}

namespace {

std::expected<std::vector<TablePartition>, std::string> parse_parted_lines(std::string_view output) {
    std::vector<TablePartition> parts;
    std::uint64_t factor = 0;
    for (const auto& raw : sys::split_lines(output)) {
        const std::string line = sys::trim(raw);
        if (line.empty() || line == "BYT;" || line == "CHS;" || line == "CYL;") continue;
        const auto f = split_fields(line);
        if (!all_digits(f[0])) {
            // The disk line: path, size, transport, logical and physical sector size, label, ...
            if (f.size() < 4 || !all_digits(f[3])) return std::unexpected(std::string("parted çıktısı anlaşılamadı"));
            const std::uint64_t logical = std::stoull(f[3]);
            if (logical < 512 || logical % 512 != 0)
                return std::unexpected("parted çıktısı anlaşılamadı: kesim boyu " + f[3]);
            factor = logical / 512;
            continue;
        }
        if (factor == 0 || f.size() < 4) return std::unexpected(std::string("parted çıktısı anlaşılamadı"));
        bool ok = true;
        TablePartition p;
        p.number = static_cast<std::uint32_t>(std::stoul(f[0]));
        p.start = parted_sectors(f[1], ok) * factor;
        p.size = parted_sectors(f[3], ok) * factor;
        if (!ok) return std::unexpected("parted çıktısı anlaşılamadı: " + line);
        parts.push_back(p);
    }
    if (factor == 0) return std::unexpected(std::string("parted çıktısı anlaşılamadı"));
    return parts;
}

}  // namespace

std::expected<std::vector<TablePartition>, std::string> parse_parted_sectors(std::string_view output) {
    try {
        return parse_parted_lines(output);
    } catch (const std::exception&) {  // a number too large for its type
        return std::unexpected(std::string("parted çıktısı anlaşılamadı"));
    }
}


std::vector<std::string> view_differences(const std::vector<TablePartition>& table,
                                          const std::vector<KernelPartition>& kernel) {
    std::vector<std::string> diffs;
    auto n = [](std::uint64_t v) { return std::to_string(v); };
    for (const auto& t : table) {
        auto k = std::find_if(kernel.begin(), kernel.end(), [&](const auto& p) { return p.number == t.number; });
        if (k == kernel.end()) {
            diffs.push_back("bölüm " + n(t.number) + " çekirdekte yok");
        } else if (k->start != t.start || k->size != t.size) {
            diffs.push_back("bölüm " + n(t.number) + " çekirdekte başlangıç " + n(k->start) + ", boyut " + n(k->size) +
                            "; tabloda başlangıç " + n(t.start) + ", boyut " + n(t.size) + " (512 baytlık kesim)");
        }
    }
    for (const auto& k : kernel)
        if (std::none_of(table.begin(), table.end(), [&](const auto& t) { return t.number == k.number; }))
            diffs.push_back("bölüm " + n(k.number) + " tabloda yok, çekirdekte duruyor (" + k.name + ")");
    return diffs;
}

// ---- what uses a block device ---------------------------------------------------------

namespace {

// A block device by its kernel name, the paths that may stand for it and its number.
struct Node {
    std::string name;
    std::vector<std::string> paths;  // "/dev/dm-3", "/dev/mapper/vg0-home"
    dev_t dev = 0;
};

Node node_of(const sys::MachineRoots& r, const std::string& name) {
    Node n{name, {"/dev/" + name}, 0};
    const std::string mapping = sys::trim(read_text(block_dir(r, name) / "dm/name"));
    if (!mapping.empty()) n.paths.push_back("/dev/mapper/" + mapping);
    const std::string devno = sys::trim(read_text(block_dir(r, name) / "dev"));  // "259:2"
    const auto colon = devno.find(':');
    if (colon != std::string::npos && all_digits(devno.substr(0, colon)) && all_digits(devno.substr(colon + 1)))
        n.dev = makedev(std::stoul(devno.substr(0, colon)), std::stoul(devno.substr(colon + 1)));
    return n;
}

bool names_node(const Node& n, const std::string& path) {
    if (std::find(n.paths.begin(), n.paths.end(), path) != n.paths.end()) return true;
    struct stat st {};
    return n.dev != 0 && ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == n.dev;
}

struct Use {
    enum class Kind { Mount, Swap, Open } kind;
    std::string node;
    std::string mount_point;  // a mount's
    std::string pid;          // an open file's, or the process whose namespace shows the mount
    std::string comm;
};

// Mounts (in every mount namespace), swap and open files of the nodes, in that order.
std::vector<Use> uses_of(const sys::MachineRoots& r, const std::vector<Node>& nodes) {
    const fs::path proc = r.proc;
    std::vector<Use> found;
    if (nodes.empty()) return found;

    // Mounts, namespace by namespace: a mount the installer cannot see holds the device too.
    std::vector<std::string> pids;
    for (const auto& e : entries(proc))
        if (all_digits(e)) pids.push_back(e);
    std::error_code ec;
    const std::string own_ns = fs::read_symlink(proc / "self/ns/mnt", ec).string();
    std::set<std::string> namespaces;
    auto scan_mounts = [&](const fs::path& mountinfo, const std::string& pid) {
        for (const auto& m : sys::parse_mountinfo(read_text(mountinfo)))
            for (const auto& n : nodes)
                // btrfs and other multi-device file systems show an anonymous device number.
                if ((n.dev != 0 && makedev(m.major, m.minor) == n.dev) ||
                    std::find(n.paths.begin(), n.paths.end(), m.source) != n.paths.end())
                    found.push_back({Use::Kind::Mount, n.name, m.mount_point, pid, {}});
    };
    scan_mounts(proc / "self/mountinfo", "");
    if (!own_ns.empty()) namespaces.insert(own_ns);
    for (const auto& pid : pids) {
        const std::string ns = fs::read_symlink(proc / pid / "ns/mnt", ec).string();
        if (ec || ns.empty() || !namespaces.insert(ns).second) continue;
        scan_mounts(proc / pid / "mountinfo", pid);
    }

    bool header = true;
    for (const auto& line : sys::split_lines(read_text(proc / "swaps"))) {
        if (std::exchange(header, false)) continue;
        const auto fields = sys::split_whitespace(line);
        if (fields.empty()) continue;
        for (const auto& n : nodes)
            if (names_node(n, fields[0])) found.push_back({Use::Kind::Swap, n.name, {}, {}, {}});
    }

    const pid_t self = ::getpid();
    for (const auto& pid : pids) {
        if (pid == std::to_string(self)) continue;
        std::set<std::string> held;
        for (const auto& fd : entries(proc / pid / "fd")) {
            const fs::path link = proc / pid / "fd" / fd;
            const std::string text = fs::read_symlink(link, ec).string();
            for (const auto& n : nodes)
                if (!held.count(n.name) && (names_node(n, text) || names_node(n, link.string()))) held.insert(n.name);
        }
        if (held.empty()) continue;
        const std::string comm = sys::trim(read_text(proc / pid / "comm"));
        for (const auto& name : held) found.push_back({Use::Kind::Open, name, {}, pid, comm});
    }
    return found;
}

// The node and everything stacked on it, through the holders.
void stack_above(const sys::MachineRoots& r, const std::string& name, std::set<std::string>& seen, std::vector<Node>& out) {
    if (seen.size() > 256 || !seen.insert(name).second) return;
    out.push_back(node_of(r, name));
    for (const auto& holder : entries(block_dir(r, name) / "holders")) stack_above(r, holder, seen, out);
}

std::string use_text(const Use& u) {
    switch (u.kind) {
        case Use::Kind::Mount: return u.mount_point;
        case Use::Kind::Swap: return "swap";
        case Use::Kind::Open: return "pid " + u.pid + (u.comm.empty() ? "" : " (" + u.comm + ")");
    }
    return {};
}

}  // namespace

std::vector<std::string> partition_holders(const std::string& disk) {
    const sys::MachineRoots r = machine_roots();
    std::vector<std::string> found;
    std::vector<Node> parts;
    for (const auto& p : partitions_of(r, disk)) parts.push_back(node_of(r, p.name));

    for (const auto& p : parts)
        for (const auto& holder : entries(block_dir(r, p.name) / "holders")) {
            std::string name = sys::trim(read_text(block_dir(r, holder) / "dm/name"));
            found.push_back(p.name + " üzerinde " + (name.empty() ? holder : name) + " eşlemesi");
        }
    for (const Use& u : uses_of(r, parts)) {
        switch (u.kind) {
            case Use::Kind::Mount:
                found.push_back(u.node + " bağlı: " + u.mount_point +
                                (u.pid.empty() ? "" : " (süreç " + u.pid + " ad alanında)"));
                break;
            case Use::Kind::Swap: found.push_back(u.node + " takas alanı olarak açık"); break;
            case Use::Kind::Open:
                found.push_back(u.node + " açık: süreç " + u.pid + (u.comm.empty() ? "" : " (" + u.comm + ")"));
                break;
        }
    }
    return found;
}

std::vector<SharedHold> shared_holds(const std::string& disk, std::string_view pvs_output, const sys::MachineRoots& r) {
    std::vector<SharedHold> holds;
    std::vector<std::string> own = {disk};
    for (const auto& p : partitions_of(r, disk)) own.push_back(p.name);

    // Volume groups with a physical volume here and another elsewhere, a volume of which the
    // running system uses: taking the group down would pull it from under the running system,
    // and rewriting this disk would break the group on the other one.
    struct Group {
        std::string name;
        std::vector<std::string> pvs;  // kernel names
        std::set<std::string> disks;
    };
    std::vector<Group> groups;
    for (const auto& line : sys::split_lines(pvs_output)) {
        const auto fields = sys::split_whitespace(line);
        if (fields.size() < 2 || !fields[0].starts_with('/')) continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& e) { return e.name == fields[1]; });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{fields[1], {}, {}});
        const std::string name = block_name_of(fields[0], r.sys);
        g->pvs.push_back(name);
        for (auto& d : disks_below(name, r.sys)) g->disks.insert(d);
    }
    for (const Group& g : groups) {
        if (!g.disks.contains(disk) || g.disks.size() < 2) continue;
        std::set<std::string> seen;
        std::vector<Node> volumes;
        for (const auto& pv : g.pvs) {
            seen.insert(pv);  // the physical volumes themselves are this disk's or the other's
            for (const auto& holder : entries(block_dir(r, pv) / "holders")) stack_above(r, holder, seen, volumes);
        }
        const auto uses = uses_of(r, volumes);
        if (uses.empty()) continue;
        SharedHold h{SharedHold::Kind::Group, g.name, {}, use_text(uses.front())};
        for (const auto& d : g.disks)
            if (d != disk) h.other_disks.push_back(d);
        holds.push_back(std::move(h));
    }

    // Active md arrays with a member here that something uses: stopping one would pull it from
    // under its user, and dmsetup cannot take it down.
    std::set<std::string> arrays;
    for (const auto& n : own)
        for (const auto& holder : entries(block_dir(r, n) / "holders")) {
            std::error_code ec;
            if (!fs::exists(block_dir(r, holder) / "md", ec) || !arrays.insert(holder).second) continue;
            const std::string state = sys::trim(read_text(block_dir(r, holder) / "md/array_state"));
            if (state == "inactive" || state == "clear") continue;
            std::set<std::string> seen;
            std::vector<Node> stack;
            stack_above(r, holder, seen, stack);
            const auto uses = uses_of(r, stack);
            if (!uses.empty()) holds.push_back({SharedHold::Kind::Array, holder, {}, use_text(uses.front())});
        }
    return holds;
}

}  // namespace jobs
